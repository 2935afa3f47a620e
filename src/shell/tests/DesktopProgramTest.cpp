// The built desktop program on the sample machine, each case on an X server of its own: exit
// through the Exit link, the motherboard test to its results, a second copy, a user without
// administrator rights, no display or one that cannot be opened; and the processor's and memory's
// tests on the machine the test runs on. Keys are pressed with xdotool, each where the program's log
// says the focus is.

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <regex>
#include <set>

#include "DesktopProgramFixture.h"
#include "UnopenableDisplays.h"
#include "UserSpies.h"

namespace vntrdesktoptest {

TEST_F(DesktopProgram, ExitThenYesEndsWithZeroAndLeavesOnlyThePreparedScripts) {
    REQUIRE_ROOT();
    XServer x;
    ASSERT_FALSE(x.display.empty());
    Child desktop(program(), work, environment(x));
    // The window, then the end of the first enumeration (its progress shell gone).
    ASSERT_TRUE(waitForEnumeration(x, desktop.pid)) << log();
    // Nothing in the page has the focus yet: Tab goes down the navigation links to Exit.
    ASSERT_TRUE(exitByKeyboard(x, desktop, "Tab"));
    std::set<std::string> scripts;
    for (const auto& e : fs::directory_iterator(vntrtest::installTree() / "scripts")) scripts.insert(e.path().filename());
    EXPECT_EQ(scripts, (std::set<std::string>{"motherboard.xml", "system.xml", "test.xml"}));
}

// The main road by keyboard from the installation tree: the Motherboard test link, Yes, Return to
// each box, until the run has led to the results; then Exit and Yes end the program, its scripts
// gone and its lock released. The log is the run's.
void DesktopProgram::motherboardTestByKeyboard(const fs::path& tree, const std::string& bothPassesLine) {
    XServer x;
    ASSERT_FALSE(x.display.empty());
    Child desktop(program({}, tree), work, environment(x, tree));
    ASSERT_TRUE(waitForEnumeration(x, desktop.pid)) << log();
    ASSERT_TRUE(choose(x, desktop.pid, "Tab", "link \"the motherboard tests\""));
    ASSERT_TRUE(waitForPage("confirm", 0)) << log();
    const auto until = [&](const std::string& line) {
        return waitFor(
            [&] {
                if (log().find(line) != std::string::npos) return true;
                // A question of a test: its first button, by a Return to the question's own window.
                for (const auto& window : windowsOf(x, desktop.pid))
                    if (xrun(x, {"/usr/bin/xprop", "-id", window, "_NET_WM_WINDOW_TYPE"}).find("_NET_WM_WINDOW_TYPE_DIALOG") !=
                        std::string::npos)
                        returnTo(x, window);
                return false;
            },
            std::chrono::milliseconds::max(), 200ms);
    };
    ASSERT_TRUE(choose(x, desktop.pid, "Tab", "button \"Yes\""));
    ASSERT_TRUE(until("About to redirect to results to due completion of tests")) << log();
    EXPECT_EQ(log().find("Runtime Exception occured during the PercentChangeEvent"), std::string::npos);
    // Both passes ran: a line each of the script's seven runs logs once (see the callers).
    size_t passLines = 0;
    for (size_t at = log().find(bothPassesLine); at != std::string::npos; at = log().find(bothPassesLine, at + 1))
        ++passLines;
    EXPECT_EQ(passLines, 7u) << bothPassesLine << "\n" << log();
    // The results page has the focus in its page view: back from it is the Exit link.
    ASSERT_TRUE(waitForPage("result", 0)) << log();
    ASSERT_TRUE(waitForWindows(x, desktop.pid, 1)) << log();
    ASSERT_TRUE(exitByKeyboard(x, desktop, "shift+Tab"));
    std::set<std::string> scripts;
    for (const auto& e : fs::directory_iterator(tree / "scripts")) scripts.insert(e.path().filename());
    EXPECT_EQ(scripts, (std::set<std::string>{"motherboard.xml", "system.xml", "test.xml"}));
    const int lock = ::open("/run/vantrel/VNTR_QEL.lock", O_RDWR | O_CLOEXEC);
    if (lock >= 0) {
        EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0) << "the lock is still held";
        ::close(lock);
    }
}

TEST_F(DesktopProgram, TheMotherboardTestRunsByKeyboardToItsEnd) {
    REQUIRE_ROOT();
    // The advanced rows show each pass's own percentage: each run restarts once.
    motherboardTestByKeyboard(vntrtest::installTree(), " -*Current Percent*-: 0%");
}

// The same road on the standard running page: a copy of the installation whose config.xml says so
// (config.xml would replace a -D of the same name).
TEST_F(DesktopProgram, TheMotherboardTestRunsByKeyboardToItsEndOnTheStandardPage) {
    REQUIRE_ROOT();
    // Not below the work folder, which others may write: run as root, the program refuses that.
    vntrtest::TempDir trees;
    const fs::path tree = trees / "installation";
    fs::copy(vntrtest::installTree(), tree, fs::copy_options::recursive);
    const fs::path config = tree / "Configuration/config.xml";
    std::string xml = vntrtest::readFile(config);
    const std::string advanced = "<Argument name=\"adv.test.running.page\" value=\"true\"/>";
    ASSERT_NE(xml.find(advanced), std::string::npos) << xml;
    xml.replace(xml.find(advanced), advanced.size(), "<Argument name=\"adv.test.running.page\" value=\"false\"/>");
    vntrtest::writeFile(config, xml);
    // The standard rows show the progress over both passes: each run reaches 100 % once, at the
    // end of its second pass.
    motherboardTestByKeyboard(tree, " -*Current Percent*-: 100%");
    // The rows were the standard page's: its monitors log under its own logger.
    EXPECT_NE(log().find("pages.testrun.TestRunningPage"), std::string::npos) << log();
    EXPECT_EQ(log().find("pages.testrun.AdvTestRunningPage"), std::string::npos);
}

// The machine the test runs on (VNTR_MACHINE=live): from the System page, the memory's and the
// processor's tests run to PASS. Which device a picture opens is told by the confirmation page's
// log lines, so the number of processors and the order of the page do not matter: the scan visits
// the devices' pictures in order and answers No to any other device.
TEST_F(DesktopProgram, TheProcessorAndMemoryTestsPassOnTheLiveMachine) {
    REQUIRE_ROOT();
    XServer x;
    ASSERT_FALSE(x.display.empty());
    auto env = environmentOn(x, "live");
    Child desktop(program(), work, env);
    ASSERT_TRUE(waitForEnumeration(x, desktop.pid)) << log();
    const auto count = [&](const std::string& line) {
        const std::string text = log();
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    };
    const auto waitForMore = [&](const std::string& line, size_t before) {
        return waitFor([&] { return count(line) > before; }, std::chrono::milliseconds::max(), 200ms);
    };
    const std::string opened = "TestScript - Adding Test: ";
    const std::string redirect = "About to redirect to results to due completion of tests";
    ASSERT_TRUE(choose(x, desktop.pid, "Tab", "link \"System\""));
    ASSERT_TRUE(waitForPage("systemPage", 0)) << log();
    struct Wanted {
        const char* module;
        size_t tests;
        bool done = false;
    };
    Wanted wanted[] = {{"Module: vntrmemory, ", 1}, {"Module: vntrcpu, ", 2}};
    for (int device = 0; device < 8 && !(wanted[0].done && wanted[1].done); ++device) {
        const size_t before = count(opened);
        const size_t confirmations = shown("confirm"), systemPages = shown("systemPage");
        // The page view has the focus: on to the device's picture.
        ASSERT_TRUE(choosePicture(x, desktop.pid, device + 1));
        ASSERT_TRUE(waitForMore(opened, before)) << "device " << device << " opened no confirmation\n" << log();
        ASSERT_TRUE(waitForPage("confirm", confirmations)) << log();
        const std::string text = log();
        const std::string added = text.substr(text.rfind(opened));
        Wanted* run = nullptr;
        if (added.find("Writes and reads back bit patterns") != std::string::npos) run = &wanted[0];
        if (added.find("Checks integer arithmetic") != std::string::npos ||
            added.find("Checks the floating-point unit") != std::string::npos)
            run = &wanted[1];
        if (!run || run->done) {
            ASSERT_TRUE(choose(x, desktop.pid, "Tab", "button \"No\""));  // back to the System page
            ASSERT_TRUE(waitForPage("systemPage", systemPages)) << log();
            continue;
        }
        const size_t finishedBefore = count("[Test Finished Event] " + std::string(run->module));
        const size_t redirectsBefore = count(redirect), results = shown("result");
        ASSERT_TRUE(choose(x, desktop.pid, "Tab", "button \"Yes\""));
        ASSERT_TRUE(waitForMore(redirect, redirectsBefore)) << log();
        const std::string after = log();
        size_t passed = 0, finished = 0;
        for (size_t at = after.find("[Test Finished Event] " + std::string(run->module)); at != std::string::npos;
             at = after.find("[Test Finished Event] " + std::string(run->module), at + 1)) {
            if (++finished <= finishedBefore) continue;
            const std::string line = after.substr(at, after.find('\n', at) - at);
            EXPECT_TRUE(line.ends_with("Test Result: PASS")) << line;
            passed += line.ends_with("Test Result: PASS");
        }
        EXPECT_EQ(passed, run->tests) << run->module;
        run->done = true;
        // The results page has the focus in its page view: back from it to the System link.
        ASSERT_TRUE(waitForPage("result", results)) << log();
        ASSERT_TRUE(choose(x, desktop.pid, "shift+Tab", "link \"System\""));
        ASSERT_TRUE(waitForPage("systemPage", systemPages)) << log();
    }
    EXPECT_TRUE(wanted[0].done) << "the memory's test did not run\n" << log();
    EXPECT_TRUE(wanted[1].done) << "the processor's tests did not run\n" << log();
    // Exit and Yes from the System page: the panel's last link, back from the page view.
    ASSERT_TRUE(exitByKeyboard(x, desktop, "shift+Tab"));
}

TEST_F(DesktopProgram, ASecondCopySaysSoAndEndsWith254WhileTheFirstRunsOn) {
    REQUIRE_ROOT();
    XServer x;
    ASSERT_FALSE(x.display.empty());
    Child first(program(), work, environment(x));
    ASSERT_TRUE(waitForEnumeration(x, first.pid)) << log();
    fs::create_directories(work / "second");
    Child second(program(work / "second"), work / "second", environment(x));
    ASSERT_TRUE(waitForWindows(x, second.pid, 1)) << "no dialog of the second copy";
    ASSERT_TRUE(pressOn(x, second.pid, "Return", theBox(), work / "second"));
    EXPECT_EQ(second.wait(left()), std::optional<int>(254));
    // Its one window was the dialog: it never got as far as a main window.
    EXPECT_EQ(vntrtest::readFile(work / "second/vantrel.log").find("The main window is shown."), std::string::npos);
    EXPECT_NE(log().find("The main window is shown."), std::string::npos);
    EXPECT_TRUE(first.running());
}

// A lock folder others can write is no second copy: the dialog (and standard error) names the folder
// and why, and the copy ends as a refused one. Root's lock folder is changed only in this process's
// own /run/vantrel. With the program stopped there, after its QApplication: a plugin in the folders
// that QT_PLUGIN_PATH and QT_QPA_PLATFORM_PLUGIN_PATH name is never opened, and the log names what
// went, a variable whose name holds a line of its own only counted.
TEST_F(DesktopProgram, AnUnusableLockFolderIsNamedAndNoPluginComesFromTheEnvironment) {
    REQUIRE_ROOT();
    if (!vntrtest::inPrivateMountNamespace()) GTEST_SKIP() << "no /run/vantrel of this process's own";
    XServer x;
    ASSERT_FALSE(x.display.empty());
    const fs::path plugins = work / "plugins", spy = plugins / "platforms" / fs::path(VNTR_SPY_PLUGIN).filename();
    fs::create_directories(spy.parent_path());
    fs::copy_file(VNTR_SPY_PLUGIN, spy);
    const std::string forged = "2030-01-01 00:00:00,000 ERROR [main] com.vntrinc.qel - A line of the user's";
    auto env = environment(x);
    env.insert(env.end(), {{"QT_PLUGIN_PATH", plugins.string()},
                           {"QT_QPA_PLATFORM_PLUGIN_PATH", spy.parent_path().string()},
                           {"QT_QPA_PLATFORM", "xcb"},
                           {"QT_STYLE_OVERRIDE", "spy"},
                           {"A_USERS_OWN\n" + forged, "x"}});
    fs::permissions("/run/vantrel", fs::perms::all);
    const fs::path output = work / "output.txt";
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    {
        Child desktop(program(), work, env, out);
        ::close(out);
        const bool dialog = waitForWindows(x, desktop.pid, 1);
        ::chmod("/run/vantrel", 0755);
        ASSERT_TRUE(dialog) << "no dialog: " << vntrtest::readFile(output) << log();
        ASSERT_TRUE(pressOn(x, desktop.pid, "Return", theBox()));
        EXPECT_EQ(desktop.wait(left()), std::optional<int>(254));
    }
    EXPECT_NE(vntrtest::readFile(output).find("Vantrel Diagnostics cannot check whether it is already running, so it "
                                              "does not start: the lock folder \"/run/vantrel\" cannot be used (users "
                                              "other than root can write it)."),
              std::string::npos)
        << vntrtest::readFile(output);
    EXPECT_EQ(log().find("Allowing UI to open"), std::string::npos) << log();
    EXPECT_EQ(log().find("The main window is shown."), std::string::npos);

    EXPECT_FALSE(fs::exists(spy.string() + ".loaded")) << "the plugin the environment named was opened";
    const std::string text = log(), head = "Removed from the environment before the window library loads: ";
    const size_t at = text.find(head);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string removed = text.substr(at, text.find('\n', at) - at);
    for (const char* name : {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_STYLE_OVERRIDE"})
        EXPECT_NE(removed.find(std::string(" ") + name + ","), std::string::npos) << name << " not in: " << removed;
    EXPECT_TRUE(std::regex_search(removed, std::regex(", and [1-9][0-9]* more$"))) << removed;
    EXPECT_EQ(text.find(forged), std::string::npos) << text;
}

// A user's environment aimed at root as a window comes up: in the desktop, and in the snapshot's
// window (the baseline profiled by the first start, the window shown by the next). The bus and
// accessibility bus scripts never run, nothing of the user's configuration, home, zone file or cache
// is read or written through, and nothing says what the user's fonts.conf or qtlogging.ini would
// make it say.
TEST_F(DesktopProgram, AUsersEnvironmentReachesNothingAsTheWindowsComeUp) {
    REQUIRE_ROOT();
    XServer x;
    ASSERT_FALSE(x.display.empty());
    vntrtest::UserSpies spies(work);
    auto env = environment(x);
    env.insert(env.end(), spies.environment().begin(), spies.environment().end());
    const fs::path output = work / "output.txt";
    {
        SCOPED_TRACE("the desktop");
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(out, 0);
        Child desktop(program(), work, env, out);
        ::close(out);
        ASSERT_TRUE(waitForEnumeration(x, desktop.pid)) << vntrtest::readFile(output) << log();
        EXPECT_EQ(spies.reached(), "");
    }
    EXPECT_FALSE(vntrtest::UserSpies::saysWhatASpyMakesItSay(vntrtest::readFile(output))) << vntrtest::readFile(output);

    SCOPED_TRACE("the snapshot's window");
    vntrtest::TempDir snapshotState;  // root's alone, as the store's folder must be
    const fs::path store = snapshotState / "snapshot.xml", profiles = snapshotState / "profiles";
    vntrtest::writeFile(store, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<registry version=\"1\">\n"
                               "  <key path=\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Snapshot\">\n"
                               "    <string name=\"ProfilePath\" value=\"" + profiles.string() + "\" />\n"
                               "    <integer name=\"RunCount\" value=\"3\" />\n    <integer name=\"MaxRun\" value=\"3\" />\n  </key>\n"
                               "  <key path=\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Setup\">\n"
                               "    <integer name=\"OOBEComplete\" value=\"1\" />\n  </key>\n</registry>\n");
    std::vector<std::string> snapshot = program();
    snapshot[1] = "-Dvntrinc.registry.store=" + store.string();
    snapshot.push_back("-r");
    vntrtest::awaitFreeProgramLock();
    {
        Child baseline(snapshot, work, environment(x));
        ASSERT_EQ(baseline.wait(left()), std::optional<int>(0)) << log();
    }
    ASSERT_TRUE(fs::exists(profiles / "profileBase.info")) << log();
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    Child window(snapshot, work, env, out);
    ::close(out);
    ASSERT_TRUE(waitForWindows(x, window.pid, 1)) << vntrtest::readFile(output) << log();
    EXPECT_EQ(spies.reached(), "");
    EXPECT_FALSE(vntrtest::UserSpies::saysWhatASpyMakesItSay(vntrtest::readFile(output))) << vntrtest::readFile(output);
}

TEST_F(DesktopProgram, AUserWithoutAdministratorRightsIsToldSoAndEndsWith255) {
    REQUIRE_ROOT();
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv missing";
    XServer x(true);
    ASSERT_FALSE(x.display.empty());
    std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    for (const auto& a : program()) argv.push_back(a);
    Child desktop(argv, work, environment(x));
    ASSERT_TRUE(waitForWindows(x, desktop.pid, 1)) << "no dialog";
    ASSERT_TRUE(pressOn(x, desktop.pid, "Return", theBox()));
    EXPECT_EQ(desktop.wait(left()), std::optional<int>(255));
}

TEST_F(DesktopProgram, WithoutADisplayItEndsWith245AndSaysWhy) {
    auto run = vntrtest::runProgram(program(), work, true, true, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
                                    {{"VNTR_ENGINE_DELAYS", "skip"}});
    EXPECT_EQ(run.code, 245);
    EXPECT_NE(run.output.find("No display to open"), std::string::npos) << run.output;
}

// A display that is named but cannot be opened ends the same way, with one line naming it, never in
// Qt's abort (134) nor in a wait without end (a display that never answers, an authority file that
// is a FIFO or endless).
TEST_F(DesktopProgram, ADisplayThatCannotBeOpenedEndsWith245AndNamesIt) {
    vntrtest::UnopenableDisplays displays(work);
    for (const vntrtest::UnopenableDisplay& display : displays.all()) {
        SCOPED_TRACE(display.shape);
        auto set = display.environment;
        set.emplace_back("VNTR_ENGINE_DELAYS", "skip");
        const auto limit = std::min<std::chrono::seconds>(60s, std::chrono::duration_cast<std::chrono::seconds>(left()));
        auto run = vntrtest::runProgramWithin(limit, program(), work, true, true,
                                              vntrtest::UnopenableDisplays::displayVariables(), set);
        EXPECT_EQ(run.code, 245) << run.output;
        const std::string line = "No display to open: " + display.named + " cannot be opened";
        EXPECT_EQ(run.output.rfind(line, 0), 0u) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    }
}

}  // namespace vntrdesktoptest
