// libFuzzer target: an ids file of any content gives names or none through the lookup, never a
// crash (the PCI file is read by libpci, the USB file by our reader).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "NameLookup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = "/tmp/vntr-ids-fuzz-" + std::to_string(::getpid()) + ".ids";
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    auto lookup = vntr::live::idsLookup(file, file);
    lookup->pciVendor(0x8086);
    lookup->pciDevice(0x8086, 0x10d3);
    lookup->pciDevice(0x1af4, 0x1041);
    lookup->usbVendor(0x1d6b);
    lookup->usbDevice(0x1d6b, 0x0002);
    return 0;
}
