#pragma once
// Runs the built snaplaunch with a registry store fixture and collects what it says.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace launchertest {

namespace fs = std::filesystem;

struct Outcome {
    int code = -1;  // the exit code, or -1 when the launcher did not end normally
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
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string errFile = (work / "stderr.txt").string();
    pid_t pid = ::fork();
    if (pid == 0) {
        // No display: the launcher's error dialog would wait for a user.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(name);
        if (classPath)
            ::setenv("CLASSPATH", classPath->c_str(), 1);
        else
            ::unsetenv("CLASSPATH");
        int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        // A descriptor the launcher inherits open, as from a careless parent: not to be handed on.
        ::open((work / "inherited.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    Outcome out;
    out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    out.err = vntrtest::readFile(errFile);
    if (fs::exists(work / "logs/vantrel.log")) out.log = vntrtest::readFile(work / "logs/vantrel.log");
    return out;
}

}  // namespace launchertest
