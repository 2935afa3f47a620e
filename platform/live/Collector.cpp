/*
 * Gathers the hardware of a machine, or of a captured tree read through the same TreeReader, into
 * one device tree under a "System" device. collect first keeps the catalogue modules whose program
 * is installed and the tests of those modules. It then runs one collector per kernel source: DMI,
 * /proc/cpuinfo, /proc/meminfo, PCI, DRM, block devices, network interfaces, input devices, serial
 * ports, power supplies, sensors and os-release. Each collector reads through the shared Builder,
 * and each failed or implausible reading is recorded once per path as a gap. PCI functions are
 * collected first into a PciList indexed by address and by resolved sysfs folder, so later
 * collectors can hang disks, interfaces, input devices, ports and sensors below the function their
 * path leads to; anything else goes into a loose list. Finally the tree's texts are cleaned, its
 * generic English names localized, and every device gets a GUID hashed from its identity plus the
 * tests whose capabilities it holds.
 */
#include "Collector.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <sstream>

#include "DmiTables.h"
#include "Edid.h"
#include "FixtureReader.h"

namespace vntr::live {

using machine::DeviceDescription;
using machine::PropertyDescription;

// Reads the catalogue fixture as a machine description and keeps its modules and tests. Two of its
// devices carry catalogue texts rather than hardware: the properties of the one named
// "property-names" give each property key its name and description, and the one named
// "device-names" gives the texts used to localize generic device names. Every other device in the
// fixture is dropped.
LiveCatalogue readCatalogue(const std::filesystem::path& file, const std::filesystem::path& modulesFolder) {
    machine::MachineDescription d = machine::readFixture(file);
    LiveCatalogue c;
    c.modules = std::move(d.modules);
    c.tests = std::move(d.tests);
    for (auto& dev : d.devices) {
        // When a fixture lists either device twice, the later one overwrites the earlier.
        if (dev.name.get("en") == "property-names") c.propertyNames = std::move(dev.properties);
        else if (dev.name.get("en") == "device-names") c.deviceNames = TestTexts(dev.properties);
    }
    c.modulesFolder = modulesFolder;
    return c;
}

// Hashes an identity into a brace-wrapped GUID text with two 64-bit FNV-1a style passes. The first
// runs over a prefixed identity from the standard offset basis. The second runs over a suffixed
// identity, seeded from the first result mixed with a fixed constant. The same identity always
// yields the same GUID, so a device keeps its GUID from one collection to the next while its
// identity text stays the same.
std::string guidOf(const std::string& identity) {
    auto fnv = [](const std::string& s, uint64_t h) {
        for (unsigned char ch : s) {
            h ^= ch;
            // Unsigned multiplication wraps modulo 2^64, which is well defined and is what the
            // hash relies on.
            h *= 1099511628211ull;
        }
        return h;
    };
    uint64_t a = fnv("vntr-live|" + identity, 14695981039346656037ull);
    uint64_t b = fnv(identity + "|vntr-live", a ^ 0x9e3779b97f4a7c15ull);
    char text[48];
    // Field layout: a's low 32 bits as 8 hex digits, a's bits 32 to 47, a's top 16 bits, b's top
    // 16 bits, then b's low 48 bits as 12 digits, all uppercase. With braces and dashes that is 38
    // characters, which fits the 48-byte buffer.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(a & 0xFFFFFFFFu),
                  static_cast<unsigned>((a >> 32) & 0xFFFFu), static_cast<unsigned>(a >> 48),
                  static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return text;
}

namespace {

// Trims spaces, tabs, CR and LF at both ends. An empty or all-blank string gives "", because
// find_first_not_of then returns npos.
std::string trimText(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The text after the last slash: "/sys/block/sda" gives "sda", a path without a slash comes back
// whole, and a trailing slash gives "".
std::string base(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Four lowercase hex digits of the low 16 bits, as in the fallback names "PCI device 1234:abcd".
std::string hex4(unsigned v) {
    char t[8];
    std::snprintf(t, sizeof t, "%04x", v & 0xFFFFu);
    return t;
}
// "0x" followed by at least four uppercase hex digits; a value above 0xFFFF prints in full.
// VendorID, DeviceID and similar properties use this form.
std::string hexId(unsigned v) {
    char t[12];
    std::snprintf(t, sizeof t, "0x%04X", v);
    return t;
}

// a * b, none when it does not fit 64 bits.
std::optional<uint64_t> times(uint64_t a, uint64_t b) {
    uint64_t r;
    // The GCC/Clang builtin reports whether the true product overflowed; in that case the wrapped
    // value in r is thrown away.
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

// Names and texts as users read them: invalid UTF-8 replaced (U+FFFD), control characters
// dropped, blanks at the ends trimmed, cut on a character boundary after maxChars characters.
std::string cleanText(const std::string& in, size_t maxChars = 256) {
    std::string out;
    // The reserve is at most four bytes per kept character, the longest UTF-8 sequence; U+FFFD
    // takes three.
    out.reserve(std::min(in.size(), maxChars * 4));
    size_t chars = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    for (size_t i = 0; i < n && chars < maxChars;) {
        unsigned char c = s[i];
        // Lead bytes C0, C1 and F5 to FF start no character; a stray continuation byte neither.
        size_t len = c < 0x80 ? 1 : c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
        // have counts the bytes of the sequence consumed so far. A byte that starts no character
        // consumes none, so the invalid branch below still moves on by exactly one byte.
        size_t have = len == 0 ? 0 : 1;
        // The lead byte's payload bits, chosen by sequence length. For len 0 the value is never
        // used, because the sequence is already invalid.
        uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        while (have < len && i + have < n && (s[i + have] & 0xC0) == 0x80) cp = (cp << 6) | (s[i + have++] & 0x3F);
        // Overlong forms, surrogates and values past U+10FFFF are not characters either.
        bool valid = len != 0 && have == len &&
                     !((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF);
        // Example: in "A\xE9B" the byte E9 announces three bytes, but 'B' is no continuation byte,
        // so have is 1. One U+FFFD is written, one byte is skipped, and 'B' is then read normally.
        // E0 80 80 decodes to 0, below 0x800, so it is overlong and its three bytes become one
        // U+FFFD. Two-byte overlongs cannot occur because C0 and C1 are rejected as lead bytes.
        if (!valid) {
            out += "\xEF\xBF\xBD";  // U+FFFD for the broken sequence
            ++chars;
            // Advancing by at least one byte guarantees the loop ends even on input that is
            // nothing but stray bytes.
            i += std::max<size_t>(have, 1);
            continue;
        }
        // C0 controls, DEL and the C1 controls U+0080 to U+009F.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            // A tab or line break in a name is a blank; other control characters go.
            if ((cp == '\t' || cp == '\n' || cp == '\r') && !out.empty() && out.back() != ' ') {
                // A run of tabs and line breaks yields one blank, and none at the very start. A
                // trailing blank is trimmed at the end, after the cut.
                out += ' ';
                ++chars;
            }
        } else {
            // A valid sequence is copied from the original bytes, not re-encoded from cp.
            out.append(in, i, len);
            ++chars;
        }
        i += len;
    }
    // Trimming after the cut can leave fewer than maxChars characters. A text made only of control
    // characters becomes "", which callers treat as no value.
    return trimText(out);
}

// Parses a whole non-negative integer; blanks around it are allowed, and anything trailing rejects
// it. A leading '-' is refused explicitly, because strtoull would wrap it to a huge value, and
// errno catches values too large for 64 bits. With radix 16, strtoull also accepts an optional
// "0x" prefix, so "0x3f8" and "3f8" both give 1016.
std::optional<uint64_t> parseNumber(const std::string& text, int radix = 10) {
    std::string t = trimText(text);
    if (t.empty() || t[0] == '-') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(t.c_str(), &end, radix);
    if (errno != 0 || end == t.c_str() || *end != '\0') return std::nullopt;
    return v;
}

// The catalogue's name and description of a property key, in every language it gives.
class Builder {
public:
    // The state of one collection shared by every collector. It reads through reader, names
    // devices through names, labels properties from catalogue, and appends gaps to the
    // Collection's own list. All of these are held by reference and must outlive the Builder.
    Builder(const TreeReader& r, NameLookup& n, const LiveCatalogue& c, bool d, std::vector<Gap>& g)
        : reader(r), names(n), catalogue(c), detailed(d), gaps(g) {}

    const TreeReader& reader;
    NameLookup& names;
    const LiveCatalogue& catalogue;
    bool detailed;
    std::vector<Gap>& gaps;
    // Paths already reported. Each path yields at most one gap, and only the first reason given
    // for it is kept.
    std::set<std::string> gapPaths;

    void gap(const std::string& path, const std::string& reason) {
        if (gapPaths.insert(path).second) gaps.push_back({path, reason});
    }

    // A file's first line; a refused or unreadable existing file is noted as a gap.
    std::optional<std::string> value(const std::string& path) {
        int e = 0;
        // value first returns the line if it could be read; otherwise it judges the errno the
        // reader left in e.
        auto v = reader.line(path, e);
        if (v) return v;
        // Permission refusals always become gaps. The errors tested on the next line (absent, not
        // a directory, ENODEV, EIO, EINVAL, or no error code at all) are taken as the file not
        // applying here and stay silent. Any other error is a gap with its strerror text.
        if (e == EACCES || e == EPERM) gap(path, std::strerror(e));
        else if (e != ENOENT && e != ENOTDIR && e != 0 && e != ENODEV && e != EIO && e != EINVAL) gap(path, std::strerror(e));
        return std::nullopt;
    }
    // A text for people to read: cleaned; none when nothing readable is left.
    std::optional<std::string> text(const std::string& path) {
        // Goes through value so unreadable files still get their gap, then cleans the line. A line
        // that cleans down to nothing counts as no value.
        auto v = value(path);
        if (!v) return std::nullopt;
        std::string t = cleanText(*v);
        if (t.empty()) return std::nullopt;
        return t;
    }

    // The value list is taken as given. Categories are split from their "A|B|C" text by
    // machine::splitNames. Name and description come from the first catalogue entry with the same
    // key; if no entry matches, they stay empty.
    PropertyDescription property(const std::string& key, const std::string& type, std::vector<std::string> values,
                                 const std::string& categories) {
        PropertyDescription p;
        p.key = key;
        p.dataType = type;
        p.values = std::move(values);
        p.categories = machine::splitNames(categories);
        for (const auto& named : catalogue.propertyNames)
            if (named.key == key) {
                p.name = named.name;
                p.description = named.description;
                break;
            }
        return p;
    }
    // Adds nothing, and notes nothing, when the value is absent, empty, or does not fit the type
    // as machine::valueFits judges it. Collectors therefore pass raw optional readings straight
    // in, such as Cores taken from cpuinfo text.
    void add(DeviceDescription& d, const std::string& key, const std::string& type, const std::optional<std::string>& v,
             const std::string& categories = "SysInfo") {
        if (v && !v->empty() && machine::valueFits(type, *v)) d.properties.push_back(property(key, type, {*v}, categories));
    }
    // A number read from path that hardware can report (at most max), else a gap.
    std::optional<uint64_t> bounded(const std::string& path, std::optional<uint64_t> v, uint64_t max) {
        // An absent value passes through with no gap. Example: a cpuinfo_max_freq of 5000000000
        // kHz exceeds the bound of 10^9 and gives the gap "value 5000000000 out of range" and no
        // value.
        if (v && *v > max) {
            gap(path, "value " + std::to_string(*v) + " out of range");
            return std::nullopt;
        }
        return v;
    }
    // count units of unitBytes in bytes, a gap when the product does not fit.
    std::optional<std::string> bytes(const std::string& path, std::optional<uint64_t> count, uint64_t unitBytes) {
        // A missing count yields no value and no gap; only an overflowing product is noted.
        if (!count) return std::nullopt;
        // Example: MemTotal of 16318480 kB times 1024 gives "16710123520".
        auto b = times(*count, unitBytes);
        if (!b) {
            gap(path, "value " + std::to_string(*count) + " out of range");
            return std::nullopt;
        }
        return std::to_string(*b);
    }
    void addArray(DeviceDescription& d, const std::string& key, const std::string& type, std::vector<std::string> values,
                  const std::string& categories = "SysInfo") {
        // An empty list adds no property at all, rather than an empty array.
        if (!values.empty()) d.properties.push_back(property(key, type, std::move(values), categories));
    }
};

// Returns the first property with the key. The pointer stays valid only until d.properties grows.
const PropertyDescription* findProperty(const DeviceDescription& d, const std::string& key) {
    for (const auto& p : d.properties)
        if (p.key == key) return &p;
    return nullptr;
}

bool hasCapability(const DeviceDescription& d, const std::string& c) {
    for (const auto& x : d.capabilities)
        if (x == c) return true;
    return false;
}
void addCapability(DeviceDescription& d, const std::string& c) {
    // Keeps capabilities free of duplicates and in the order they were first added.
    if (!hasCapability(d, c)) d.capabilities.push_back(c);
}

// Every device starts with its own type as its first capability; assign matches tests against this
// list as well as against capabilities added later. The name is set in English only, which
// localizeNames relies on.
DeviceDescription device(const std::string& type, const std::string& name) {
    DeviceDescription d;
    d.type = type;
    d.capabilities = {type};
    d.name.set("en", name);
    return d;
}

// ---- DMI ----------------------------------------------------------------------------------------

const char* chassisType(uint64_t t) {
    // Indexed by the number in chassis_type; entry 0 is blank so that a 0 gives no type name.
    static const char* names[] = {"", "Other", "Unknown", "Desktop", "Low Profile Desktop", "Pizza Box", "Mini Tower",
                                  "Tower", "Portable", "Laptop", "Notebook", "Hand Held", "Docking Station",
                                  "All in One", "Sub Notebook", "Space-saving", "Lunch Box", "Main Server Chassis",
                                  "Expansion Chassis", "SubChassis", "Bus Expansion Chassis", "Peripheral Chassis",
                                  "RAID Chassis", "Rack Mount Chassis", "Sealed-case PC", "Multi-system chassis",
                                  "Compact PCI", "Advanced TCA", "Blade", "Blade Enclosure", "Tablet", "Convertible",
                                  "Detachable", "IoT Gateway", "Embedded PC", "Mini PC", "Stick PC"};
    // A number past the end of the table gives "", so such a chassis is named plain "Chassis" and
    // has no Type property.
    return t < sizeof names / sizeof names[0] ? names[t] : "";
}

void collectDmi(Builder& b, DeviceDescription& system, std::vector<DeviceDescription>& top) {
    const std::string dmi = "/sys/class/dmi/id/";
    // Each DMI field is read as cleaned text, so an unreadable or blank field is simply absent.
    auto v = [&](const char* f) { return b.text(dmi + f); };
    auto vendor = v("sys_vendor");
    auto product = v("product_name");
    // The system is renamed only when a product name was read; a vendor alone keeps the default
    // name "Computer".
    if (product) system.name.set("en", vendor ? *vendor + " " + *product : *product);
    b.add(system, "Vendor", "STRING", vendor, "SysInfo|Summary|Tier1");
    b.add(system, "Model", "STRING", product, "SysInfo|Summary|Tier1");
    b.add(system, "Version", "STRING", v("product_version"), "SysInfo|Tier2");
    b.add(system, "SerialNumber", "STRING", v("product_serial"), "SysInfo|ID|SmbiosData|FRU");
    b.add(system, "UUID", "STRING", v("product_uuid"), "ID|SmbiosData|Key|RequiredForEnumeration");

    if (auto board = v("board_name")) {
        auto bv = v("board_vendor");
        DeviceDescription d = device("SystemBoard", bv ? *bv + " " + *board : *board);
        b.add(d, "Vendor", "STRING", bv, "SysInfo|SmbiosData|Tier1");
        b.add(d, "Model", "STRING", board, "SysInfo|SmbiosData|Tier1");
        b.add(d, "Version", "STRING", v("board_version"), "SysInfo|SmbiosData|Tier2");
        b.add(d, "SerialNumber", "STRING", v("board_serial"), "SysInfo|ID|FRU");
        d.hwLocator = "dmi:board";
        system.children.push_back(std::move(d));
    }
    if (auto bios = v("bios_version")) {
        auto fv = v("bios_vendor");
        DeviceDescription f = device("Firmware", fv ? *fv + " " + *bios : *bios);
        addCapability(f, "BIOS");
        b.add(f, "Vendor", "STRING", fv, "SysInfo|SmbiosData|Tier1");
        b.add(f, "Version", "STRING", bios, "SysInfo|SmbiosData|Tier1|ArchitectureVersion");
        b.add(f, "ReleaseDate", "STRING", v("bios_date"), "SysInfo|SmbiosData|Tier2");
        f.hwLocator = "dmi:bios";
        // collect hands in a system with no children yet, so when a board was added just above,
        // back() is that board and the firmware hangs below it; otherwise the firmware hangs below
        // the system.
        DeviceDescription* parent = system.children.empty() ? &system : &system.children.back();
        parent->children.push_back(std::move(f));
    }
    if (auto type = v("chassis_type")) {
        auto n = parseNumber(*type);
        // Example: "10" gives "Notebook", so the device is named "Notebook Chassis" with Type
        // "Notebook". "40" lies past the table and gives a device named "Chassis".
        std::string typeName = n ? chassisType(*n) : "";
        DeviceDescription c = device("Chassis", typeName.empty() ? "Chassis" : typeName + " Chassis");
        b.add(c, "Vendor", "STRING", v("chassis_vendor"), "SysInfo|SmbiosData|Tier1");
        if (!typeName.empty()) b.add(c, "Type", "STRING", typeName, "SysInfo|SmbiosData|Tier1");
        b.add(c, "SerialNumber", "STRING", v("chassis_serial"), "SysInfo|ID|FRU");
        b.add(c, "AssetTag", "STRING", v("chassis_asset_tag"), "SysInfo|ID|FRU");
        c.hwLocator = "dmi:chassis";
        // The chassis goes into top, which collect appends to the system only after every other
        // device.
        top.push_back(std::move(c));
    }
}

// ---- processors -----------------------------------------------------------------------------------

// No processor clock reaches a terahertz.
constexpr uint64_t MAX_CLOCK_MHZ = 1000000;

// The maker as pci.ids and lshw name it, not the processor's signature text.
std::string cpuVendor(const std::string& signature) {
    // Maps a processor signature to a maker name. A signature not in the map is returned as read,
    // untrimmed.
    static const std::map<std::string, const char*> makers = {
        {"GenuineIntel", "Intel Corporation"},
        {"AuthenticAMD", "Advanced Micro Devices [AMD]"},
        {"HygonGenuine", "Hygon"},
        {"CentaurHauls", "VIA Technologies"},
        {"Shanghai", "Zhaoxin"},
        {"GenuineTMx86", "Transmeta"},
        {"CyrixInstead", "Cyrix"},
    };
    auto it = makers.find(trimText(signature));
    return it == makers.end() ? signature : it->second;
}

void collectCpus(Builder& b, DeviceDescription& system) {
    // The file is read up to 4 MiB.
    auto info = b.reader.read("/proc/cpuinfo", 4 * 1024 * 1024);
    if (!info) {
        // Called only for its side effect of recording a gap when the file exists but cannot be
        // read.
        b.value("/proc/cpuinfo");  // notes it unless it is simply not there
        return;
    }
    // The first processor seen in a package supplies the fields for the whole package. processors
    // lists logical processor numbers as text, in file order.
    struct Package {
        std::map<std::string, std::string> fields;
        std::vector<std::string> processors;
    };
    std::map<uint64_t, Package> packages;
    // Processor numbers already taken, across all packages, so a number repeated in a different
    // package is caught as well.
    std::set<uint64_t> seen;
    std::istringstream in(*info);
    std::map<std::string, std::string> block;
    // Ends one blank-line-separated record. The swap empties block for the next record even when
    // this one is dropped; a record without a "processor" key is ignored.
    auto flush = [&] {
        std::map<std::string, std::string> f;
        f.swap(block);
        if (f.count("processor") == 0) return;
        // A processor is known by its number: one that does not parse, or comes twice, is
        // left out (the processor tests pin to these numbers).
        auto n = parseNumber(f["processor"]);
        // Numbers above 32 bits are refused, which keeps every entry of LogicalProcessors within
        // UINT32.
        if (!n || *n > 0xFFFFFFFFu) {
            b.gap("/proc/cpuinfo", "processor \"" + cleanText(f["processor"], 32) + "\" is not a number");
            return;
        }
        if (!seen.insert(*n).second) {
            b.gap("/proc/cpuinfo", "processor " + std::to_string(*n) + " is listed twice");
            return;
        }
        auto id = parseNumber(f["physical id"]);
        // A missing or unusable physical id falls into package 0, so a machine that gives no
        // physical ids becomes one CPU device holding all its processors.
        Package& p = packages[id && *id <= 0xFFFFFFFFu ? *id : 0];
        if (p.fields.empty()) p.fields = f;
        // A package is created only together with its first processor, so processors is never
        // empty; the clock lookup below relies on front().
        p.processors.push_back(std::to_string(*n));
    };
    for (std::string line; std::getline(in, line);) {
        if (trimText(line).empty()) {
            flush();
            continue;
        }
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Splits at the first colon: "model name\t: X" becomes the key "model name" with the value
        // "X". Within a record a later duplicate key overwrites, and lines without a colon are
        // skipped.
        block[trimText(line.substr(0, colon))] = trimText(line.substr(colon + 1));
    }
    // Flushes the last record, because the file need not end with a blank line.
    flush();

    // Flags mapped to capabilities; the flag "pni" stands for SSE3.
    static const std::pair<const char*, const char*> flagCaps[] = {
        {"mmx", "MMX"}, {"sse", "SSE"}, {"sse2", "SSE2"}, {"pni", "SSE3"}, {"pse36", "PSE36"},
        {"3dnow", "AMD3DNOW"}, {"3dnowext", "AMD3DNOWEXT"}, {"mmxext", "AMDSSEMMX"}};
    for (auto& [id, p] : packages) {
        auto& f = p.fields;
        std::string model = f.count("model name") ? f["model name"] : "";
        // One CPU device per package, named by its model name, else "Processor <physical id>".
        DeviceDescription d = device("CPU", model.empty() ? "Processor " + std::to_string(id) : model);
        std::set<std::string> flags;
        std::istringstream fl(f["flags"]);
        for (std::string x; fl >> x;) flags.insert(x);
        for (auto& [flag, cap] : flagCaps)
            if (flags.count(flag)) addCapability(d, cap);
        // The ht flag only says the package could run two threads per core; siblings (threads
        // of the package) above its cores say it does.
        auto siblings = parseNumber(f["siblings"]), cores = parseNumber(f["cpu cores"]);
        // Example: siblings 16 and cpu cores 8 give HT; siblings 8 and cores 8 do not, even when
        // the ht flag is set.
        if (flags.count("ht") && siblings && cores && *siblings > *cores) addCapability(d, "HT");
        d.hwLocator = "cpu:" + std::to_string(id);
        b.add(d, "Vendor", "STRING", cpuVendor(f["vendor_id"]), "SysInfo|Tier2");
        std::optional<std::string> mhz;
        // The maximum clock is taken from the first logical processor of the package.
        const std::string maxFreq = "/sys/devices/system/cpu/cpu" + p.processors.front() + "/cpufreq/cpuinfo_max_freq";
        // The file holds kHz, bounded to a terahertz. Example: 3600000 kHz gives "3600" MHz.
        if (auto max = b.bounded(maxFreq, b.reader.number(maxFreq), MAX_CLOCK_MHZ * 1000))
            mhz = std::to_string(*max / 1000);
        else if (f.count("cpu MHz")) {
            char* end = nullptr;
            // Fallback to the current "cpu MHz" text, rounded. Example: "2893.412" gives 2893. A
            // value that does not parse, is zero or negative, or lies above the bound adds no
            // clock speed.
            double m = std::strtod(f["cpu MHz"].c_str(), &end);
            if (end != f["cpu MHz"].c_str() && m > 0 && m <= MAX_CLOCK_MHZ)
                mhz = std::to_string(static_cast<uint64_t>(std::llround(m)));
        }
        b.add(d, "ClockSpeed", "UINT32", mhz, "SysInfo|Summary|Tier1");
        // The raw text is passed on; add drops it unless it fits UINT32.
        b.add(d, "Cores", "UINT32", f["cpu cores"], "SysInfo|Tier1");
        // Counts the logical processors that were kept for this package, after unparsable and
        // duplicate numbers were left out.
        b.add(d, "ProcessorCount", "UINT32", std::to_string(p.processors.size()), "SysInfo|Tier1");
        std::string cache = f["cache size"];
        // Only the number before the first blank is kept: "8192 KB" gives "8192".
        if (auto sp = cache.find(' '); sp != std::string::npos) cache = cache.substr(0, sp);
        b.add(d, "CacheSize", "UINT32", cache, "SysInfo|Tier2");
        b.add(d, "Family", "UINT32", f["cpu family"], "ID|Tier3");
        b.add(d, "Model", "UINT32", f["model"], "ID|Tier3");
        b.add(d, "Stepping", "UINT32", f["stepping"], "ID|Tier3");
        // The processor tests pin themselves to these numbers.
        b.addArray(d, "LogicalProcessors", "UINT32ARRAY", p.processors, "RequiredForTests|Tier3");
        std::vector<std::string> simd;
        // Only these four SIMD flags are reported, always in this order, whatever order the flags
        // line uses.
        for (const char* s : {"sse2", "avx", "avx2", "avx512f"})
            if (flags.count(s)) simd.push_back(s);
        b.addArray(d, "Features", "STRINGARRAY", simd, "SysInfo|RequiredForTests|Tier3");
        system.children.push_back(std::move(d));
    }
}

// ---- memory ----------------------------------------------------------------------------------------

void collectMemory(Builder& b, DeviceDescription& system) {
    auto info = b.reader.read("/proc/meminfo");
    // Even without the file, the memory device is still built below, just without UsableSize.
    if (!info) b.value("/proc/meminfo");  // notes it unless it is simply not there
    std::optional<std::string> usable;
    std::istringstream in(info.value_or(""));
    for (std::string line; std::getline(in, line);) {
        // Only MemTotal lines count, and a later one overwrites an earlier one. Example:
        // "MemTotal:       16318480 kB" gives 16710123520 bytes. Any unit other than kB gives no
        // usable size.
        if (line.rfind("MemTotal:", 0) != 0) continue;
        std::istringstream l(line.substr(9));
        std::string n, unit;
        l >> n >> unit;
        if (auto v = parseNumber(n); v && unit == "kB") usable = b.bytes("/proc/meminfo", v, 1024);
    }
    DeviceDescription m = device("Memory", "System Memory");
    m.hwLocator = "memory:system";
    // Installed memory is what the modules hold (DMI), else what the kernel's memory blocks
    // cover; the kernel can use less of it (MemTotal: firmware and kernel reservations taken off).
    std::optional<std::string> installed;
    uint64_t modulesMiB = 0;
    if (b.detailed) {
        const std::string path = "/sys/firmware/dmi/tables/DMI";
        int error = 0;
        // The table is read up to 1 MiB. parseMemoryModules can report a fault and still return
        // the modules it did read; both are used.
        if (auto table = b.reader.read(path, 1024 * 1024, error)) {
            std::string fault;
            auto modules = parseMemoryModules(*table, &fault);
            if (!fault.empty()) b.gap(path, fault);
            int index = 0;
            for (const auto& mod : modules) {
                modulesMiB += mod.sizeMiB;
                // A module without a locator is named by its index, as in "Memory module 0".
                DeviceDescription c = device("MemoryChip", mod.locator.empty() ? "Memory module " + std::to_string(index) : mod.locator);
                // The index counts every parsed module, so locators run dmi:memory:0, dmi:memory:1
                // and so on, in table order.
                c.hwLocator = "dmi:memory:" + std::to_string(index++);
                b.add(c, "Size", "UINT32", std::to_string(mod.sizeMiB), "SysInfo|SmbiosData|Tier1");
                // A speed of 0 is taken as unknown and leaves Speed out.
                if (mod.speedMTs) b.add(c, "Speed", "UINT32", std::to_string(mod.speedMTs), "SysInfo|SmbiosData|Tier2");
                b.add(c, "Type", "STRING", mod.type, "SysInfo|SmbiosData|Tier2");
                b.add(c, "Bank", "STRING", mod.bankLocator, "SysInfo|SmbiosData|Tier3");
                b.add(c, "Manufacturer", "STRING", mod.manufacturer, "SysInfo|SmbiosData|Tier2");
                b.add(c, "PartNumber", "STRING", mod.partNumber, "SysInfo|FRU|ID");
                b.add(c, "SerialNumber", "STRING", mod.serialNumber, "SysInfo|ID|FRU");
                m.children.push_back(std::move(c));
            }
        } else if (b.reader.exists(path) || b.reader.isRefused(path)) {
            // An existing or refused table that could not be read becomes a gap with its error
            // text; a table that is simply absent stays silent.
            b.gap(path, std::strerror(error));
        }
    }
    // Modules that hold less than the kernel uses are not all the modules there are (sizes the
    // table does not know, a hypervisor's short table).
    if (modulesMiB && (!usable || modulesMiB >= std::stoull(*usable) >> 20))
        installed = b.bytes("/sys/firmware/dmi/tables/DMI", modulesMiB, 1 << 20);
    // Fallback: entries named "memory" plus a number, times block_size_bytes read as hex. Example:
    // "8000000" hex is 134217728 bytes (128 MiB), and 128 such entries give 17179869184.
    if (!installed) {
        const std::string blocks = "/sys/devices/system/memory/";
        auto blockBytes = b.reader.number(blocks + "block_size_bytes", 16);
        uint64_t count = 0;
        for (const auto& name : b.reader.list(blocks))
            if (name.rfind("memory", 0) == 0 && parseNumber(name.substr(6))) ++count;
        // A zero block size or no block entries leaves TotalSize unset.
        if (blockBytes && *blockBytes && count) installed = b.bytes(blocks + "block_size_bytes", blockBytes, count);
    }
    b.add(m, "TotalSize", "UINT64", installed, "SysInfo|Summary|Tier1");
    b.add(m, "UsableSize", "UINT64", usable, "SysInfo|Summary|Tier1");
    system.children.push_back(std::move(m));
}

// ---- PCI -------------------------------------------------------------------------------------------

// The driver a driver link names: the last folder its chain of links ends at; none for a loop.
std::optional<std::string> driverOf(Builder& b, const std::string& link) {
    // linkEnd follows the whole chain of links. An end of "/" gives no driver rather than an empty
    // name.
    auto end = b.reader.linkEnd(link);
    if (!end || *end == "/") return std::nullopt;
    return base(*end);
}

struct PciInfo {
    std::string type;
    std::vector<std::string> caps;
};

// The class word holds the base class in bits 16 to 23, the subclass in bits 8 to 15 and the
// programming interface in bits 0 to 7. Example: 0x010601 gives MassStorageController with SATA,
// and 0x0c0320 gives USBController with EHCI and USB2.
PciInfo pciClass(uint32_t cls) {
    unsigned c = cls >> 16, s = (cls >> 8) & 0xFF, pi = cls & 0xFF;
    switch (c) {
        case 0x01: {
            static const std::map<unsigned, const char*> sub = {{0x00, "SCSI"}, {0x01, "IDE"}, {0x04, "RAID"},
                                                                {0x06, "SATA"}, {0x07, "SAS"}};
            auto it = sub.find(s);
            return {"MassStorageController", it == sub.end() ? std::vector<std::string>{} : std::vector<std::string>{it->second}};
        }
        case 0x02: return {"NetworkCard", s == 0x00 ? std::vector<std::string>{"Ethernet"} : std::vector<std::string>{}};
        // Display controllers carry the capabilities the video tests are matched on.
        case 0x03: return {"VideoCard", {"VideoMemoryTest", "FixedPipelineTest"}};
        case 0x04:
            if (s == 0x01 || s == 0x03) return {"SoundCard", s == 0x03 ? std::vector<std::string>{"HDAudioBusController"} : std::vector<std::string>{}};
            return {"Other", {}};
        case 0x05: return {"MemoryController", {}};
        case 0x06: {
            static const std::map<unsigned, const char*> sub = {{0x00, "PCIHostBridge"}, {0x01, "PCIISABridge"},
                                                                {0x02, "PCIEISABridge"}, {0x04, "PCIPCIBridge"},
                                                                {0x05, "PCIPCMCIABridge"}, {0x07, "PCICardBusBridge"}};
            auto it = sub.find(s);
            // A bridge's type comes from its subclass, with "PCIBridge" for an unlisted subclass;
            // every bridge carries the PCIBridge capability.
            return {it == sub.end() ? "PCIBridge" : it->second, {"PCIBridge"}};
        }
        case 0x07: return {s == 0x03 ? "Modem" : "CommunicationsController", {}};
        case 0x0C:
            if (s == 0x03) {
                if (pi == 0x00) return {"USBController", {"UHCI"}};
                if (pi == 0x10) return {"USBController", {"OHCI"}};
                if (pi == 0x20) return {"USBController", {"EHCI", "USB2"}};
                // Every other programming interface of a USB controller gets only USB2.
                return {"USBController", {"USB2"}};  // xHCI serves USB 2 devices too
            }
            if (s == 0x00) return {"IEEE1394Controller", {}};
            if (s == 0x05) return {"SMBusController", {}};
            return {"Other", {}};
        case 0x0D: return {"NetworkCard", {}};
        case 0x10: return {"EncryptionController", {}};
        default: return {"Other", {}};
    }
}

struct PciEntry {
    std::string address;   // 0000:00:02.0
    std::string sysPath;   // resolved, /sys/devices/pci0000:00/0000:00:02.0
    DeviceDescription device;
};

// The PCI functions, found by address and by the sysfs folder a device hangs below, each in
// time independent of how many there are.
struct PciList {
    // Both maps hold indices into entries. Pointers and indices taken from them stay valid only
    // while entries is neither grown nor reordered, which is why collect moves the devices out
    // only at the very end.
    std::vector<PciEntry> entries;
    std::unordered_map<std::string, size_t> byAddress, bySysPath;

    // Call once, after entries is complete. emplace keeps the first entry for a repeated key.
    void index() {
        for (size_t i = 0; i < entries.size(); ++i) {
            byAddress.emplace(entries[i].address, i);
            bySysPath.emplace(entries[i].sysPath, i);
        }
    }
    // An empty or unknown address gives null; no entry has an empty address, since collectPci
    // accepts only well-formed addresses.
    PciEntry* at(const std::string& address) {
        auto it = byAddress.find(address);
        return it == byAddress.end() ? nullptr : &entries[it->second];
    }
    // The function whose folder holds realPath most closely.
    const PciEntry* nearest(const std::string& realPath) const {
        // Drops one trailing component per pass until a function folder matches. Example:
        // "/sys/devices/pci0000:00/0000:00:17.0/ata1/host0" is tried whole, then without "host0",
        // then without "ata1", and matches the function 0000:00:17.0. For an absolute path, the
        // last erase is at position 0, which empties p and ends the loop.
        std::string p = realPath;
        while (!p.empty()) {
            if (auto it = bySysPath.find(p); it != bySysPath.end()) return &entries[it->second];
            p.erase(std::min(p.size(), p.rfind('/')));
        }
        return nullptr;
    }
};

// A PCI function's address as the kernel names its folder: domain (4 hex digits, more on some
// hosts), bus, device and function, "0000:00:1f.2".
bool isPciAddress(const std::string& name) {
    // Checks the bounds first, so a run that would reach past the end fails instead of reading out
    // of range.
    auto hexRun = [&name](std::size_t at, std::size_t length) {
        if (at + length > name.size()) return false;
        for (std::size_t i = at; i < at + length; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
        return true;
    };
    const std::size_t colon = name.find(':');
    // The domain runs 4 to 8 hex digits up to the first colon.
    if (colon == std::string::npos || colon < 4 || colon > 8 || !hexRun(0, colon)) return false;
    const std::size_t bus = colon + 1;
    // Exactly "bb:dd.f", seven characters, must follow, with a function digit from 0 to 7.
    // Example: "0000:00:1f.2" has its colon at 4 and the bus at 5, and its size is 12 = 5 + 7.
    // "0000:00:1f.8" is refused.
    return name.size() == bus + 7 && hexRun(bus, 2) && name[bus + 2] == ':' && hexRun(bus + 3, 2) &&
           name[bus + 5] == '.' && name[bus + 6] >= '0' && name[bus + 6] <= '7';
}

PciList collectPci(Builder& b) {
    PciList list;
    auto& out = list.entries;
    const std::string busDir = "/sys/bus/pci/devices/";
    for (const auto& addr : b.reader.list(busDir)) {
        std::string dir = busDir + addr + "/";
        // A folder that is not a function address is noted and skipped.
        if (!isPciAddress(addr)) {
            b.gap(dir, "not a PCI address");
            continue;
        }
        auto cls = b.reader.number(dir + "class", 16);
        auto vendor = b.reader.number(dir + "vendor", 16);
        auto dev = b.reader.number(dir + "device", 16);
        // class, vendor and device are read as hex. Ids that are missing, or that do not fit 16
        // bits, skip the function with a gap.
        if (!cls || !vendor || !dev || *vendor > 0xFFFF || *dev > 0xFFFF) {
            b.gap(dir, "no readable class, vendor and device");
            continue;
        }
        PciInfo info = pciClass(static_cast<uint32_t>(*cls));
        auto vname = b.names.pciVendor(static_cast<uint16_t>(*vendor));
        auto dname = b.names.pciDevice(static_cast<uint16_t>(*vendor), static_cast<uint16_t>(*dev));
        // Without a database name, the device is named by its ids, as in "PCI device 1234:abcd".
        std::string name = dname ? *dname : "PCI device " + hex4(static_cast<unsigned>(*vendor)) + ":" + hex4(static_cast<unsigned>(*dev));
        DeviceDescription d = device(info.type, name);
        // The vendor name from the database becomes the description.
        if (vname) d.description.set("en", *vname);
        for (const auto& c : info.caps) addCapability(d, c);
        addCapability(d, "PCI");
        auto speed = b.reader.line(dir + "current_link_speed");
        // PCIExpress is added only when current_link_speed reads non-empty and does not mention
        // "Unknown".
        if (speed && !speed->empty() && speed->find("Unknown") == std::string::npos) addCapability(d, "PCIExpress");
        d.hwLocator = "pci:" + addr;
        d.osLocator = "/sys/bus/pci/devices/" + addr;
        // On display controllers the ids are also marked RequiredForTests.
        std::string tests = info.type == "VideoCard" ? "|RequiredForTests" : "";
        b.add(d, "VendorID", "UINT32", hexId(static_cast<unsigned>(*vendor)), "ID|Key|Tier3" + tests);
        b.add(d, "DeviceID", "UINT32", hexId(static_cast<unsigned>(*dev)), "ID|Key|Tier3" + tests);
        if (info.type == "VideoCard")
            b.add(d, "DeviceVendorID", "UINT32", hexId(static_cast<unsigned>(*vendor)), "ID|RequiredForTests|Tier3");
        b.add(d, "Vendor", "STRING", vname, "SysInfo|Tier2");
        b.add(d, "Driver", "STRING", driverOf(b, dir + "driver"), "SysInfo|Tier1");
        // No capability is added between the express check above and this line. So back() is still
        // "PCIExpress" exactly when it was added there, and a conventional PCI function that has a
        // speed file gets no link properties.
        if (speed && d.capabilities.back() == "PCIExpress") {
            b.add(d, "LinkSpeed", "STRING", *speed, "SysInfo|Tier3");
            b.add(d, "LinkWidth", "UINT32", b.reader.line(dir + "current_link_width"), "SysInfo|Tier3");
        }
        // The resolved folder is what nearest and collectDrm match against. When the link does not
        // resolve, the bus path itself is stored.
        auto real = b.reader.resolve(busDir + addr);
        out.push_back({addr, real.value_or(busDir + addr), std::move(d)});
    }
    list.index();
    return list;
}

// The monitor on a connected output, from its EDID; none when the output gives none.
std::optional<DeviceDescription> collectMonitor(Builder& b, const std::string& output) {
    const std::string path = "/sys/class/drm/" + output + "/edid";
    // The EDID file is read up to 32 KiB.
    auto data = b.reader.read(path, 32 * 1024);
    if (!data) {
        b.value(path);  // notes a refused file
        return std::nullopt;
    }
    // An empty EDID is no monitor and is not noted.
    if (data->empty()) return std::nullopt;  // virtual outputs have none
    std::string fault;
    auto edid = parseEdid(*data, &fault);
    if (!edid) {
        b.gap(path, fault);
        return std::nullopt;
    }
    char code[8];
    std::snprintf(code, sizeof code, "%04X", edid->productCode);
    // Without a name, the monitor is named by maker and four hex digits of its product code, as in
    // "Monitor ABC1A2B".
    DeviceDescription m = device("Monitor", edid->name.empty() ? "Monitor " + edid->manufacturer + code : edid->name);
    m.hwLocator = "drm:" + output;
    m.osLocator = output;
    std::string serial = edid->serialText;
    // The serial text takes precedence; otherwise the numeric serial is used, unless it is 0.
    if (serial.empty() && edid->serialNumber != 0) serial = std::to_string(edid->serialNumber);
    m.serial = serial;
    if (edid->diagonalInches > 0) {
        char size[32];
        // The diagonal is written with one decimal, as in "23.8".
        std::snprintf(size, sizeof size, "%.1f", edid->diagonalInches);
        b.add(m, "Size", "DOUBLE", std::string(size), "SysInfo|Tier2");
    }
    b.add(m, "Manufacturer", "STRING", edid->manufacturer, "SysInfo|Tier2");
    b.add(m, "Model", "STRING", edid->name, "SysInfo|Tier2");
    b.add(m, "ProductCode", "UINT32", hexId(edid->productCode), "ID|Tier3");
    b.add(m, "SerialNumber", "STRING", serial, "SysInfo|ID|Key");
    return m;
}

// The display adapters' DRM nodes and connected outputs.
void collectDrm(Builder& b, PciList& pci) {
    const std::string drm = "/sys/class/drm/";
    struct Nodes {
        std::vector<std::string> cards, outputs;
    };
    std::map<size_t, Nodes> byCard;  // PCI entry -> its nodes, in name order
    std::map<std::string, const PciEntry*> cardOf;
    // Resolves each DRM name once and caches the answer, including a null, so a card and all its
    // outputs share one lookup. The answer is null unless the device link resolves exactly to a
    // PCI function folder of a VideoCard.
    auto adapter = [&](const std::string& card) -> const PciEntry* {
        auto it = cardOf.find(card);
        if (it != cardOf.end()) return it->second;
        const PciEntry* e = nullptr;
        if (auto real = b.reader.resolve(drm + card + "/device"))
            if (auto found = pci.bySysPath.find(*real); found != pci.bySysPath.end()) e = &pci.entries[found->second];
        if (e && e->device.type != "VideoCard") e = nullptr;
        return cardOf[card] = e;
    };
    for (const auto& name : b.reader.list(drm)) {
        // "card0-HDMI-A-1" is an output of "card0". Names such as "card0" and "renderD128" are
        // nodes and are looked up by their own name.
        bool output = name.rfind("card", 0) == 0 && name.find('-') != std::string::npos;
        // Connectors are named card0-HDMI-A-1 and belong to their card.
        const PciEntry* e = adapter(output ? name.substr(0, name.find('-')) : name);
        if (!e) continue;
        // The entry's index is taken from its pointer, which works because entries is not resized
        // while this runs. The map then groups each card's names.
        auto& nodes = byCard[static_cast<size_t>(e - pci.entries.data())];
        (output ? nodes.outputs : nodes.cards).push_back(name);
    }
    for (auto& [index, nodes] : byCard) {
        PciEntry& e = pci.entries[index];
        for (const auto& name : nodes.cards) {
            // cards may hold any name whose device is a video function, but only the card and
            // renderD prefixes yield properties.
            if (name.rfind("card", 0) == 0) {
                b.add(e.device, "DRMCardNode", "STRING", "/dev/dri/" + name, "ID|RequiredForTests|Tier3");
                // VideoMemory is reported only where the driver provides mem_info_vram_total; its
                // number is stored unchanged.
                if (auto vram = b.reader.number(drm + name + "/device/mem_info_vram_total"))
                    b.add(e.device, "VideoMemory", "UINT64", std::to_string(*vram), "SysInfo|Summary|Tier1");
            } else if (name.rfind("renderD", 0) == 0) {
                b.add(e.device, "DRMRenderNode", "STRING", "/dev/dri/" + name, "ID|RequiredForTests|Tier3");
            }
        }
        std::vector<std::string> connected;
        for (const auto& name : nodes.outputs)
            if (b.reader.line(drm + name + "/status").value_or("") == "connected") connected.push_back(name);
        b.addArray(e.device, "AttachedDisplays", "STRINGARRAY", connected, "SysInfo|RequiredForTests|Tier2");
        // Monitors are read only in detailed collections.
        if (b.detailed)
            for (const auto& output : connected)
                if (auto monitor = collectMonitor(b, output)) e.device.children.push_back(std::move(*monitor));
    }
}

// ---- block devices -----------------------------------------------------------------------------------

bool virtualBlock(const std::string& name) {
    // Names starting with these prefixes are software devices and are skipped.
    for (const char* p : {"loop", "ram", "zram", "dm-", "md", "nbd"})
        if (name.rfind(p, 0) == 0) return true;
    return false;
}

std::map<std::string, std::pair<std::string, std::string>> mounts(Builder& b) {
    std::map<std::string, std::pair<std::string, std::string>> m;  // device node -> (mount point, type)
    // Example: the line "/dev/sda1 / ext4 rw 0 0" maps "/dev/sda1" to ("/", "ext4"). Only the
    // first mount of each node is kept, sources outside /dev are ignored, and mount points are
    // kept as the file writes them.
    auto text = b.reader.read("/proc/self/mounts", 1024 * 1024);
    if (!text) return m;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream l(line);
        std::string dev, point, type;
        if (l >> dev >> point >> type && dev.rfind("/dev/", 0) == 0 && m.count(dev) == 0) m[dev] = {point, type};
    }
    return m;
}

struct OpticalAbilities {
    std::map<std::string, std::map<std::string, bool>> drives;  // sr0 -> "Can write DVD-RAM" -> true
};

// The "drive name:" row names the columns; each later row sets one flag per drive by position.
// Example: after "drive name: sr1 sr0", the row "Can write DVD-R: 1 0" gives sr1 true and sr0
// false. Rows before the names row are dropped.
OpticalAbilities opticalAbilities(Builder& b) {
    OpticalAbilities o;
    auto text = b.reader.read("/proc/sys/dev/cdrom/info");
    if (!text) return o;
    std::istringstream in(*text);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = trimText(line.substr(0, colon));
        std::istringstream values(line.substr(colon + 1));
        std::vector<std::string> cols;
        for (std::string v; values >> v;) cols.push_back(v);
        if (key == "drive name") {
            names = cols;
            continue;
        }
        for (size_t i = 0; i < cols.size() && i < names.size(); ++i) o.drives[names[i]][key] = cols[i] == "1";
    }
    return o;
}

// The USB device a sysfs path hangs on ("/sys/devices/.../usb1/1-1/1-1.2/..."): its port folder.
// USB ports look like "1-1" or "1-1.2" (no colon; interfaces have one).
std::optional<std::string> usbDeviceFolder(const std::string& realPath) {
    // Keeps the deepest component that starts with a digit, holds a '-' and no ':'. Example: in
    // ".../0000:00:14.0/usb1/1-1/1-1.2/1-1.2:1.0/host6", the result is the path ending at "1-1.2".
    // The PCI address fails the test because it has no '-', and the interface "1-1.2:1.0" fails
    // because it has a colon.
    std::optional<std::string> folder;
    size_t i = 0;
    while (i < realPath.size()) {
        size_t j = realPath.find('/', i);
        if (j == std::string::npos) j = realPath.size();
        std::string part = realPath.substr(i, j - i);
        if (!part.empty() && std::isdigit(static_cast<unsigned char>(part[0])) && part.find('-') != std::string::npos &&
            part.find(':') == std::string::npos)
            folder = realPath.substr(0, j);
        i = j + 1;
    }
    return folder;
}

// A disk's bus locator: usb:1-1.2, scsi:2:0:0:0, the PCI function it hangs on (an NVMe namespace
// below it), else block:<name>.
std::string busLocator(const std::string& realDevice, const std::string& pciAddress, const std::string& name) {
    // A disk on USB is located by its port, before any other rule.
    if (auto usb = usbDeviceFolder(realDevice)) return "usb:" + base(*usb);
    std::string last = base(realDevice);
    int h, c, t, l;
    char extra;
    // The trailing %c makes sscanf return 5 when anything follows, so only a bare "2:0:0:0" counts
    // as a SCSI address.
    if (std::sscanf(last.c_str(), "%d:%d:%d:%d%c", &h, &c, &t, &l, &extra) == 4) return "scsi:" + last;
    // Example: "nvme0n1" on 0000:01:00.0 gives "pci:0000:01:00.0/n1", because the search for 'n'
    // from index 4 lands on the namespace part.
    if (name.rfind("nvme", 0) == 0) return "pci:" + pciAddress + "/" + name.substr(name.find('n', 4));
    return pciAddress.empty() ? "block:" + name : "pci:" + pciAddress;
}

// Returns "" when the path lies below no known function.
std::string nearestPci(const std::string& realPath, const PciList& pci) {
    const PciEntry* e = pci.nearest(realPath);
    return e ? e->address : "";
}

// ---- USB devices -------------------------------------------------------------------------------------------

// What a device on USB is called.
enum class UsbName {
    Keep,      // its own (a disk's inquiry data)
    Database,  // usb.ids, else its own (an input device's name from the device)
    Any,       // usb.ids, else the USB device's product string, else the numeric ids
};

// VendorID, DeviceID and the names of usb.ids (else the device's own strings) of the USB device a
// sysfs path hangs on.
void addUsbIdentity(Builder& b, DeviceDescription& d, const std::string& realPath, UsbName rule) {
    // Does nothing for a path that is not below a USB port folder.
    auto folder = usbDeviceFolder(realPath);
    if (!folder) return;
    auto vendor = b.reader.number(*folder + "/idVendor", 16);
    auto product = b.reader.number(*folder + "/idProduct", 16);
    // Both ids are read as hex and must fit 16 bits; otherwise nothing is added.
    if (!vendor || !product || *vendor > 0xFFFF || *product > 0xFFFF) return;
    auto v = static_cast<uint16_t>(*vendor), p = static_cast<uint16_t>(*product);
    auto vname = b.names.usbVendor(v);
    auto pname = b.names.usbDevice(v, p);
    if (!vname) vname = b.text(*folder + "/manufacturer");
    // Keep never renames. Database renames only from usb.ids. Any falls back to the device's
    // product string, then to "USB device 1234:abcd".
    if (pname && rule != UsbName::Keep) {
        d.name.set("en", *pname);
    } else if (rule == UsbName::Any) {
        auto own = b.text(*folder + "/product");
        d.name.set("en", own ? *own : "USB device " + hex4(v) + ":" + hex4(p));
    }
    if (vname) d.description.set("en", *vname);
    // Ids the device already has are kept as they are.
    if (!findProperty(d, "VendorID")) {
        b.add(d, "VendorID", "UINT32", hexId(v), "ID|Key|Tier3");
        b.add(d, "DeviceID", "UINT32", hexId(p), "ID|Key|Tier3");
    }
    if (!findProperty(d, "Vendor")) b.add(d, "Vendor", "STRING", vname, "SysInfo|Tier2");
    // A serial the caller already set takes precedence over the USB serial.
    if (d.serial.empty())
        if (auto serial = b.text(*folder + "/serial")) d.serial = *serial;
}

// A device placed below the PCI function its sysfs path hangs on, else below the system.
void place(PciList& pci, std::vector<DeviceDescription>& loose, const std::string& realPath, DeviceDescription d) {
    // Goes below the nearest PCI function when the path has one; otherwise into loose. An empty
    // path always goes to loose.
    if (PciEntry* e = realPath.empty() ? nullptr : pci.at(nearestPci(realPath, pci))) e->device.children.push_back(std::move(d));
    else loose.push_back(std::move(d));
}

void collectBlock(Builder& b, PciList& pci, std::vector<DeviceDescription>& loose) {
    auto mounted = mounts(b);
    auto optical = opticalAbilities(b);
    for (const auto& name : b.reader.list("/sys/block/")) {
        if (virtualBlock(name)) continue;
        std::string dir = "/sys/block/" + name + "/";
        auto realDevice = b.reader.resolve(dir + "device");
        // Block devices without a device link have no hardware behind them and are skipped.
        if (!realDevice) continue;  // no hardware behind it
        bool removable = b.reader.line(dir + "removable").value_or("0") == "1";
        bool isOptical = name.rfind("sr", 0) == 0;
        // sr devices are optical whether or not they report removable media.
        std::string type = isOptical ? "Optical" : removable ? "RemovableStorage" : "HardDrive";
        std::string dev = dir + "device/";
        auto vendor = b.text(dev + "vendor");
        auto model = b.text(dev + "model");
        // A vendor that is blank or reads "ATA" is left out of the name. Example: vendor "ATA"
        // with model "XYZ 500" gives "XYZ 500"; vendor "ABC" gives "ABC XYZ 500". Without a model
        // the name is "Disk sda" or "Optical drive sr0".
        std::string title = model ? (vendor && vendor->find_first_not_of(' ') != std::string::npos && *vendor != "ATA"
                                         ? *vendor + " " + *model
                                         : *model)
                                  : (isOptical ? "Optical drive " : "Disk ") + name;
        DeviceDescription d = device(type, title);
        std::string pciAddress = nearestPci(*realDevice, pci);
        d.hwLocator = busLocator(*realDevice, pciAddress, name);
        d.osLocator = "/dev/" + name;
        // Only disks on USB take USB ids; Keep leaves their inquiry name unchanged.
        if (d.hwLocator.rfind("usb:", 0) == 0) addUsbIdentity(b, d, *realDevice, UsbName::Keep);
        // A path through an ATA port wins over the USB and SCSI locators when the capability is
        // chosen.
        if (realDevice->find("/ata") != std::string::npos) addCapability(d, "SATA");
        else if (d.hwLocator.rfind("usb:", 0) == 0) addCapability(d, "USB");
        else if (d.hwLocator.rfind("scsi:", 0) == 0) addCapability(d, "SCSI");
        // The kernel counts 512-byte sectors whatever the device's block size.
        auto size = b.reader.number(dir + "size");
        // Example: size 1953525168 sectors times 512 gives Capacity 1000204886016. A size of 0
        // adds no capacity.
        if (size && *size > 0) b.add(d, "Capacity", "UINT64", b.bytes(dir + "size", size, 512), "SysInfo|Summary|Tier1|RequiredForTests");
        b.add(d, "Model", "STRING", model, "SysInfo|Tier2");
        std::optional<std::string> firmware = b.text(dev + "firmware_rev");
        // Firmware comes from firmware_rev, else from rev.
        if (!firmware) firmware = b.text(dev + "rev");
        b.add(d, "Firmware", "STRING", firmware, "SysInfo|Tier2|ArchitectureVersion");
        std::optional<std::string> serial = b.text(dev + "serial");
        // The serial comes from the device folder, else from the block folder, and also becomes
        // d.serial, which identityOf uses.
        if (!serial) serial = b.text(dir + "serial");
        if (serial) d.serial = *serial;
        b.add(d, "SerialNumber", "STRING", serial, "SysInfo|ID|Key|RequiredForTests");
        b.add(d, "DeviceNode", "STRING", "/dev/" + name, "ID|Key|RequiredForTests|Tier3");
        // No block has no size: a 0 says the driver does not know it.
        if (auto blockSize = b.reader.number(dir + "queue/logical_block_size"); blockSize && *blockSize > 0)
            b.add(d, "LogicalBlockSize", "UINT32", std::to_string(*blockSize), "RequiredForTests|Tier3");
        // The locator minus its "scsi:" prefix, as in "2:0:0:0".
        if (d.hwLocator.rfind("scsi:", 0) == 0)
            b.add(d, "SCSIAddress", "STRING", d.hwLocator.substr(5), "ID|Key|RequiredForTests|Tier3");
        if (isOptical) {
            addCapability(d, "CDROM");
            auto it = optical.drives.find(name);
            // Every optical drive reads CD-ROM. Each drive flag adds a capability and a medium.
            // operator[] turns a flag the file does not list into false, as it does for a drive
            // the file does not mention.
            std::vector<std::string> media = {"CD-ROM"};
            if (it != optical.drives.end()) {
                auto& a = it->second;
                if (a["Can write CD-R"]) addCapability(d, "CDR"), media.push_back("CD-R");
                if (a["Can write CD-RW"]) addCapability(d, "CDRW"), media.push_back("CD-RW");
                if (a["Can read DVD"]) addCapability(d, "DVD"), media.push_back("DVD-ROM");
                // Writing DVD-R maps to the capability DVDMINUSRW.
                if (a["Can write DVD-R"]) addCapability(d, "DVDMINUSRW"), media.push_back("DVD-R");
                if (a["Can write DVD-RAM"]) addCapability(d, "DVDRAM"), media.push_back("DVD-RAM");
            }
            b.addArray(d, "MediaTypes", "STRINGARRAY", media, "SysInfo|Tier1");
        }
        // Partitions: folders that hold a "partition" file.
        for (const auto& part : b.reader.list(dir)) {
            // A partition is a child folder whose name starts with the disk's name and holds a
            // "partition" file, as sda1 does under sda.
            if (part.rfind(name, 0) != 0 || !b.reader.exists(dir + part + "/partition")) continue;
            // The partition number, or "?" when the file cannot be read.
            auto number = b.reader.line(dir + part + "/partition").value_or("?");
            std::string node = "/dev/" + part;
            auto m = mounted.find(node);
            // Example: "Partition 1 (/boot)"; an unmounted partition has no suffix.
            DeviceDescription p = device("DrivePartition", "Partition " + number +
                                                               (m != mounted.end() ? " (" + m->second.first + ")" : ""));
            p.osLocator = node;
            // Size counts 512-byte sectors, like the disk's.
            b.add(p, "Size", "UINT64", b.bytes(dir + part + "/size", b.reader.number(dir + part + "/size"), 512), "SysInfo|Tier1");
            if (m != mounted.end()) {
                b.add(p, "FileSystem", "STRING", m->second.second, "SysInfo|Tier1");
                b.add(p, "MountPoint", "STRING", m->second.first, "SysInfo|Tier2");
            }
            d.children.push_back(std::move(p));
        }
        // A file system on the whole disk, without a partition table.
        if (auto m = mounted.find("/dev/" + name); m != mounted.end()) {
            // A disk mounted as a whole gets its file system and mount point on the disk itself.
            b.add(d, "FileSystem", "STRING", m->second.second, "SysInfo|Tier1");
            b.add(d, "MountPoint", "STRING", m->second.first, "SysInfo|Tier2");
        }
        // The disk goes below the function at its nearest PCI address directly, not through place;
        // a disk with no PCI parent goes into loose.
        if (PciEntry* parent = pci.at(pciAddress)) parent->device.children.push_back(std::move(d));
        else loose.push_back(std::move(d));
    }
}

// ---- network cards ------------------------------------------------------------------------------------

// No link runs faster than 10 Tbit/s; 4294967295 (an unsigned -1) is no speed.
constexpr uint64_t MAX_LINK_MBITS = 10000000;

void collectNet(Builder& b, PciList& pci, std::vector<DeviceDescription>& loose) {
    for (const auto& name : b.reader.list("/sys/class/net/")) {
        std::string dir = "/sys/class/net/" + name + "/";
        auto realDevice = b.reader.resolve(dir + "device");
        // Interfaces without a device link have no hardware and are skipped.
        if (!realDevice) continue;  // loopback, bridges, veth, tun: no hardware
        std::string pciAddress = nearestPci(*realDevice, pci);
        PciEntry* card = pci.at(pciAddress);
        // The first interface of a network PCI function is merged into that function's own device.
        // A function that is not a NetworkCard, or that already holds an InterfaceName, gets a
        // separate device instead.
        if (card && (card->device.type != "NetworkCard" || findProperty(card->device, "InterfaceName"))) card = nullptr;
        DeviceDescription own = device("NetworkCard", "Network interface " + name);
        // d is either the PCI function's device, edited in place, or own; own is pushed further
        // down only when it was used.
        DeviceDescription& d = card ? card->device : own;
        // A separate device is located by its USB port; otherwise as "pci:<address>/<name>" below
        // a function; otherwise as "net:<name>".
        if (!card) {
            // On USB its port; a further interface of a PCI function below that function; one
            // off PCI (platform, virtio-mmio) by its name.
            if (auto usb = usbDeviceFolder(*realDevice)) d.hwLocator = "usb:" + base(*usb);
            else d.hwLocator = pciAddress.empty() ? "net:" + name : "pci:" + pciAddress + "/" + name;
            if (d.hwLocator.rfind("usb:", 0) == 0) addUsbIdentity(b, d, *realDevice, UsbName::Any);
        }
        d.osLocator = "/sys/class/net/" + name;
        // Type 1 is the kernel's Ethernet link type.
        if (b.reader.line(dir + "type").value_or("") == "1") addCapability(d, "Ethernet");
        b.add(d, "InterfaceName", "STRING", name, "SysInfo|RequiredForTests|Tier2");
        auto mac = b.text(dir + "address");
        b.add(d, "MACAddress", "STRING", mac, "SysInfo|ID|Key|RequiredForTests|Tier1");
        // carrier cannot be read while the interface is down; operstate still tells.
        auto carrier = b.reader.line(dir + "carrier");
        std::optional<std::string> link;
        // carrier "1" gives Up. carrier "0", or an operstate of "down" when carrier is unreadable,
        // gives Down. Otherwise LinkState is left out.
        if (carrier == "1") link = "Up";
        else if (carrier == "0" || b.reader.line(dir + "operstate") == "down") link = "Down";
        b.add(d, "LinkState", "STRING", link, "SysInfo|Volatile|Tier2");
        if (carrier == "1") {
            // Unknown speed reads as -1, or as 4294967295 from drivers that print it unsigned.
            auto speed = b.reader.line(dir + "speed");
            // A leading '-' (unknown) is skipped without a gap. 4294967295 exceeds the bound, so
            // it is noted as a gap and left out.
            if (speed && !speed->empty() && (*speed)[0] != '-') {
                auto mbits = b.bounded(dir + "speed", parseNumber(*speed), MAX_LINK_MBITS);
                if (mbits) b.add(d, "LinkSpeed", "UINT32", std::to_string(*mbits), "SysInfo|Volatile|Tier2");
            }
        }
        // A merged PCI card already has its Driver from collectPci; only devices without one look
        // it up here.
        if (!findProperty(d, "Driver")) b.add(d, "Driver", "STRING", driverOf(b, dir + "device/driver"), "SysInfo|Tier1");
        // A separate device goes below the function at its PCI address, else into loose.
        if (!card) {
            if (PciEntry* parent = pci.at(pciAddress)) parent->device.children.push_back(std::move(own));
            else loose.push_back(std::move(own));
        }
    }
}

// ---- keyboards and mice ------------------------------------------------------------------------------------

// A bit of an input capability bitmap as /proc/bus/input/devices writes it: hexadecimal words of
// 64 bits, the highest first.
bool bitSet(const std::string& bitmap, unsigned bit) {
    // Words run from the highest to the lowest. Example: with "1f0000 0 0 0 0", bit 0x110 (272)
    // falls in word index 4, which is the first word, and bit 16 of 0x1f0000 is set, so the answer
    // is true. A bit beyond the listed words reads as unset.
    std::vector<std::string> words;
    std::istringstream in(bitmap);
    for (std::string w; in >> w;) words.push_back(w);
    size_t index = bit / 64;
    if (index >= words.size()) return false;
    auto word = parseNumber(words[words.size() - 1 - index], 16);
    return word && ((*word >> (bit % 64)) & 1);
}

void collectInput(Builder& b, PciList& pci, std::vector<DeviceDescription>& loose) {
    auto text = b.reader.read("/proc/bus/input/devices", 1024 * 1024);
    if (!text) {
        b.value("/proc/bus/input/devices");  // notes it unless it is simply not there
        return;
    }
    std::istringstream in(*text);
    // Holds the current record's fields, filled from its "X: key=value" lines.
    std::map<std::string, std::string> f;  // "Bus", "Vendor", "Name", "Phys", "Sysfs", "Handlers", "EV", "KEY", "REL"
    auto flush = [&] {
        std::map<std::string, std::string> e;
        e.swap(f);
        auto bus = parseNumber(e["Bus"], 16);
        // A Bus that does not parse also drops the record.
        if (!bus || *bus == 0x06) return;  // virtual devices (uinput) are no hardware
        const std::string& key = e["KEY"];
        std::istringstream handlerWords(e["Handlers"]);
        // The last "event" and the last "mouse" handler words are the ones kept.
        std::string event, mouseHandler;
        for (std::string h; handlerWords >> h;) {
            if (h.rfind("event", 0) == 0) event = h;
            if (h.rfind("mouse", 0) == 0) mouseHandler = h;
        }
        // A keyboard has the keys Esc to S (bits 1 to 31); a mouse moves in x and y and has a
        // left button.
        bool keyboard = true;
        // All 31 bits must be set for a keyboard; one missing key disqualifies it.
        for (unsigned k = 1; k < 32 && keyboard; ++k) keyboard = bitSet(key, k);
        // A mouse either has a mouse handler, or has relative x and y axes together with the
        // button bit 0x110.
        bool mouse = !mouseHandler.empty() || (bitSet(e["REL"], 0) && bitSet(e["REL"], 1) && bitSet(key, 0x110));
        if (!keyboard && !mouse) return;
        std::string type = keyboard ? "Keyboard" : "Mouse";
        DeviceDescription d = device(type, e["Name"].empty() ? type : e["Name"]);
        addCapability(d, "HID");
        // The Sysfs path is resolved to its real folder, so USB and PCI ancestry can be found.
        // Unresolvable, it is used as written; absent, it is empty.
        std::string real = e["Sysfs"].empty() ? "" : b.reader.resolve("/sys" + e["Sysfs"]).value_or("/sys" + e["Sysfs"]);
        // Bus 0x03 is USB; usb.ids names override the device's own name.
        if (*bus == 0x03) {
            addCapability(d, "USB");
            addUsbIdentity(b, d, real, UsbName::Database);
        }
        if (auto usb = *bus == 0x03 ? usbDeviceFolder(real) : std::nullopt) {
            d.hwLocator = "usb:" + base(*usb);
        } else {
            if (*bus == 0x11) addCapability(d, "PS2Bus");
            else if (*bus == 0x05) addCapability(d, "BlueTooth");
            std::string phys = e["Phys"];
            // The part from "/input" on is cut. Example: "isa0060/serio0/input0" on bus 0x11 gives
            // "ps2:isa0060/serio0". An empty Phys falls back to the device name.
            if (auto slash = phys.rfind("/input"); slash != std::string::npos) phys = phys.substr(0, slash);
            d.hwLocator = (*bus == 0x11 ? "ps2:" : "input:") + (phys.empty() ? e["Name"] : phys);
        }
        if (!event.empty()) d.osLocator = "/dev/input/" + event;
        if (!findProperty(d, "VendorID")) {
            auto v = parseNumber(e["Vendor"], 16), p = parseNumber(e["Product"], 16);
            // Vendor and product that are both zero are taken as no ids.
            if (v && p && *v <= 0xFFFF && *p <= 0xFFFF && (*v != 0 || *p != 0)) {
                b.add(d, "VendorID", "UINT32", hexId(static_cast<unsigned>(*v)), "ID|Key|Tier3");
                b.add(d, "DeviceID", "UINT32", hexId(static_cast<unsigned>(*p)), "ID|Key|Tier3");
            }
        }
        if (!keyboard) {
            unsigned buttons = 0;
            // Counts the set bits from 0x110 to 0x117, at most 8. Example: left, right and middle
            // set gives 3.
            for (unsigned btn = 0x110; btn <= 0x117; ++btn) buttons += bitSet(key, btn) ? 1 : 0;
            if (buttons) b.add(d, "Buttons", "UINT32", std::to_string(buttons), "SysInfo|Tier2");
        }
        // Goes below the PCI function its sysfs path leads to, else into loose.
        place(pci, loose, real, std::move(d));
    };
    for (std::string line; std::getline(in, line);) {
        if (trimText(line).empty()) {
            // A blank line ends a record; repeated blank lines flush nothing.
            if (!f.empty()) flush();
            continue;
        }
        // Only lines of the form letter, colon, text are read.
        if (line.size() < 3 || line[1] != ':') continue;
        std::string rest = trimText(line.substr(2));
        // The I: line holds several key=value words (Bus, Vendor, Product, ...); every other line
        // holds one pair.
        if (line[0] == 'I') {
            std::istringstream words(rest);
            for (std::string w; words >> w;)
                if (auto eq = w.find('='); eq != std::string::npos) f[w.substr(0, eq)] = w.substr(eq + 1);
        } else if (auto eq = rest.find('='); eq != std::string::npos) {
            std::string k = rest.substr(0, eq), v = rest.substr(eq + 1);
            // Names are quoted; only N: values lose their enclosing quotes.
            if (line[0] == 'N' && v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            f[k] = v;
        }
    }
    // Flushes the last record, for a file that does not end with a blank line.
    if (!f.empty()) flush();  // the last device, when no blank line ends it
}

// ---- serial ports ---------------------------------------------------------------------------------------

void collectSerial(Builder& b, PciList& pci, std::vector<DeviceDescription>& loose) {
    const std::string tty = "/sys/class/tty/";
    for (const auto& name : b.reader.list(tty)) {
        if (name.rfind("ttyS", 0) != 0) continue;
        std::string dir = tty + name + "/";
        // The kernel makes ttyS0 to ttyS31 whether or not a UART answers; type 0 is none.
        auto type = b.reader.number(dir + "type");
        // A type that is missing, or 0, means no UART answers, and the port is skipped.
        if (!type || *type == 0) continue;
        DeviceDescription d = device("SerialPort", "Serial Port (" + name + ")");
        addCapability(d, "ComBus");
        addCapability(d, "Port");
        d.hwLocator = "serial:" + name;
        d.osLocator = "/dev/" + name;
        // port is read as hex and must fit 32 bits; 0 is left out. Example: "0x3f8" gives
        // IOAddress "0x03F8".
        if (auto port = b.bounded(dir + "port", b.reader.number(dir + "port", 16), 0xFFFFFFFFu); port && *port != 0)
            b.add(d, "IOAddress", "UINT32", hexId(static_cast<unsigned>(*port)), "SysInfo|Tier3");
        b.add(d, "IRQ", "UINT32", b.reader.line(dir + "irq"), "SysInfo|Tier3");
        // Goes below the PCI function of the port's device when there is one; a port without a
        // device link goes into loose.
        place(pci, loose, b.reader.resolve(dir + "device").value_or(""), std::move(d));
    }
}

// ---- power supplies ---------------------------------------------------------------------------------------

void collectPower(Builder& b, std::vector<DeviceDescription>& loose) {
    const std::string ps = "/sys/class/power_supply/";
    for (const auto& name : b.reader.list(ps)) {
        std::string dir = ps + name + "/";
        // Batteries of peripherals (a wireless mouse's) are not the machine's supply.
        if (b.reader.line(dir + "scope").value_or("") == "Device") continue;
        auto type = b.text(dir + "type");
        if (!type) continue;
        auto maker = b.text(dir + "manufacturer");
        auto model = b.text(dir + "model_name");
        std::string title = model ? (maker ? *maker + " " + *model : *model)
                                  : (*type == "Battery" ? "Battery " : *type == "Mains" ? "AC Adapter " : "Power Supply ") + name;
        DeviceDescription d = device("PowerSupply", title);
        d.hwLocator = "power:" + name;
        b.add(d, "Type", "STRING", type, "SysInfo|Tier1");
        std::optional<std::string> status;
        if (*type == "Battery") {
            // A missing present file counts as present. A battery reported absent reads "Not
            // present"; otherwise its own status text is used.
            if (b.reader.line(dir + "present").value_or("1") == "0") status = "Not present";
            else status = b.text(dir + "status");
            b.add(d, "Charge", "PERCENT", b.reader.line(dir + "capacity"), "SysInfo|Volatile|Tier1");
            b.add(d, "Technology", "STRING", b.text(dir + "technology"), "SysInfo|Tier2");
        } else if (auto online = b.reader.line(dir + "online")) {
            status = *online == "1" ? "Online" : "Offline";
        }
        b.add(d, "Status", "STRING", status, "SysInfo|Volatile|Tier1");
        b.add(d, "Manufacturer", "STRING", maker, "SysInfo|Tier2");
        b.add(d, "Model", "STRING", model, "SysInfo|Tier2");
        auto serial = b.text(dir + "serial_number");
        if (serial) d.serial = *serial;
        b.add(d, "SerialNumber", "STRING", serial, "SysInfo|ID|FRU");
        // Power supplies are never placed below a PCI function.
        loose.push_back(std::move(d));
    }
}

// ---- sensors ----------------------------------------------------------------------------------------------

void collectSensors(Builder& b, PciList& pci, std::vector<DeviceDescription>& loose) {
    const std::string hwmon = "/sys/class/hwmon/";
    for (const auto& chip : b.reader.list(hwmon)) {
        std::string dir = hwmon + chip + "/";
        std::string chipName = b.text(dir + "name").value_or(chip);
        auto real = b.reader.resolve(dir + "device");
        // hwmon numbers change between boots; the device the chip sits on does not.
        std::string where = real ? base(*real) : chipName;
        for (const auto& file : b.reader.list(dir)) {
            bool temp = file.rfind("temp", 0) == 0, volt = file.rfind("in", 0) == 0;
            auto suffix = file.find("_input");
            // Only "temp<N>_input" and "in<N>_input" files are read, with "_input" exactly at the
            // end. Example: "temp1_input" gives sensor "temp1" and "in0_input" gives "in0".
            if ((!temp && !volt) || suffix == std::string::npos || suffix + 6 != file.size()) continue;
            std::string sensor = file.substr(0, suffix);
            auto raw = b.text(dir + file);
            if (!raw) continue;
            // Millidegrees Celsius or millivolts; temperatures may be negative.
            errno = 0;
            char* end = nullptr;
            long long milli = std::strtoll(raw->c_str(), &end, 10);
            // The reading must be a whole signed integer with nothing trailing; otherwise it is
            // skipped without a gap.
            if (errno != 0 || end == raw->c_str() || *end != '\0') continue;
            // Nothing is colder than absolute zero; no sensor chip reads beyond these.
            if (temp ? (milli < -273150 || milli > 2000000) : (milli < -1000000 || milli > 1000000)) {
                // Example: a temperature of -300000 lies below -273150 and becomes a gap. Voltages
                // are bounded to ±1000000 mV.
                b.gap(dir + file, "value " + *raw + " out of range");
                continue;
            }
            auto label = b.text(dir + sensor + "_label");
            DeviceDescription d = device(temp ? "TempSensor" : "VoltSensor",
                                         label ? *label : chipName + " " + sensor);
            d.description.set("en", chipName);
            // Example: "hwmon:0000:00:18.3/temp1", which stays stable even though the hwmon number
            // does not.
            d.hwLocator = "hwmon:" + where + "/" + sensor;
            char value[32];
            // Example: 45500 gives "45.5" degrees, and 1200 gives "1.200" volts.
            std::snprintf(value, sizeof value, temp ? "%.1f" : "%.3f", static_cast<double>(milli) / 1000.0);
            b.add(d, temp ? "Temperature" : "Voltage", "DOUBLE", std::string(value), "SysInfo|Volatile|Tier2");
            b.add(d, "Chip", "STRING", chipName, "SysInfo|Tier3");
            place(pci, loose, real.value_or(""), std::move(d));
        }
    }
}

// ---- operating system ------------------------------------------------------------------------------------

DeviceDescription collectOs(Builder& b) {
    std::map<std::string, std::string> release;
    std::string path = "/etc/os-release";
    auto text = b.reader.read(path);
    // /usr/lib/os-release is read only when /etc/os-release cannot be.
    if (!text) text = b.reader.read(path = "/usr/lib/os-release");
    if (text) {
        std::istringstream in(*text);
        for (std::string line; std::getline(in, line);) {
            auto eq = line.find('=');
            // Comment lines and lines without '=' are skipped.
            if (eq == std::string::npos || line[0] == '#') continue;
            std::string v = trimText(line.substr(eq + 1));
            // Quoted, or cut before its closing quote when the file was longer than read.
            if (!v.empty() && (v.front() == '"' || v.front() == '\'')) {
                char quote = v.front();
                // Example: "Ubuntu 24.04" in double quotes gives Ubuntu 24.04, and a value that
                // opens a quote without closing it only loses the opening quote.
                v = v.size() >= 2 && v.back() == quote ? v.substr(1, v.size() - 2) : v.substr(1);
            }
            v = cleanText(v);
            // Values that clean to nothing are dropped; a later repeated key overwrites an earlier
            // one.
            if (!v.empty()) release[trimText(line.substr(0, eq))] = v;
        }
    }
    // The name is PRETTY_NAME, else NAME, else "Linux".
    std::string name = release.count("PRETTY_NAME") ? release["PRETTY_NAME"]
                       : release.count("NAME")      ? release["NAME"]
                                                    : "Linux";
    DeviceDescription os = device("OperatingSystem", name);
    addCapability(os, "Software");
    // Located by ID, as in "os:debian", else as "os:linux".
    os.hwLocator = "os:" + (release.count("ID") ? release["ID"] : std::string("linux"));
    // Keys of their own: the system information's "System" section shows every device whose
    // capabilities hold "System" (OperatingSystem too) with its "Version".
    b.add(os, "OSName", "STRING", name, "SysInfo|Summary|Tier1");
    b.add(os, "OSVersion", "STRING",
          release.count("VERSION_ID") ? std::optional<std::string>(release["VERSION_ID"]) : std::nullopt, "SysInfo|Tier1");
    b.add(os, "Kernel", "STRING", b.text("/proc/sys/kernel/osrelease"), "SysInfo|Summary|Tier1");
    b.add(os, "HostName", "STRING", b.text("/proc/sys/kernel/hostname"), "SysInfo|Summary|Tier1");
    return os;
}

// ---- identities, guids, tests -----------------------------------------------------------------------------

std::string identityOf(const DeviceDescription& d) {
    // Builds "bus=...;vendor=...;device=...;serial=..." from whichever parts are non-empty.
    // Example: "bus=pci:0000:00:02.0;vendor=0x1234;device=0xABCD". The serial comes from d.serial,
    // else from the SerialNumber property.
    std::string id;
    auto part = [&](const std::string& k, const std::string& v) {
        if (!v.empty()) id += (id.empty() ? "" : ";") + k + "=" + v;
    };
    part("bus", d.hwLocator);
    if (auto* v = findProperty(d, "VendorID"); v && !v->values.empty()) part("vendor", v->values[0]);
    if (auto* v = findProperty(d, "DeviceID"); v && !v->values.empty()) part("device", v->values[0]);
    std::string serial = d.serial;
    if (serial.empty())
        if (auto* s = findProperty(d, "SerialNumber"); s && !s->values.empty()) serial = s->values[0];
    part("serial", serial);
    // With no part at all, the identity falls back to type, OS locator and English name.
    if (id.empty()) id = "type=" + d.type + ";os=" + d.osLocator + ";name=" + d.name.get("en");
    return id;
}

// Names and texts read from the machine, bounded and made readable before anything uses them.
void clean(DeviceDescription& d) {
    // Copies the map first, because set() changes the map being iterated.
    auto texts = [&d](machine::LocalizedText& t) {
        const auto all = t.all();  // set() changes the map
        for (const auto& [language, text] : all) {
            std::string c = cleanText(text);
            // A name that cleans to nothing becomes the device's type; a description may be left
            // empty.
            t.set(language, c.empty() && &t == &d.name ? d.type : c);
        }
    };
    texts(d.name);
    texts(d.description);
    d.serial = cleanText(d.serial);
    for (auto& p : d.properties)
        if (p.dataType == "STRING" || p.dataType == "STRINGARRAY")
            for (auto& v : p.values) v = cleanText(v);
    for (auto& c : d.children) clean(c);
}

// The generic names the source made up ("Disk vda") in the catalogue's other languages; a name
// that already has them, or that the catalogue does not list, stays as it is.
// Many devices share a name ("Disk drive"): each is matched against the catalogue's patterns once.
void localizeNames(DeviceDescription& d, const TestTexts& names, std::map<std::string, machine::LocalizedText>& done) {
    // Only names given solely in English are localized, so names that already carry several
    // languages stay as they are.
    if (d.name.all().size() == 1 && d.name.all().count("en") == 1) {
        const std::string english = d.name.get("en");
        auto known = done.find(english);
        // done caches one localization per English text, so shared names are matched once.
        if (known == done.end()) known = done.emplace(english, names.localize(english)).first;
        d.name = known->second;
    }
    for (auto& c : d.children) localizeNames(c, names, done);
}

// Walks the tree depth-first, parents before children. The n-th repeat of an identity gets "#n"
// appended before hashing, so equal identities still get distinct GUIDs, which depend on the order
// of the walk.
void assign(DeviceDescription& d, std::map<std::string, int>& seen, const std::vector<machine::TestDescription>& tests) {
    std::string identity = identityOf(d);
    int n = seen[identity]++;
    d.guid = guidOf(n == 0 ? identity : identity + "#" + std::to_string(n));
    for (const auto& t : tests) {
        bool fits = false;
        // A test fits when any of its capabilities is one of the device's.
        for (const auto& c : t.capabilities) fits = fits || hasCapability(d, c);
        if (fits) {
            d.tests.push_back(t.guid);
            // Each module is listed once per device, in the order its first fitting test appears.
            if (std::find(d.modules.begin(), d.modules.end(), t.module) == d.modules.end()) d.modules.push_back(t.module);
        }
    }
    for (auto& c : d.children) assign(c, seen, tests);
}

}  // namespace

Collection collect(const TreeReader& reader, NameLookup& names, const LiveCatalogue& catalogue, bool detailed) {
    Collection out;
    Builder b(reader, names, catalogue, detailed, out.gaps);

    // Modules whose program is not installed are not offered, nor their tests.
    std::set<std::string> offered;
    // A module with a program is offered only when that program exists under modulesFolder/<guid>;
    // a filesystem error counts as absent. A module without a program is always offered.
    for (const auto& m : catalogue.modules) {
        if (!m.program.empty()) {
            std::error_code ec;
            if (!std::filesystem::exists(catalogue.modulesFolder / m.guid / m.program, ec)) continue;
        }
        // The copy's program is rewritten to "Modules/<guid>/<program>".
        offered.insert(m.guid);
        out.machine.modules.push_back(m);
        // The engine starts a program relative to the installation folder.
        if (!m.program.empty())
            out.machine.modules.back().program = (std::filesystem::path("Modules") / m.guid / m.program).string();
    }
    for (const auto& t : catalogue.tests) {
        if (offered.count(t.module) == 0) continue;
        machine::TestDescription test = t;
        const machine::ModuleDescription* m = nullptr;
        // Finds the offered module the test belongs to; should the list hold it twice, the last
        // copy is used.
        for (const auto& x : out.machine.modules)
            if (x.guid == t.module) m = &x;
        // Tests of programless modules run in the engine as "module/key".
        if (m && m->program.empty()) test.builtin = t.module + "/" + t.key;
        out.machine.tests.push_back(std::move(test));
    }

    DeviceDescription system = device("System", "Computer");
    system.hwLocator = "dmi:system";
    std::vector<DeviceDescription> top;
    // The order matters. DMI fills the system's first children, which the firmware placement
    // relies on. PCI must precede DRM and every collector that places devices below a function.
    collectDmi(b, system, top);
    collectCpus(b, system);
    collectMemory(b, system);
    auto pci = collectPci(b);
    collectDrm(b, pci);
    std::vector<DeviceDescription> loose;
    collectBlock(b, pci, loose);
    collectNet(b, pci, loose);
    collectInput(b, pci, loose);
    collectSerial(b, pci, loose);
    collectPower(b, loose);
    if (b.detailed) collectSensors(b, pci, loose);
    // Moved out only now: until here the collectors held pointers and indices into pci.entries.
    for (auto& e : pci.entries) system.children.push_back(std::move(e.device));
    for (auto& d : loose) system.children.push_back(std::move(d));
    // The chassis and the operating system belong to the computer, as the reports read it.
    for (auto& d : top) system.children.push_back(std::move(d));
    // The operating system is always the system's last child.
    system.children.push_back(collectOs(b));
    // Cleaning comes before localization, so names match their cleaned English text, and before
    // assign, so identities use cleaned serials and values.
    clean(system);
    std::map<std::string, machine::LocalizedText> localized;
    localizeNames(system, catalogue.deviceNames, localized);
    // The machine takes the system's English name, after localization.
    out.machine.name = system.name.get("en");
    out.machine.devices.push_back(std::move(system));

    std::map<std::string, int> seen;
    // GUIDs and tests are assigned only after the whole tree is built, cleaned and localized.
    for (auto& d : out.machine.devices) assign(d, seen, out.machine.tests);
    return out;
}

}  // namespace vntr::live
