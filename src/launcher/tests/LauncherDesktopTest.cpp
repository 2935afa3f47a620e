// The built snaplaunch on a display (Xvfb): an installation it cannot find or start ends in its
// error dialog, captioned "Error", whose text is read back as the selection a triple click on it
// makes; closing the dialog ends the launcher with its code and its line on standard error. Run as
// root, the dialog comes up without anything of a user's environment.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "LauncherRun.h"
#include "UnopenableDisplays.h"
#include "UserSpies.h"

using namespace launchertest;
using namespace std::chrono_literals;

namespace {

// A program started in the background with standard error into a file, killed when still running
// at the end.
class Started {
public:
    Started(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
            const fs::path& errors) {
        pid = ::fork();
        if (pid != 0) return;
        ::setpgid(0, 0);
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "CLASSPATH"}) ::unsetenv(name);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (err < 0 || null < 0) ::_exit(126);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ~Started() {
        if (pid > 0 && !code) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The exit code once it has ended within `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!code) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > end) break;
            std::this_thread::sleep_for(50ms);
        }
        return code;
    }
    pid_t pid = -1;

private:
    std::optional<int> code;
};

// Xvfb on the first free display. It never resets: a server resets when its last client leaves, and
// the launcher connecting just then (while a look for its dialog ends) is refused.
class Display {
public:
    Display() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        server.emplace(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                                "1024x768x24", "-nolisten", "tcp", "-noreset"},
                       std::vector<std::pair<std::string, std::string>>{}, "/dev/null");
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) name = ":" + number;
    }
    std::string name;

private:
    std::optional<Started> server;
};

// A tool's standard output on the display.
std::string onDisplay(const Display& display, const std::vector<std::string>& argv) {
    return vntrtest::runProgram(argv, fs::temp_directory_path(), true, false, {}, {{"DISPLAY", display.name}}).output;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::size_t at = 0;
    for (std::size_t eol; (eol = text.find('\n', at)) != std::string::npos; at = eol + 1) all.push_back(text.substr(at, eol - at));
    return all;
}

// The first visible window whose name is `name` (the box's caption), waited for.
std::string awaitWindow(const Display& display, const std::string& name, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        std::string found = onDisplay(display, {"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"});
        if (const std::size_t eol = found.find('\n'); eol != std::string::npos && eol > 0) return found.substr(0, eol);
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

}  // namespace

TEST(LauncherDesktop, AnInstallationItCannotUseEndsInTheErrorDialog) {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xclip"})
        if (!fs::exists(tool)) GTEST_SKIP() << tool << " missing";
    Display display;
    ASSERT_FALSE(display.name.empty());
    vntrtest::TempDir work;
    const fs::path empty = work / "empty";
    fs::create_directories(empty);
    const struct {
        const char* name;
        std::string storeText;
        int code;
        std::string says;
    } rows[] = {
        {"no installation", store(text("installPath", empty.string())), 1,
         "Unable to get the Vantrel Snapshot Installation Directory"},
        {"an installation without vntr5j", store(text("profilerPath", empty.string())), 2, "holds no vntr5j"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        vntrtest::writeFile(work / "registry.xml", row.storeText);
        fs::create_directories(work / "logs");
        Started launcher({(vntrtest::installTree() / "snaplaunch").string(),
                          "-Dvntrinc.registry.store=" + (work / "registry.xml").string(),
                          "-Dvntrinc.log.output=" + (work / "logs").string(), "-r"},
                         {{"DISPLAY", display.name}}, work / "errors.txt");
        const std::string window = awaitWindow(display, "Error", 60s);
        ASSERT_FALSE(window.empty()) << vntrtest::readFile(work / "errors.txt");
        // The launcher waits for the dialog.
        EXPECT_FALSE(launcher.wait(0ms));
        // A triple click on the first line of the box's text selects it, and the selection is
        // read back from the display.
        std::string width;
        for (const std::string& line : lines(onDisplay(display, {"/usr/bin/xdotool", "getwindowgeometry", "--shell", window})))
            if (line.rfind("WIDTH=", 0) == 0) width = line.substr(6);
        ASSERT_FALSE(width.empty());
        std::string selected;
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (selected.find(row.says) == std::string::npos && std::chrono::steady_clock::now() < end) {
            onDisplay(display, {"/usr/bin/xdotool", "mousemove", "--window", window, std::to_string(std::stoi(width) / 2), "18",
                                "click", "--repeat", "3", "1"});
            selected = onDisplay(display, {"/usr/bin/xclip", "-selection", "primary", "-o"});
            if (selected.find(row.says) == std::string::npos) std::this_thread::sleep_for(100ms);
        }
        EXPECT_NE(selected.find(row.says), std::string::npos) << selected;
        onDisplay(display, {"/usr/bin/xdotool", "windowfocus", "--sync", window});
        onDisplay(display, {"/usr/bin/xdotool", "key", "Return"});
        EXPECT_EQ(launcher.wait(60s), std::optional<int>(row.code));
        const std::string errors = vntrtest::readFile(work / "errors.txt");
        EXPECT_NE(errors.find(row.says), std::string::npos) << errors;
    }
}

// A display that is named but cannot be opened shows no dialog and changes nothing the launcher
// says: standard error holds what it holds without a display, the code is the launcher's own, and
// the log names the display. The dialog's child never ends in Qt's abort, and ends by itself when
// the display never answers or its authority file is a FIFO or endless.
TEST(LauncherDesktop, ADisplayThatCannotBeOpenedLeavesTheLineAndTheCode) {
    vntrtest::TempDir work;
    vntrtest::UnopenableDisplays displays(work.path());
    vntrtest::writeFile(work / "registry.xml", store(text("installPath", work.path().string())));
    const auto start = [&](const std::vector<std::pair<std::string, std::string>>& env) {
        fs::remove_all(work / "logs");
        fs::create_directories(work / "logs");
        Started launcher({(vntrtest::installTree() / "snaplaunch").string(),
                          "-Dvntrinc.registry.store=" + (work / "registry.xml").string(),
                          "-Dvntrinc.log.output=" + (work / "logs").string(), "-r"},
                         env, work / "errors.txt");
        EXPECT_EQ(launcher.wait(60s), std::optional<int>(1)) << "the launcher did not end with its code within 60 s";
        return vntrtest::readFile(work / "errors.txt");
    };
    const std::string withoutDisplay = start({});
    ASSERT_NE(withoutDisplay.find("Unable to get the Vantrel Snapshot Installation Directory"), std::string::npos);
    for (const vntrtest::UnopenableDisplay& display : displays.all()) {
        SCOPED_TRACE(display.shape);
        EXPECT_EQ(start(display.environment), withoutDisplay);
        const std::string log = vntrtest::readFile(work / "logs/vantrel.log");
        EXPECT_NE(log.find("The error dialog cannot be shown: " + display.named + " cannot be opened"), std::string::npos) << log;
    }
}

// Run as root, the launcher keeps only what root keeps before its dialog's window library loads: a
// user's bus scripts never run, nothing of the user's configuration, home, zone file or cache is
// read or written through, and no Qt plugin comes from where the user's variables point.
TEST(LauncherDesktop, AUsersEnvironmentReachesNothingOfTheErrorDialog) {
    if (::geteuid() != 0) GTEST_SKIP() << "root's environment";
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"})
        if (!fs::exists(tool)) GTEST_SKIP() << tool << " missing";
    Display display;
    ASSERT_FALSE(display.name.empty());
    vntrtest::TempDir work;
    vntrtest::UserSpies spies(work.path());
    const fs::path plugins = work / "plugins", spy = plugins / "platforms" / fs::path(VNTR_SPY_PLUGIN).filename();
    fs::create_directories(spy.parent_path());
    fs::copy_file(VNTR_SPY_PLUGIN, spy);
    auto env = spies.environment();
    env.insert(env.end(), {{"DISPLAY", display.name},
                           {"QT_PLUGIN_PATH", plugins.string()},
                           {"QT_QPA_PLATFORM_PLUGIN_PATH", spy.parent_path().string()},
                           {"QT_STYLE_OVERRIDE", "spy"}});
    vntrtest::writeFile(work / "registry.xml", store(text("installPath", work.path().string())));
    fs::create_directories(work / "logs");
    {
        Started launcher({(vntrtest::installTree() / "snaplaunch").string(),
                          "-Dvntrinc.registry.store=" + (work / "registry.xml").string(),
                          "-Dvntrinc.log.output=" + (work / "logs").string(), "-r"},
                         env, work / "errors.txt");
        const std::string window = awaitWindow(display, "Error", 60s);
        ASSERT_FALSE(window.empty()) << vntrtest::readFile(work / "errors.txt");
        EXPECT_EQ(spies.reached(), "");
        onDisplay(display, {"/usr/bin/xdotool", "windowfocus", "--sync", window});
        onDisplay(display, {"/usr/bin/xdotool", "key", "Return"});
        EXPECT_EQ(launcher.wait(60s), std::optional<int>(1));
    }
    EXPECT_EQ(spies.reached(), "");
    EXPECT_FALSE(fs::exists(spy.string() + ".loaded")) << "the plugin the environment named was opened";
    const std::string errors = vntrtest::readFile(work / "errors.txt");
    EXPECT_FALSE(vntrtest::UserSpies::saysWhatASpyMakesItSay(errors)) << errors;
}
