// The adapter configuration: simulated adapters, their modes and capabilities, faults and frame
// dumps (docs/d3d9-config.md).

#include "base/ReadFile.h"

#include <pugixml.hpp>

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Internal.h"

namespace d3d9layer {

namespace {

// Turns one configuration file's XML text into a Configuration; every check that fails goes
// through fail, which throws runtime_error with "file:line: reason".
class Reader {
public:
    Reader(std::string f, std::string t) : file(std::move(f)), text(std::move(t)) {}

    [[noreturn]] void fail(pugi::xml_node node, const std::string& why) const {
        std::ptrdiff_t offset = node ? node.offset_debug() : 0;
        fail(offset, why);
    }
    // The line is one plus the newlines before offset, counting no further than the text's end.
    [[noreturn]] void fail(std::ptrdiff_t offset, const std::string& why) const {
        long line = 1;
        for (std::ptrdiff_t i = 0; i < offset && i < static_cast<std::ptrdiff_t>(text.size()); ++i)
            if (text[static_cast<std::size_t>(i)] == '\n') ++line;
        throw std::runtime_error(file + ":" + std::to_string(line) + ": " + why);
    }

    // An absent attribute gives fallback, but one that is present and empty, partly numeric or too
    // large for 64 bits fails. In base 16 an optional 0x or 0X prefix is dropped, so "0x1A" and
    // "1A" both read as 26.
    std::uint64_t number(pugi::xml_node node, const char* name, std::uint64_t fallback, int base = 10) const {
        pugi::xml_attribute a = node.attribute(name);
        if (!a) return fallback;
        std::string_view v = a.value();
        if (base == 16 && (v.rfind("0x", 0) == 0 || v.rfind("0X", 0) == 0)) v.remove_prefix(2);
        std::uint64_t out = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out, base);
        if (v.empty() || ec != std::errc() || end != v.data() + v.size())
            fail(node, std::string("\"") + a.value() + "\" is not a " + (base == 16 ? "hexadecimal" : "decimal") +
                           " number (" + name + ")");
        return out;
    }

    // Decimal only; values above 0xFFFFFFFF fail instead of being narrowed.
    UINT unsignedNumber(pugi::xml_node node, const char* name, UINT fallback) const {
        std::uint64_t v = number(node, name, fallback);
        if (v > 0xFFFFFFFFu) fail(node, std::string(name) + " is too large");
        return static_cast<UINT>(v);
    }

    // Absent means false; only the exact words "true" and "false" pass, so "1" or "True" fail.
    bool flag(pugi::xml_node node, const char* name) const {
        pugi::xml_attribute a = node.attribute(name);
        if (!a) return false;
        std::string_view v = a.value();
        if (v == "true") return true;
        if (v == "false") return false;
        // fail never returns, so no value follows it.
        fail(node, std::string(name) + " must be true or false");
    }

    // The name is looked up with formatByName; an unknown name fails rather than taking the
    // fallback.
    D3DFORMAT format(pugi::xml_node node, const char* name, D3DFORMAT fallback) const {
        pugi::xml_attribute a = node.attribute(name);
        if (!a) return fallback;
        D3DFORMAT f = formatByName(a.value());
        if (f == D3DFMT_UNKNOWN) fail(node, std::string("unknown format \"") + a.value() + "\"");
        return f;
    }

    // Splits on whitespace; empty text gives an empty list.
    static std::vector<std::string> words(const char* text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string w; in >> w;) out.push_back(w);
        return out;
    }

    // Width and height default to 0, which the range check refuses, so both must be given; refresh
    // defaults to 60 and format to X8R8G8B8.
    D3DDISPLAYMODE mode(pugi::xml_node node) const {
        D3DDISPLAYMODE m{};
        m.Width = unsignedNumber(node, "width", 0);
        m.Height = unsignedNumber(node, "height", 0);
        m.RefreshRate = unsignedNumber(node, "refresh", 60);
        m.Format = format(node, "format", D3DFMT_X8R8G8B8);
        if (m.Width == 0 || m.Height == 0 || m.Width > 16384 || m.Height > 16384)
            fail(node, "a mode needs a width and height from 1 to 16384");
        return m;
    }

    // ordinal is the adapter's position among the adapter elements, set by read.
    AdapterConfig adapter(pugi::xml_node node, UINT ordinal) const {
        AdapterConfig a;
        // An absent attribute's value is empty, so a missing name fails just as an empty one does.
        a.identifier.DeviceName = node.attribute("name").value();
        if (a.identifier.DeviceName.empty()) fail(node, "an adapter needs a name");
        a.identifier.Description = node.attribute("description").value();
        a.identifier.Driver = node.attribute("driver").value();
        // Identifier numbers are hexadecimal, with or without a 0x prefix, and default to 0.
        a.identifier.VendorId = static_cast<DWORD>(number(node, "vendorId", 0, 16));
        a.identifier.DeviceId = static_cast<DWORD>(number(node, "deviceId", 0, 16));
        a.identifier.SubSysId = static_cast<DWORD>(number(node, "subSysId", 0, 16));
        a.identifier.Revision = static_cast<DWORD>(number(node, "revision", 0, 16));
        a.caps.AdapterOrdinal = ordinal;
        // deviceType defaults to HAL when absent; any word but HAL or REF fails.
        std::string type = node.attribute("deviceType").as_string("HAL");
        if (type == "HAL")
            a.caps.DeviceType = D3DDEVTYPE_HAL;
        else if (type == "REF")
            a.caps.DeviceType = D3DDEVTYPE_REF;
        else
            fail(node, "deviceType must be HAL or REF");
        // The caps start with no intervals and gain one bit per word. The default "IMMEDIATE ONE"
        // applies only when the attribute is absent: pugixml's as_string returns the default only
        // then, so an empty attribute leaves no intervals.
        a.caps.PresentationIntervals = 0;
        const char* intervals = node.attribute("presentationIntervals").as_string("IMMEDIATE ONE");
        for (const std::string& w : words(intervals)) {
            if (w == "IMMEDIATE")
                a.caps.PresentationIntervals |= D3DPRESENT_INTERVAL_IMMEDIATE;
            else if (w == "ONE")
                a.caps.PresentationIntervals |= D3DPRESENT_INTERVAL_ONE;
            else if (w == "TWO")
                a.caps.PresentationIntervals |= D3DPRESENT_INTERVAL_TWO;
            else if (w == "THREE")
                a.caps.PresentationIntervals |= D3DPRESENT_INTERVAL_THREE;
            else if (w == "FOUR")
                a.caps.PresentationIntervals |= D3DPRESENT_INTERVAL_FOUR;
            else
                fail(node, "unknown presentation interval \"" + w + "\"");
        }
        // These caps are fixed and not read from the file.
        a.caps.MaxActiveLights = 8;
        a.caps.MaxVertexBlendMatrices = unsignedNumber(node, "maxVertexBlendMatrices", 4);
        a.caps.MaxTextureWidth = a.caps.MaxTextureHeight = 4096;
        // Depth-stencil formats keep the file's order, defaulting to D24S8 then D16; an unknown
        // name fails.
        for (const std::string& w : words(node.attribute("depthStencil").as_string("D24S8 D16"))) {
            D3DFORMAT f = formatByName(w);
            if (f == D3DFMT_UNKNOWN) fail(node, "unknown depth-stencil format \"" + w + "\"");
            a.depthStencil.push_back(f);
        }
        a.multisampleQuality = unsignedNumber(node, "multisampleQuality", 0);
        // Modes keep document order; when no mode element exists, the required current mode
        // becomes the only listed mode.
        for (pugi::xml_node m : node.children("mode")) a.modes.push_back(mode(m));
        pugi::xml_node current = node.child("current");
        if (!current) fail(node, "an adapter needs its current mode");
        a.current = mode(current);
        if (a.modes.empty()) a.modes.push_back(a.current);
        return a;
    }

    // Without a faults element every fault keeps Faults' defaults.
    Faults faults(pugi::xml_node node) const {
        Faults f;
        if (!node) return f;
        f.create = node.attribute("create").as_string("none");
        if (f.create != "none" && f.create != "32" && f.create != "both") fail(node, "create must be none, 32 or both");
        // Each word names vertex processing flags listed in deviceCreateFails; words repeat as
        // given and unknown words fail.
        for (const std::string& w : words(node.attribute("deviceCreate").value())) {
            if (w == "HARDWARE")
                f.deviceCreateFails.push_back(D3DCREATE_HARDWARE_VERTEXPROCESSING);
            else if (w == "MIXED")
                f.deviceCreateFails.push_back(D3DCREATE_MIXED_VERTEXPROCESSING);
            else if (w == "SOFTWARE")
                f.deviceCreateFails.push_back(D3DCREATE_SOFTWARE_VERTEXPROCESSING);
            else
                fail(node, "unknown vertex processing \"" + w + "\"");
        }
        f.outOfVideoMemoryAbove = number(node, "outOfVideoMemoryAbove", 0);
        // -1 stands for "absent" so 0 stays a real setting: Device::Present loses the device at
        // present number value + 1, so lostAfterPresents="0" loses it at the first Present.
        f.lostAfterPresents = node.attribute("lostAfterPresents") ? static_cast<int>(unsignedNumber(node, "lostAfterPresents", 0)) : -1;
        // Device::TestCooperativeLevel returns DEVICELOST this many times before moving on to
        // not-reset.
        f.lostPolls = static_cast<int>(unsignedNumber(node, "lostPolls", 0));
        f.driverInternalError = flag(node, "driverInternalError");
        f.resetFails = flag(node, "resetFails");
        f.fontFails = flag(node, "fontFails");
        f.antialiasedLinesRefused = flag(node, "antialiasedLinesRefused");
        // Exactly four words, each wholly a float: stof reads a leading number and reports how
        // much it used, so "1.5x" is caught by comparing that length; stof's own throws for bad or
        // out-of-range text end in the same failure.
        if (pugi::xml_attribute t = node.attribute("pipelineTimings")) {
            std::vector<std::string> w = words(t.value());
            if (w.size() != 4) fail(node, "pipelineTimings needs four numbers");
            float v[4];
            for (int i = 0; i < 4; ++i) {
                try {
                    std::size_t used = 0;
                    v[i] = std::stof(w[static_cast<std::size_t>(i)], &used);
                    // A partly read word is turned into the same exception as an unreadable one,
                    // so one message covers both.
                    if (used != w[static_cast<std::size_t>(i)].size()) throw std::invalid_argument("");
                } catch (const std::exception&) {
                    fail(node, "pipelineTimings needs four numbers");
                }
            }
            f.pipelineTimings = true;
            f.timings = {v[0], v[1], v[2], v[3]};
        }
        // Query::GetData answers S_FALSE this many times after each Issue with D3DISSUE_END before
        // returning data.
        f.timingsNotReadyPolls = static_cast<int>(unsignedNumber(node, "timingsNotReadyPolls", 0));
        f.managedMeshesRefused = flag(node, "managedMeshesRefused");
        // -1 again marks the attribute as absent.
        f.sceneFileReads = node.attribute("sceneFileReads") ? static_cast<int>(unsignedNumber(node, "sceneFileReads", 0)) : -1;
        f.meshData = node.attribute("meshData").as_string("mesh");
        if (f.meshData != "mesh" && f.meshData != "pmesh" && f.meshData != "patch")
            fail(node, "meshData must be mesh, pmesh or patch");
        return f;
    }

    // Parses the buffer, checks the root element, then reads adapters, faults, the optional dump
    // and fonts; parse errors are reported at the parser's offset.
    Configuration read() const {
        pugi::xml_document doc;
        pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
        if (!parsed) fail(parsed.offset, parsed.description());
        pugi::xml_node root = doc.document_element();
        if (std::string_view(root.name()) != "d3d9config") fail(root, "the root element must be <d3d9config>");
        Configuration c;
        // adapters is "configured" by default; "live" sets c.live and anything else fails.
        std::string adapters = root.attribute("adapters").as_string("configured");
        if (adapters != "configured" && adapters != "live") fail(root, "adapters must be configured or live");
        c.live = adapters == "live";
        UINT ordinal = 0;
        for (pugi::xml_node a : root.children("adapter")) c.adapters.push_back(adapter(a, ordinal++));
        c.faults = faults(root.child("faults"));
        if (pugi::xml_node d = root.child("dump")) {
            c.dumpFolder = d.attribute("folder").value();
            if (c.dumpFolder.empty()) fail(d, "dump needs a folder");
            // frames is "all" by default or a list of frame numbers compared with
            // Device::Present's count, which starts at 1, so 0 fails. An empty frames attribute
            // yields no numbers and dumpEveryFrame stays false, so nothing is dumped.
            std::string frames = d.attribute("frames").as_string("all");
            if (frames == "all") {
                c.dumpEveryFrame = true;
            } else {
                for (const std::string& w : words(frames.c_str())) {
                    UINT n = 0;
                    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), n);
                    if (ec != std::errc() || end != w.data() + w.size() || n == 0)
                        fail(d, "frames must be all or frame numbers from 1");
                    c.dumpFrames.push_back(n);
                }
            }
        }
        // Font elements become face and file pairs in document order; both attributes are
        // required.
        for (pugi::xml_node f : root.children("font")) {
            std::string face = f.attribute("face").value(), file = f.attribute("file").value();
            if (face.empty() || file.empty()) fail(f, "a font needs a face and a file");
            c.fontFiles.emplace_back(face, file);
        }
        return c;
    }

private:
    std::string file;
    std::string text;
};

}  // namespace

Configuration readConfiguration(const std::string& file) {
    // A module setting names it, and the module runs as root: root's alone, or not read.
    std::string text, reason;
    switch (vntr::base::readRootsFile(file, 1u << 20, text, reason)) {
        case vntr::base::RootsFileRead::Refused:
            throw std::runtime_error(file + ":0: the adapter configuration is refused: " + reason);
        case vntr::base::RootsFileRead::Unreadable:
            throw std::runtime_error(file + ":0: the adapter configuration cannot be read (" + reason + ")");
        case vntr::base::RootsFileRead::Read: break;
    }
    // Reader keeps the name and text so every later failure can cite file and line.
    return Reader(file, text).read();
}

}  // namespace d3d9layer
