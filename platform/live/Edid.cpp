#include "Edid.h"

#include <cmath>

namespace vntr::live {

namespace {
uint8_t at(std::string_view d, size_t i) { return static_cast<uint8_t>(d[i]); }

// A display descriptor's text: up to 13 bytes, ended by a line feed, padded with blanks. Only
// printable ASCII is kept: the bytes come from the monitor.
std::string descriptorText(std::string_view d) {
    std::string s;
    for (size_t i = 5; i < 18; ++i) {
        uint8_t c = at(d, i);
        if (c == 0x0A || c == 0) break;
        if (c >= 0x20 && c < 0x7F) s += static_cast<char>(c);
    }
    size_t e = s.find_last_not_of(' ');
    return e == std::string::npos ? "" : s.substr(0, e + 1);
}
}  // namespace

std::optional<MonitorIdentity> parseEdid(std::string_view d, std::string* fault) {
    auto fail = [&](std::string what) -> std::optional<MonitorIdentity> {
        if (fault) *fault = std::move(what);
        return std::nullopt;
    };
    if (d.size() < 128) return fail("EDID block of " + std::to_string(d.size()) + " bytes, 128 expected");
    static const char header[] = {'\x00', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\x00'};
    if (d.substr(0, 8) != std::string_view(header, 8)) return fail("no EDID header");
    unsigned sum = 0;
    for (size_t i = 0; i < 128; ++i) sum += at(d, i);
    if (sum % 256 != 0) return fail("EDID checksum does not match");

    MonitorIdentity m;
    unsigned maker = (at(d, 8) << 8) | at(d, 9);
    for (int shift : {10, 5, 0}) {
        unsigned letter = (maker >> shift) & 0x1F;
        m.manufacturer += letter >= 1 && letter <= 26 ? static_cast<char>('A' + letter - 1) : '?';
    }
    m.productCode = static_cast<uint16_t>(at(d, 10) | (at(d, 11) << 8));
    m.serialNumber = at(d, 12) | (at(d, 13) << 8) | (at(d, 14) << 16) | (static_cast<uint32_t>(at(d, 15)) << 24);

    double widthMm = 0, heightMm = 0;
    for (size_t base = 54; base < 126; base += 18) {
        std::string_view desc = d.substr(base, 18);
        if (at(desc, 0) != 0 || at(desc, 1) != 0) {
            // A detailed timing: its image size in millimetres, the first one given.
            if (widthMm == 0) {
                widthMm = at(desc, 12) | ((at(desc, 14) & 0xF0) << 4);
                heightMm = at(desc, 13) | ((at(desc, 14) & 0x0F) << 8);
            }
            continue;
        }
        if (at(desc, 3) == 0xFC) m.name = descriptorText(desc);
        else if (at(desc, 3) == 0xFF) m.serialText = descriptorText(desc);
    }
    // Sizes in the timing can be aspect ratios or nonsense; then the basic block's centimetres.
    if (widthMm < 100 || heightMm < 50) {
        widthMm = at(d, 21) * 10.0;
        heightMm = at(d, 22) * 10.0;
    }
    if (widthMm > 0 && heightMm > 0)
        m.diagonalInches = std::round(std::sqrt(widthMm * widthMm + heightMm * heightMm) / 25.4 * 10) / 10;
    return m;
}

}  // namespace vntr::live
