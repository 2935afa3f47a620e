#include "MachineSource.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>

#include "FixtureReader.h"
#include "base/TestSwitches.h"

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

std::unique_ptr<MachineSource> sourceFor(const std::string& value, const std::filesystem::path& base) {
    if (value == "live") return makeLiveSource("/", libraryFolder());
    if (value.rfind("live:", 0) == 0) {
        std::filesystem::path root(value.substr(5));
        return makeLiveSource(root.is_absolute() ? root : base / root, libraryFolder());
    }
    std::filesystem::path p(value);
    return std::make_unique<FixtureSource>(p.is_absolute() ? p : base / p);
}
}  // namespace

std::unique_ptr<MachineSource> configuredSource(const std::filesystem::path& engineFolder) {
    if (const char* env = vntr::base::testSwitch("VNTR_MACHINE"); env != nullptr && *env != '\0')
        return sourceFor(env, std::filesystem::current_path());
    std::string value = configuredValue(engineFolder, "machine.source");
    // Someone diagnosing their own PC must see it, never the sample machine: a fixture is read
    // only when one is named.
    if (value.empty()) value = "live";
    return sourceFor(value, engineFolder);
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
