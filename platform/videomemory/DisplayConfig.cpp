// The display configuration of the simulated backend: one statement a line, '#' starts a comment.
// The format is described in docs/video-memory-layer.md.

#include "base/ReadFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "vntr/videomemory/SimulatedDisplay.h"

namespace vntr::videomemory {

DisplayConfigError::DisplayConfigError(std::string file, int line, std::string fault)
    : std::runtime_error(file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + fault),
      file_(std::move(file)),
      line_(line),
      fault_(std::move(fault)) {}

// A call fails when any entry of failing names it exactly; duplicate entries change nothing.
bool SimFaults::fails(const std::string& call) const {
    for (const auto& name : failing)
        if (name == call) return true;
    return false;
}

// Only 8 and 16 bits get their own layout: 8 is palette-indexed with no masks set here, 16 gets
// 5-6-5 masks, and every other count, 24 and 32 alike, gets 8-8-8 masks with red highest.
DDPIXELFORMAT pixelFormatFor(DWORD bitCount) {
    DDPIXELFORMAT f;
    f.dwRGBBitCount = bitCount;
    if (bitCount == 8) {
        f.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
    } else if (bitCount == 16) {
        f.dwFlags = DDPF_RGB;
        f.dwRBitMask = 0xF800;
        f.dwGBitMask = 0x07E0;
        f.dwBBitMask = 0x001F;
    } else {
        f.dwFlags = DDPF_RGB;
        f.dwRBitMask = 0xFF0000;
        f.dwGBitMask = 0x00FF00;
        f.dwBBitMask = 0x0000FF;
    }
    return f;
}

namespace {

// Reads the words of one statement in order. words[0] is the keyword, so next starts at 1, and
// every failure throws with the file and line.
struct LineReader {
    const std::string& file;
    int line;
    std::vector<std::string> words;
    size_t next = 1;

    [[noreturn]] void fail(const std::string& fault) const { throw DisplayConfigError(file, line, fault); }

    bool more() const { return next < words.size(); }

    std::string word(const char* what) {
        if (!more()) fail(std::string("missing ") + what);
        return words[next++];
    }

    uint64_t number(const std::string& text, const char* what, uint64_t max) const {
        // Signs are refused up front because strtoull would accept a leading minus and wrap it to
        // a huge value.
        if (text.empty() || text[0] == '-' || text[0] == '+') fail(std::string("bad ") + what + " \"" + text + "\"");
        errno = 0;
        char* end = nullptr;
        // Base 0 takes 0x for hex and a leading 0 for octal, so "010" reads as 8. The whole word
        // must be consumed and the value must not exceed max.
        unsigned long long v = std::strtoull(text.c_str(), &end, 0);
        if (errno != 0 || end == text.c_str() || *end != '\0' || v > max)
            fail(std::string("bad ") + what + " \"" + text + "\"");
        return v;
    }

    uint64_t number(const char* what, uint64_t max) { return number(word(what), what, max); }

    // key=value, the key checked.
    uint64_t keyed(const char* key, uint64_t max) {
        std::string w = word(key);
        std::string prefix = std::string(key) + "=";
        // rfind at position 0 checks that the word starts with key=, e.g. "pitch=4096", and the
        // number is read from what follows.
        if (w.rfind(prefix, 0) != 0) fail(std::string("expected ") + key + "=, found \"" + w + "\"");
        return number(w.substr(prefix.size()), key, max);
    }

    void end() const {
        if (more()) fail("unexpected \"" + words[next] + "\"");
    }

    // Reads width, height and bit count, and packs the pitch from them: 800 600 16 gives a pitch
    // of 1600 bytes.
    SimMode mode() {
        SimMode m;
        m.width = static_cast<DWORD>(number("width", 16384));
        m.height = static_cast<DWORD>(number("height", 16384));
        m.bitCount = static_cast<DWORD>(number("bit count", 32));
        if (m.width == 0 || m.height == 0) fail("a mode needs a width and a height");
        if (m.bitCount != 8 && m.bitCount != 16 && m.bitCount != 24 && m.bitCount != 32)
            fail("bit count " + std::to_string(m.bitCount) + " is not 8, 16, 24 or 32");
        m.format = pixelFormatFor(m.bitCount);
        m.pitch = static_cast<LONG>(m.width * (m.bitCount / 8));
        return m;
    }
};

// Needs exactly 38 characters and exactly 11 conversions; the trailing %c would fill a twelfth
// only if something followed the closing brace.
GUID parseGuid(LineReader& r, const std::string& text) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    GUID g;
    unsigned d[11];
    char tail = 0;
    if (text.size() != 38 ||
        std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%c", &d[0], &d[1], &d[2], &d[3], &d[4], &d[5],
                    &d[6], &d[7], &d[8], &d[9], &d[10], &tail) != 11)
        r.fail("bad GUID \"" + text + "\"");
    g.Data1 = d[0];
    g.Data2 = static_cast<uint16_t>(d[1]);
    g.Data3 = static_cast<uint16_t>(d[2]);
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(d[3 + i]);
    return g;
}

}  // namespace

DisplayConfig DisplayConfig::load(const std::string& path) {
    // A module setting names it, and the module runs as root: root's alone, or not read.
    std::string text, reason;
    switch (vntr::base::readRootsFile(path, 1u << 20, text, reason)) {
        case vntr::base::RootsFileRead::Refused: throw DisplayConfigError(path, 0, "is refused: " + reason);
        case vntr::base::RootsFileRead::Unreadable: throw DisplayConfigError(path, 0, "cannot be read (" + reason + ")");
        case vntr::base::RootsFileRead::Read: break;
    }
    return parse(text, path);
}

DisplayConfig DisplayConfig::parse(const std::string& text, const std::string& fileName) {
    DisplayConfig config;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        // A '#' anywhere ends the line's content, so a description cannot contain one.
        if (auto hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
        LineReader r{fileName, lineNo, {}};
        std::istringstream words(raw);
        for (std::string w; words >> w;) r.words.push_back(w);
        if (r.words.empty()) continue;
        const std::string& key = r.words[0];
        // Reads device, driver name, GUID, then description. The GUID is either braced or the word
        // none, and the remaining words are rejoined with single blanks, so runs of blanks in a
        // description collapse.
        if (key == "device") {
            SimDevice d;
            d.driverName = r.word("driver name");
            std::string guid = r.word("GUID");
            if (guid == "none")
                d.hasGuid = false;
            else
                d.guid = parseGuid(r, guid);
            std::string description;
            while (r.more()) description += (description.empty() ? "" : " ") + r.word("description");
            d.description = description;
            config.devices.push_back(std::move(d));
            continue;
        }
        // Every other statement applies to the most recent device line.
        if (config.devices.empty()) r.fail("\"" + key + "\" before the first device");
        SimDevice& d = config.devices.back();
        if (key == "desktop") {
            d.desktop = r.mode();
            r.end();
        } else if (key == "mode") {
            SimMode m = r.mode();
            // An optional pitch=N may widen rows but not shorten them: for 800 600 16 the row is
            // 1600 bytes, so pitch=1024 fails and pitch=2048 is kept.
            if (r.more()) {
                uint64_t pitch = r.keyed("pitch", 1u << 20);
                if (pitch < m.width * (m.bitCount / 8)) r.fail("pitch " + std::to_string(pitch) + " is shorter than a row");
                m.pitch = static_cast<LONG>(pitch);
            }
            r.end();
            d.modes.push_back(m);
        } else if (key == "widesurfaces") {
            std::string v = r.word("yes or no");
            if (v != "yes" && v != "no") r.fail("widesurfaces is yes or no, not \"" + v + "\"");
            d.wideSurfaces = v == "yes";
            r.end();
        } else if (key == "localmemory") {
            d.localFree = r.number("local memory", 0xFFFFFFFFull);
            r.end();
        } else if (key == "nonlocalmemory") {
            d.nonLocalFree = r.number("non-local memory", 0xFFFFFFFFull);
            r.end();
        } else if (key == "fault") {
            std::string kind = r.word("fault kind");
            // stuck and flip take surface=, pixel= and bit= in that order; only stuck also takes
            // value=, which is 0 or 1.
            if (kind == "stuck" || kind == "flip") {
                SimFaults::Bit b;
                b.flip = kind == "flip";
                b.surface = static_cast<uint32_t>(r.keyed("surface", 0xFFFFFFFFu));
                b.pixel = static_cast<uint32_t>(r.keyed("pixel", 0xFFFFFFFFu));
                b.bit = static_cast<uint32_t>(r.keyed("bit", 31));
                if (!b.flip) b.value = static_cast<int>(r.keyed("value", 1));
                d.faults.bits.push_back(b);
            } else if (kind == "busy") {
                d.faults.busyBlits = static_cast<uint32_t>(r.keyed("blits", 0xFFFFFFFFu));
            } else if (kind == "lost") {
                d.faults.lostAtBlit = static_cast<uint32_t>(r.keyed("blit", 0xFFFFFFFFu));
                if (d.faults.lostAtBlit == 0) r.fail("blits are counted from 1");
            } else if (kind == "moderefused") {
                SimMode m = r.mode();
                // times= is optional, and -1 stands when it is absent.
                int times = -1;
                if (r.more()) times = static_cast<int>(r.keyed("times", 0x7FFFFFFF));
                d.faults.refusedModes.push_back({m.width, m.height, m.bitCount, times});
            } else if (kind == "primary") {
                d.faults.primaryRefused = true;
            } else if (kind == "fail") {
                std::string call = r.word("call");
                // Only these call names are accepted, compared exactly, so a misspelt name fails
                // here at load time.
                static const char* const calls[] = {"GetCaps",    "IDirectDraw7",        "enumeration",
                                                    "DirectDrawCreate", "SetCooperativeLevel", "GetDC"};
                bool known = false;
                for (const char* c : calls) known = known || call == c;
                if (!known) r.fail("no call \"" + call + "\" can be made to fail");
                d.faults.failing.push_back(call);
            } else {
                r.fail("unknown fault \"" + kind + "\"");
            }
            // Every fault kind, primary included, must end its line here.
            r.end();
        } else {
            r.fail("unknown statement \"" + key + "\"");
        }
    }
    // A file with no device line, an empty file included, is refused.
    if (config.devices.empty()) throw DisplayConfigError(fileName, 0, "no device");
    for (auto& d : config.devices) {
        // A device without modes offers its desktop mode; without a desktop the first mode is it.
        if (d.desktop.width == 0) {
            if (d.modes.empty()) throw DisplayConfigError(fileName, 0, "device " + d.driverName + " has no mode");
            d.desktop = d.modes.front();
        }
        bool listed = false;
        // The desktop mode is put first in the mode list when no listed mode equals it, so a
        // device with only a desktop line gets that one mode.
        for (const auto& m : d.modes) listed = listed || m == d.desktop;
        if (!listed) d.modes.insert(d.modes.begin(), d.desktop);
    }
    return config;
}

}  // namespace vntr::videomemory
