#pragma once
// Runs the built snaplaunch with a registry store fixture and collects what it says.

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace launchertest {

namespace fs = std::filesystem;

struct Outcome {
    int code = -1;  // the exit code (128 + signal when the launcher was killed)
    std::string err;
    std::string log;
};

// A store holding the snapshot key with the given values (already formatted elements).
inline std::string store(const std::string& values,
                         const std::string& key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Vantrel 5 for Windows") {
    return "<?xml version=\"1.0\"?>\n<registry version=\"1\">\n  <key path=\"" + key + "\">\n" + values +
           "  </key>\n</registry>\n";
}

inline std::string text(const std::string& name, const std::string& value) {
    return "    <string name=\"" + name + "\" value=\"" + value + "\" />\n";
}

// Runs snaplaunch with the store and log folder set by leading definitions, then `args`.
// `classPath` none leaves CLASSPATH undefined.
inline Outcome launch(const vntrtest::TempDir& work, const std::string& storeText, const std::vector<std::string>& args,
                      const std::optional<std::string>& classPath = std::nullopt) {
    vntrtest::writeFile(work / "registry.xml", storeText);
    fs::create_directories(work / "logs");
    std::vector<std::string> all = {(vntrtest::installTree() / "snaplaunch").string(),
                                    "-Dvntrinc.registry.store=" + (work / "registry.xml").string(),
                                    "-Dvntrinc.log.output=" + (work / "logs").string()};
    all.insert(all.end(), args.begin(), args.end());
    // No display: the launcher's error dialog would wait for a user.
    std::vector<std::string> unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    std::vector<std::pair<std::string, std::string>> set;
    if (classPath)
        set.emplace_back("CLASSPATH", *classPath);
    else
        unset.push_back("CLASSPATH");
    // A descriptor the launcher inherits open, as from a careless parent: not to be handed on.
    int inherited = ::open((work / "inherited.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    vntrtest::ProgramRun run = vntrtest::runProgram(all, fs::current_path(), false, true, unset, set);
    if (inherited >= 0) ::close(inherited);
    Outcome out;
    out.code = run.code;
    out.err = run.output;
    if (fs::exists(work / "logs/vantrel.log")) out.log = vntrtest::readFile(work / "logs/vantrel.log");
    return out;
}

}  // namespace launchertest
