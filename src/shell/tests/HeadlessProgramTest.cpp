// The built program's headless paths map no window system: a refused command line, a short script
// run on the sample machine and the snapshot's silent profiling run, each stopped at its exit (traced)
// to read the libraries it has mapped. And the window path without its window library: a missing
// or refused library ends the program with an error and -11.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <regex>
#include <set>

#include "PrivateRunFolder.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct TracedRun {
    int code = -1;
    std::string output;
    // The files mapped into the program when it ended.
    std::set<std::string> mapped;
};

std::set<std::string> mappedFiles(pid_t pid) {
    std::set<std::string> files;
    for (const std::string& line : vntrtest::readLines("/proc/" + std::to_string(pid) + "/maps")) {
        size_t slash = line.find('/');
        if (slash != std::string::npos) files.insert(line.substr(slash));
    }
    return files;
}

// Runs a program to its end, traced so that it stops on its way out while its memory is still
// mapped; its output and errors go to a file of the folder.
TracedRun runToExit(const std::vector<std::string>& argv, const fs::path& folder,
                    const std::vector<std::pair<std::string, std::string>>& set,
                    const std::vector<std::string>& unset) {
    const fs::path outputFile = folder / "program-output.txt";
    const pid_t pid = vntrtest::startTraced(argv, folder, outputFile, unset, set);
    TracedRun run;
    bool started = false;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, 0) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (WIFEXITED(status)) {
            run.code = WEXITSTATUS(status);
            break;
        }
        if (WIFSIGNALED(status)) {
            run.code = 128 + WTERMSIG(status);
            break;
        }
        if (!WIFSTOPPED(status)) continue;
        int signal = WSTOPSIG(status);
        if (!started && signal == SIGTRAP) {
            // Stopped after the exec: from here on, stop again at the exit, and end with the test.
            // Run as root, the program may start itself again with a cleaned environment: that
            // exec is an event, not a signal for it.
            started = true;
            ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
            signal = 0;
        } else if ((status >> 16) == PTRACE_EVENT_EXEC) {
            signal = 0;
        } else if ((status >> 16) == PTRACE_EVENT_EXIT) {
            run.mapped = mappedFiles(pid);
            signal = 0;
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
    run.output = vntrtest::readFile(outputFile);
    return run;
}

// What belongs to a window system: Qt, OpenGL and EGL, X and its protocol libraries, Wayland,
// D-Bus and glib, and our own window library.
std::vector<std::string> windowSystem(const std::set<std::string>& mapped) {
    static const std::regex pattern(
        R"(/lib(Qt|GL|EGL|OpenGL|gbm|X|xcb|xkb|wayland|dbus|glib|gobject|gio|gthread|vntrwindows)[^/]*$)");
    std::vector<std::string> found;
    for (const auto& file : mapped)
        if (std::regex_search(file, pattern)) found.push_back(file);
    return found;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

class HeadlessMaps : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the program's headless modes need administrator rights (root)";
        vntrtest::writeFile(state / "log4j.properties",
                            "log4j.rootLogger=DEBUG, logfile\n"
                            "log4j.appender.logfile=org.apache.log4j.FileAppender\n"
                            "log4j.appender.logfile.layout=org.apache.log4j.PatternLayout\n"
                            "log4j.appender.logfile.layout.ConversionPattern=%-5p %c - %m%n\n");
    }

    TracedRun run(const fs::path& program, const std::vector<std::string>& args, bool display = true) {
        std::vector<std::string> argv = {program.string(), "-Dvntrinc.log.output=" + state.path().string(),
                                         "-Dvntrinc.log4j.configuration.file=" + (state / "log4j.properties").string(),
                                         "-Dvntrinc.registry.store=" + (state / "registry.xml").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::pair<std::string, std::string>> set = {
            {"VNTR_MACHINE", (vntrtest::installTree() / "Machines/sample-machine.xml").string()},
            {"VNTR_ENGINE_DELAYS", "skip"}};
        std::vector<std::string> unset;
        // A display the program could open: the headless paths still leave it alone.
        if (display) set.emplace_back("QT_QPA_PLATFORM", "offscreen");
        else unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
        vntrtest::awaitFreeProgramLock();
        return runToExit(argv, work.path(), set, unset);
    }

    std::string log() const { return fs::exists(state / "vantrel.log") ? vntrtest::readFile(state / "vantrel.log") : ""; }

    vntrtest::TempDir state, work;
    const fs::path program = vntrtest::installTree() / "vntr5qelw32";
};

}  // namespace

// A refused command line, a script run to its end and the snapshot's silent profiling: each ends
// with its code, having mapped the engine it used but nothing of a window system.
TEST_F(HeadlessMaps, TheHeadlessPathsMapNoWindowSystem) {
    vntrtest::writeFile(work / "cpu.xml",
                        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<script description=\"cpu.xml\">\n"
                        "  <testSet>\n    <device capabilities=\"CPU\" hwLocator=\"*\"/>\n"
                        "      <test key=\"CPURegisterTest\" module=\"vntrcpu\"/>\n  </testSet>\n</script>\n");
    // The snapshot's counter at its maximum: this start profiles silently.
    const fs::path profiles = state / "profiles";
    vntrtest::writeFile(state / "registry.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<registry version=\"1\">\n"
                        "  <key path=\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Snapshot\">\n"
                        "    <string name=\"ProfilePath\" value=\"" + profiles.string() + "\" />\n"
                        "    <integer name=\"MaxRun\" value=\"3\" />\n    <integer name=\"RunCount\" value=\"3\" />\n"
                        "  </key>\n"
                        "  <key path=\"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vantrel\\Setup\">\n"
                        "    <integer name=\"OOBEComplete\" value=\"1\" />\n  </key>\n</registry>\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        // A library the run must have mapped: the maps are those of the program at its end.
        const char* engine;
        // Whether the run may have opened ICU, which only non-ASCII texts compared ignoring case need.
        bool icu;
    };
    const Case cases[] = {
        {"a refused command line", {"-s"}, 256 - 5, "libvntrsyslib.so", false},
        {"a script run", {"-s", "cpu.xml"}, 0, "libOmrelBind.so", true},
        {"the snapshot's silent run", {"-r"}, 0, "libPelgraBind.so", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TracedRun ended = run(program, c.args);
        EXPECT_EQ(ended.code, c.code) << ended.output << log();
        ASSERT_FALSE(ended.mapped.empty()) << "the program was not stopped at its exit";
        bool engine = false;
        for (const auto& file : ended.mapped) engine = engine || fs::path(file).filename() == c.engine;
        EXPECT_TRUE(engine) << joined({ended.mapped.begin(), ended.mapped.end()});
        EXPECT_EQ(joined(windowSystem(ended.mapped)), "");
        for (const auto& file : ended.mapped)
            if (!c.icu) {
                EXPECT_EQ(fs::path(file).filename().string().rfind("libicu", 0), std::string::npos) << file;
            }
    }
    EXPECT_TRUE(fs::exists(profiles / "profileBase.info")) << log();
    EXPECT_NE(vntrtest::readFile(work / "results.xml").find("CPU Register Test"), std::string::npos);
}

// A copy of the installation whose window library is missing: the desktop program says why and
// ends with -11 without loading it; the headless mode is unaffected. A library others can change
// makes the whole installation untrusted: every mode refuses it at start, before loading anything.
TEST_F(HeadlessMaps, AMissingOrRefusedWindowLibraryEndsTheDesktopWithAnError) {
    vntrtest::TempDir copy;
    for (const auto& e : fs::directory_iterator(vntrtest::installTree())) {
        const std::string name = e.path().filename().string();
        if (name == "vntr5qelw32" || name.find(".so") != std::string::npos)
            fs::copy_file(e.path(), copy / name);
        else if (name == "Configuration" || name == "Resources")
            fs::copy(e.path(), copy / name, fs::copy_options::recursive);
    }
    ASSERT_TRUE(fs::exists(copy / "libvntrwindows.so"));
    const std::string library = (copy / "libvntrwindows.so").string();
    const struct {
        const char* name;
        std::function<void()> spoil;
        std::string desktopSays;
        int headlessCode;
    } cases[] = {
        {"missing", [&] { fs::remove(copy / "libvntrwindows.so"); },
         "The desktop interface cannot be started: the window library " + library + " cannot be loaded: ", 256 - 5},
        {"group-writable", [&] { ::chmod((copy / "libvntrwindows.so").c_str(), 0664); },
         "The installation folder \"" + copy.path().string() + "\" cannot be used: \"" + library +
             "\" is writable by group or others",
         256 - 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!fs::exists(copy / "libvntrwindows.so"))
            fs::copy_file(vntrtest::installTree() / "libvntrwindows.so", copy / "libvntrwindows.so");
        ::chmod((copy / "libvntrwindows.so").c_str(), 0755);
        c.spoil();
        // Without a display: a program that went on without its library would end at once too.
        TracedRun ended = run(copy / "vntr5qelw32", {}, false);
        EXPECT_EQ(ended.code, 256 - 11) << ended.output;
        EXPECT_NE(ended.output.find(c.desktopSays), std::string::npos) << ended.output;
        EXPECT_EQ(joined(windowSystem(ended.mapped)), "");

        TracedRun headless = run(copy / "vntr5qelw32", {"-s"});
        EXPECT_EQ(headless.code, c.headlessCode) << headless.output;
    }
}

namespace {

// Every file below a folder named `name`.
std::vector<fs::path> filesNamed(const fs::path& folder, const std::string& name) {
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().filename() == name) found.push_back(e.path());
    return found;
}

}  // namespace

// The switches for tests steer the build's tree run as root, and not an installation: `cmake
// --install` leaves the build's marker out, and the installed program, run as root with every
// switch set, ignores each. The state folder's switch is seen at work: the registry store in it
// names the installation folder the run takes. Each run ends at its single-instance check, as
// this process's own lock folder is made one others can write.
TEST_F(HeadlessMaps, AnInstallationIgnoresTheSwitchesForTests) {
    if (!vntrtest::inPrivateMountNamespace()) GTEST_SKIP() << "no /run/vantrel of this process's own";
    vntrtest::TempDir prefix;
    const fs::path installed = prefix / "vantrel";
    auto install = vntrtest::runProgram({VNTR_CMAKE_COMMAND, "--install", VNTR_BINARY_DIR, "--prefix", installed.string()},
                                        prefix.path(), true, true);
    ASSERT_EQ(install.code, 0) << install.output;
    EXPECT_EQ(filesNamed(installed, "vntr-test-build").size(), 0u) << "the build's marker was installed";
    EXPECT_EQ(filesNamed(vntrtest::installTree(), "vntr-test-build").size(), 1u) << "the build's tree has no marker";

    // The switches' state folder: its registry store names an installation folder of its own.
    vntrtest::TempDir switched;
    const fs::path named = switched / "named-home";
    fs::create_directories(named);
    vntrtest::writeFile(switched / "registry.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<registry version=\"1\">\n"
                        "  <key path=\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Vantrel 5 for Linux\">\n"
                        "    <string name=\"InstallPath\" value=\"" + named.string() + "\" />\n"
                        "  </key>\n</registry>\n");
    vntrtest::writeFile(work / "cpu.xml", "<script/>\n");
    fs::permissions("/run/vantrel", fs::perms::all);
    const std::vector<std::pair<std::string, std::string>> set = {
        {"VNTR_STATE_FOLDER", switched.path().string()}, {"VNTR_ENGINE_DELAYS", "skip"}};
    for (const bool build : {true, false}) {
        SCOPED_TRACE(build ? "the build's tree" : "the installation");
        fs::remove(state / "vantrel.log");
        const fs::path tree = build ? vntrtest::installTree() : installed;
        TracedRun ended = runToExit({(tree / "vntr5qelw32").string(), "-Dvntrinc.log.output=" + state.path().string(),
                                     "-Dvntrinc.log4j.configuration.file=" + (state / "log4j.properties").string(),
                                     "-s", "cpu.xml"},
                                    work.path(), set, {});
        EXPECT_EQ(ended.code, 254) << ended.output << log();
        for (const auto& [name, value] : set) {
            const std::string honoured = "The switch for tests " + name + "=\"" + value + "\" is honoured: ";
            const std::string ignored = "The switch for tests " + name + " is ignored: run as root, only a build's tree honours it.";
            EXPECT_EQ(log().find(build ? honoured : ignored) != std::string::npos, true) << log();
            EXPECT_EQ(log().find(build ? ignored : honoured), std::string::npos) << log();
        }
        EXPECT_EQ(log().find("Setting Vantrel home and user home path to: " + named.string()) != std::string::npos, build)
            << log();
    }
    fs::permissions("/run/vantrel", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
}

// The log's line for a switch whose value is refused says so, why, and what is used instead, the
// value quoted as the log quotes outside text: one holding a line break adds no line of its own.
TEST_F(HeadlessMaps, TheLogSaysWhatIsDoneWithASwitchsValue) {
    const std::string forged = "INFO  forged - The switch for tests VNTR_ENGINE_DELAYS=\"skip\" is honoured.";
    const std::vector<std::pair<std::string, std::string>> set = {
        {"VNTR_STATE_FOLDER", "state"}, {"VNTR_ENGINE_DELAYS", "skip\n" + forged}, {"VNTR_DISPLAY_SECONDS", "601"}};
    const std::string lines[] = {
        "The switch for tests VNTR_STATE_FOLDER=\"state\" is refused: it is not an absolute path; the default "
        "state folder is used.",
        "The switch for tests VNTR_ENGINE_DELAYS=\"skip\\n" + forged +
            "\" is refused: only \"skip\" has an effect; the behaviours run at their own pace.",
        "The switch for tests VNTR_DISPLAY_SECONDS=\"601\" is refused: it is not a whole number of seconds from 1 "
        "to 600; the display's opening keeps the program's own bound.",
    };
    vntrtest::awaitFreeProgramLock();
    // A refused command line: the switches are read and said before it.
    TracedRun ended = runToExit({program.string(), "-Dvntrinc.log.output=" + state.path().string(),
                                 "-Dvntrinc.log4j.configuration.file=" + (state / "log4j.properties").string(),
                                 "-Dvntrinc.registry.store=" + (state / "registry.xml").string(), "-s"},
                                work.path(), set, {});
    EXPECT_EQ(ended.code, 256 - 5) << ended.output << log();
    const std::vector<std::string> logged = vntrtest::readLines(state / "vantrel.log");
    for (const std::string& line : logged) EXPECT_NE(line.rfind("INFO  forged", 0), 0u) << "a forged line: " << line;
    for (const std::string& line : lines) {
        const auto at = std::find_if(logged.begin(), logged.end(),
                                     [&](const std::string& l) { return l.find(line) != std::string::npos; });
        ASSERT_NE(at, logged.end()) << line << "\n" << log();
        EXPECT_EQ(at->rfind("WARN", 0), 0u) << *at;
    }
}
