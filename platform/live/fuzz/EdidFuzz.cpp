// libFuzzer target: an EDID block of any content gives a monitor or a fault, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Edid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string fault;
    vntr::live::parseEdid(std::string_view(reinterpret_cast<const char*>(data), size), &fault);
    return 0;
}
