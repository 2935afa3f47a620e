/*
 * Reads the SMBIOS structure table one structure at a time and keeps each installed memory device
 * (type 17) as a MemoryModule. Each structure has a formatted area, whose second byte gives its
 * length, followed by a string set. String fields in the formatted area are 1-based indexes into
 * that set, and the str lambda resolves them. The walk ends at a type 127 structure or at the end
 * of the data. On a fault, the modules gathered so far are returned and the reason is written to
 * fault when it is given.
 */
#include "DmiTables.h"

namespace vntr::live {

namespace {
std::string trimmed(std::string s) {
    size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

uint16_t word(std::string_view d, size_t at) {
    // Little-endian: the byte at at is the low half, so the bytes 0x34 0x12 give 0x1234.
    return static_cast<uint16_t>(static_cast<uint8_t>(d[at]) | (static_cast<uint8_t>(d[at + 1]) << 8));
}
uint32_t dword(std::string_view d, size_t at) { return word(d, at) | (static_cast<uint32_t>(word(d, at + 2)) << 16); }

const char* memoryType(uint8_t t) {
    switch (t) {
        case 0x12: return "DDR";
        case 0x13: return "DDR2";
        case 0x18: return "DDR3";
        case 0x1A: return "DDR4";
        case 0x1B: return "LPDDR";
        case 0x1C: return "LPDDR2";
        case 0x1D: return "LPDDR3";
        case 0x1E: return "LPDDR4";
        case 0x22: return "DDR5";
        case 0x23: return "LPDDR5";
        case 0x0F: return "SDRAM";
        default: return "";
    }
}
}  // namespace

std::vector<MemoryModule> parseMemoryModules(std::string_view d, std::string* fault) {
    std::vector<MemoryModule> modules;
    auto fail = [&](const char* what) {
        if (fault) *fault = what;
        return modules;
    };
    size_t at = 0;
    while (at < d.size()) {
        if (d.size() - at < 4) return fail("truncated structure header");
        uint8_t type = static_cast<uint8_t>(d[at]);
        uint8_t length = static_cast<uint8_t>(d[at + 1]);
        if (length < 4 || d.size() - at < length) return fail("structure longer than the table");
        std::string_view formatted = d.substr(at, length);
        // The strings follow, each ended by NUL, the set ended by a second NUL.
        std::vector<std::string> strings;
        size_t s = at + length;
        // The search starts right after the formatted area. A structure without strings is
        // followed directly by two NULs, so end equals s and the set is empty.
        size_t end = d.find(std::string_view("\0\0", 2), s);
        if (end == std::string_view::npos || end + 2 > d.size()) return fail("unterminated string set");
        if (end > s) {
            std::string_view set = d.substr(s, end + 1 - s);
            size_t i = 0;
            while (i < set.size()) {
                size_t z = set.find('\0', i);
                if (z == std::string_view::npos) z = set.size();
                if (z > i) strings.emplace_back(set.substr(i, z - i));
                i = z + 1;
            }
        }
        auto str = [&](size_t offset) -> std::string {
            // An offset past the formatted area, index 0, or an index past the set all give an
            // empty text rather than a fault.
            if (offset >= formatted.size()) return "";
            uint8_t n = static_cast<uint8_t>(formatted[offset]);
            return n == 0 || n > strings.size() ? "" : trimmed(strings[n - 1]);
        };
        // This check comes only after the string set is read, so a closing structure without its
        // double NUL still reports an unterminated set.
        if (type == 127) break;  // end of table
        if (type == 17 && length >= 0x15) {
            uint16_t size = word(formatted, 0x0C);
            // Size 0 is an empty slot and 0xFFFF an unknown size, so both are left out. Size
            // 0x7FFF refers to the 32-bit size at 0x1C. With bit 15 set, the rest counts KiB, so
            // 0x8400 is 1024 KiB, which is 1 MiB.
            if (size != 0 && size != 0xFFFF) {
                MemoryModule m;
                if (size == 0x7FFF && length >= 0x20) m.sizeMiB = dword(formatted, 0x1C) & 0x7FFFFFFFu;
                else if (size & 0x8000) m.sizeMiB = (size & 0x7FFFu) / 1024;  // KiB granularity
                else m.sizeMiB = size;
                m.locator = str(0x10);
                m.bankLocator = str(0x11);
                m.type = memoryType(static_cast<uint8_t>(formatted[0x12]));
                if (length >= 0x17) m.speedMTs = word(formatted, 0x15);
                if (length >= 0x1B) {
                    m.manufacturer = str(0x17);
                    m.serialNumber = str(0x18);
                    m.partNumber = str(0x1A);
                }
                modules.push_back(std::move(m));
            }
        }
        at = end + 2;
    }
    return modules;
}

}  // namespace vntr::live
