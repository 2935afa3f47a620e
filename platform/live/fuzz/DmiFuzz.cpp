// libFuzzer target: the SMBIOS table parser never reads outside its input and never throws.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "DmiTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string fault;
    auto modules = vntr::live::parseMemoryModules(std::string_view(reinterpret_cast<const char*>(data), size), &fault);
    (void)modules;
    return 0;
}
