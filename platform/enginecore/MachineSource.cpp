#include "MachineSource.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "FixtureReader.h"
#include "base/TrustedPath.h"

namespace vntr::machine {

std::shared_ptr<const MachineDescription> FixtureSource::enumerate(bool) {
    return std::make_shared<const MachineDescription>(readFixture(file_));
}

namespace {
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::string configuredValue(const std::filesystem::path& engineFolder, const std::string& key) {
    const auto values = engineSettings(engineFolder);
    auto it = values.find(key);
    return it == values.end() ? "" : it->second;
}

// Run as root, what the machine comes from decides what root runs, opens and writes (module
// programs, device nodes, drive folders): a fixture or a captured tree must be root's alone along
// its whole path. What is in the tree is checked by its reader as it reads (configuredSource), or
// by checkMachineTree.
void checkMachine(const std::string& value) {
    if (::geteuid() != 0 || value == "live") return;
    const bool tree = value.rfind("live:", 0) == 0;
    const std::string path = tree ? value.substr(5) : value;
    const base::TrustVerdict trust = base::checkRootOnly(path);
    if (!trust.trusted)
        throw std::runtime_error(std::string(tree ? "The machine tree \"" : "The machine description \"") + path +
                                 "\" cannot be used: " + trust.reason);
}

// An absolute value: "live", "live:<folder>" or a fixture's path.
std::string absoluteValue(const std::string& value, const std::filesystem::path& base) {
    if (value == "live") return value;
    const bool tree = value.rfind("live:", 0) == 0;
    std::filesystem::path p(tree ? value.substr(5) : value);
    if (!p.is_absolute()) p = base / p;
    return (tree ? "live:" : "") + p.string();
}
}  // namespace

std::string configuredMachine(const std::filesystem::path& engineFolder) {
    return configuredMachine(engineFolder, engineSettings(engineFolder));
}

std::string configuredMachine(const std::filesystem::path& engineFolder, const std::map<std::string, std::string>& settings) {
    std::string value;
    if (const char* env = std::getenv("VNTR_MACHINE"); env != nullptr && *env != '\0') {
        value = absoluteValue(env, std::filesystem::current_path());
    } else {
        if (auto it = settings.find("machine.source"); it != settings.end()) value = it->second;
        // Someone diagnosing their own PC must see it, never the sample machine: a fixture is read
        // only when one is named.
        value = value.empty() ? "live" : absoluteValue(value, engineFolder);
    }
    checkMachine(value);
    return value;
}

void checkMachineTree(const std::string& value) {
    if (::geteuid() != 0 || value.rfind("live:", 0) != 0) return;
    const std::string path = value.substr(5);
    base::TrustVerdict trust = base::checkRootOnly(path);
    // The tree's reader resolves its links inside it: its own entries are all it reads.
    if (trust.trusted) trust = base::checkTreeWithinOwnedBy(trust.resolved, 0);
    if (!trust.trusted) throw std::runtime_error("The machine tree \"" + path + "\" cannot be used: " + trust.reason);
}

std::unique_ptr<MachineSource> configuredSource(const std::filesystem::path& engineFolder) {
    const std::string value = configuredMachine(engineFolder);
    if (value == "live") return makeLiveSource("/", libraryFolder(), false);
    // Run as root, the tree is checked entry by entry as the enumeration reads it.
    if (value.rfind("live:", 0) == 0) return makeLiveSource(value.substr(5), libraryFolder(), ::geteuid() == 0);
    return std::make_unique<FixtureSource>(value);
}

std::string engineSetting(const std::filesystem::path& engineFolder, const std::string& key) {
    return configuredValue(engineFolder, key);
}

std::map<std::string, std::string> engineSettings(const std::filesystem::path& engineFolder) {
    std::map<std::string, std::string> values;
    std::ifstream in(engineFolder / "Configuration/engine.properties");
    for (std::string line; std::getline(in, line);) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        auto eq = line.find('=');
        if (eq != std::string::npos) values[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return values;
}

std::filesystem::path libraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&libraryFolder), &info) != 0 && info.dli_fname != nullptr) {
        std::error_code ec;
        auto p = std::filesystem::canonical(info.dli_fname, ec);
        if (!ec) return p.parent_path();
    }
    return std::filesystem::current_path();
}

}  // namespace vntr::machine
