// libFuzzer target: an EDID block of any content gives a monitor or a fault, never a crash. Each
// input is also tried with its header and checksum mended, so the descriptors are reached.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Edid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string block(reinterpret_cast<const char*>(data), size);
    std::string fault;
    vntr::live::parseEdid(block, &fault);
    if (block.size() >= 128) {
        block.replace(0, 8, std::string("\x00\xFF\xFF\xFF\xFF\xFF\xFF\x00", 8));
        unsigned sum = 0;
        for (size_t i = 0; i < 127; ++i) sum += static_cast<uint8_t>(block[i]);
        block[127] = static_cast<char>((256 - sum % 256) % 256);
        vntr::live::parseEdid(block, &fault);
    }
    return 0;
}
