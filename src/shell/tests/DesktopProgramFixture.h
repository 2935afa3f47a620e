// What the desktop program's whole-program tests share: the program's run as a child process, an X
// server of each case's own, and the fixture that starts the program there and presses its keys with
// xdotool where the program's log says the focus is.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PrivateRunFolder.h"
#include "TestFiles.h"

namespace vntrdesktoptest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#define REQUIRE_ROOT() \
    if (::geteuid() != 0) GTEST_SKIP() << "the desktop program needs administrator rights (root)"

using vntrtest::Child;

// The test's X server, where a key is as many presses as the test makes.
class XServer : public vntrtest::Xvfb {
public:
    explicit XServer(bool openToAll = false) : Xvfb(openToAll) { keysDoNotRepeat(); }

private:
    // On a busy machine xdotool may be held between a key's press and its release longer than the
    // server's repeat delay, and a repeated Tab moves the focus past the widget the next key is meant
    // for. Kept, as the server never resets.
    void keysDoNotRepeat() const {
        if (display.empty()) return;
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        if (!xcb_connection_has_error(c)) {
            const uint32_t off = XCB_AUTO_REPEAT_MODE_OFF;
            std::free(xcb_request_check(c, xcb_change_keyboard_control_checked(c, XCB_KB_AUTO_REPEAT_MODE, &off)));
        }
        xcb_disconnect(c);
    }
};

class DesktopProgram : public ::testing::Test {
protected:
    using Clock = std::chrono::steady_clock;
    // The main window's title, which its dialogs carry too.
    static constexpr const char* TITLE = "Vantrel Diagnostics for Linux";

    void SetUp() override {
        // Every wait of the case ends by then, inside the case's own time limit, so that a condition
        // that never comes fails with the log rather than in CTest's kill.
        deadline = Clock::now() + std::chrono::seconds(vntrtest::programTimeLimit());
        if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
        work = fs::temp_directory_path() / ("vntr-desktop-" + std::to_string(::getpid()));
        fs::remove_all(work);
        fs::create_directories(work);
        fs::permissions(work, fs::perms::all);  // user nobody writes its log here too
        // The program cleans the installation's scripts folder when it starts and writes its device
        // scripts there: where cases run side by side, each has a copy of its own.
        if (vntrtest::inPrivateMountNamespace()) {
            ASSERT_TRUE(vntrtest::ownCopyOf(vntrtest::installTree() / "scripts"));
            ownScripts = true;
        }
    }
    void TearDown() override {
        if (ownScripts) vntrtest::dropOwnCopyOf(vntrtest::installTree() / "scripts");
        fs::remove_all(work);
    }

    // The time left before the case's deadline.
    std::chrono::milliseconds left() const {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    }
    // Looks at the condition every `step` until it holds, for `limit` at most and never past the
    // case's deadline; whether it held.
    template <class Condition>
    bool waitFor(Condition holds, std::chrono::milliseconds limit = std::chrono::milliseconds::max(),
                 std::chrono::milliseconds step = 50ms) const {
        const auto end = Clock::now() + std::min(limit, left());
        while (!holds()) {
            if (Clock::now() >= end) return false;
            std::this_thread::sleep_for(step);
        }
        return true;
    }

    std::vector<std::pair<std::string, std::string>> environment(const XServer& x,
                                                                 const fs::path& tree = vntrtest::installTree()) const {
        return {{"DISPLAY", x.display},
                {"VNTR_ENGINE_DELAYS", "skip"},
                {"VNTR_MACHINE", (tree / "Machines/sample-machine.xml").string()}};
    }
    // The same on another machine (VNTR_MACHINE's value).
    std::vector<std::pair<std::string, std::string>> environmentOn(const XServer& x, const std::string& machine) const {
        auto env = environment(x);
        for (auto& [name, value] : env)
            if (name == "VNTR_MACHINE") value = machine;
        return env;
    }
    // Each run logs into the folder it starts in, not the installation's shared Logging.
    std::vector<std::string> program(const fs::path& logFolder = {}, const fs::path& tree = vntrtest::installTree()) const {
        return {(tree / "vntr5qelw32").string(), "-Dvntrinc.registry.store=" + (tree / "registry.xml").string(),
                "-Dvntrinc.log.output=" + (logFolder.empty() ? work : logFolder).string()};
    }
    // An X tool's run, ended after 30 s (xdotool's --sync waits for a window that may never come) or
    // at the case's deadline: a failure that names the call rather than a case that hangs.
    vntrtest::ProgramRun xtool(const XServer& x, const std::vector<std::string>& argv, const fs::path& folder) const {
        const auto seconds = std::clamp<long>(std::chrono::duration_cast<std::chrono::seconds>(left()).count(), 1, 30);
        std::vector<std::string> bounded{"/usr/bin/timeout", "-k", "5", std::to_string(seconds)};
        bounded.insert(bounded.end(), argv.begin(), argv.end());
        auto run = vntrtest::runProgram(bounded, folder, true, false, {}, {{"DISPLAY", x.display}});
        if (run.code == 124 || run.code == 137) {
            std::string call;
            for (const auto& a : argv) call += " " + a;
            ADD_FAILURE() << "the X tool did not end within " << seconds << " s:" << call;
        }
        return run;
    }
    // xdotool's answer lines (window ids), or its failure.
    std::vector<std::string> xdo(const XServer& x, const std::vector<std::string>& args) const {
        std::vector<std::string> argv{"/usr/bin/xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto run = xtool(x, argv, fs::temp_directory_path());
        std::vector<std::string> lines;
        std::string line;
        for (char c : run.output) {
            if (c == '\n') {
                if (!line.empty()) lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return lines;
    }
    // The visible windows of a process.
    std::vector<std::string> windowsOf(const XServer& x, pid_t pid) const {
        return xdo(x, {"search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", "."});
    }
    // Return, sent to this one window as an event of its own (never through the server's test
    // extension, whose key goes to whatever has the focus when it arrives: a box that has just
    // closed hands it to the main window, whose Cancel may hold the focus). A window already gone
    // only gets an error nobody reads.
    static void returnTo(const XServer& x, const std::string& window) {
        xcb_connection_t* c = xcb_connect(x.display.c_str(), nullptr);
        const auto close = [&] { xcb_disconnect(c); };
        if (xcb_connection_has_error(c)) return close();
        const xcb_setup_t* setup = xcb_get_setup(c);
        const auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        xcb_get_keyboard_mapping_reply_t* map =
            xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
        if (!map) return close();
        constexpr xcb_keysym_t RETURN = 0xff0d;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        xcb_keycode_t code = 0;
        for (int k = 0; k < count && !code; ++k)
            if (syms[k * map->keysyms_per_keycode] == RETURN) code = static_cast<xcb_keycode_t>(setup->min_keycode + k);
        std::free(map);
        if (!code) return close();
        const auto id = static_cast<xcb_window_t>(std::stoul(window));
        for (const uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
            xcb_key_press_event_t event{};
            event.response_type = type;
            event.detail = code;
            event.time = XCB_CURRENT_TIME;
            event.root = xcb_setup_roots_iterator(setup).data->root;
            event.event = id;
            event.child = XCB_NONE;
            event.same_screen = 1;
            xcb_send_event(c, 0, id, type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&event));
        }
        // A round trip: both events are with the server before the connection goes.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        close();
    }
    // Waits until the process has count visible windows.
    bool waitForWindows(const XServer& x, pid_t pid, size_t count) const {
        return waitFor([&] { return windowsOf(x, pid).size() == count; }, std::chrono::milliseconds::max(), 100ms);
    }
    // The window that has the X input focus, none when the server cannot be reached.
    static xcb_window_t inputFocus(const XServer& x) {
        xcb_connection_t* c = xcb_connect(x.display.c_str(), nullptr);
        xcb_window_t focus = XCB_WINDOW_NONE;
        if (!xcb_connection_has_error(c))
            if (auto* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)) {
                focus = reply->focus;
                std::free(reply);
            }
        xcb_disconnect(c);
        return focus;
    }
    // Whether the window has the X input focus, given to it when not: a window manager may still
    // move the focus after it was set, as a window that has just closed hands it back.
    bool holdsKeyboard(const XServer& x, const std::string& window) const {
        const auto id = static_cast<xcb_window_t>(std::stoul(window));
        if (inputFocus(x) == id) return true;
        xdo(x, {"windowfocus", "--sync", window});
        return inputFocus(x) == id;
    }
    // The program's last visible window: the main window, or the question open over it. xdotool's
    // search gives up on an X error when a window goes away while it looks (a question box just
    // answered): it looks again.
    std::string lastWindow(const XServer& x, pid_t pid) const {
        std::vector<std::string> windows;
        waitFor([&] { return !(windows = windowsOf(x, pid)).empty(); }, std::chrono::milliseconds::max(), 100ms);
        return windows.empty() ? std::string() : windows.back();
    }

    std::string log(const fs::path& logFolder = {}) const {
        return vntrtest::readFile((logFolder.empty() ? work : logFolder) / "vantrel.log");
    }
    // Where the program's log has said the keyboard focus went, in order ("The focus is on: WHAT").
    std::vector<std::string> focusLines(const fs::path& logFolder = {}) const {
        static const std::string head = "The focus is on: ";
        const std::string text = log(logFolder);
        std::vector<std::string> lines;
        for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at)) {
            at += head.size();
            lines.push_back(text.substr(at, text.find('\n', at) - at));
        }
        return lines;
    }
    std::string focus(const fs::path& logFolder = {}) const {
        const auto lines = focusLines(logFolder);
        return lines.empty() ? std::string() : lines.back();
    }
    // A focus line of the main window: neither a dialog's nor none at all.
    static bool inMainWindow(const std::string& line) {
        return !line.empty() && line != "no window of the program" && !line.starts_with("the dialog \"") &&
               line.find(" in the dialog \"") == std::string::npos;
    }
    testing::AssertionResult focusFailure(const std::string& why, const fs::path& logFolder = {}) const {
        std::string said;
        for (const auto& line : focusLines(logFolder)) said += "  " + line + "\n";
        return testing::AssertionFailure() << why << "\nThe focus lines:\n" << said << "The log:\n" << log(logFolder);
    }
    // Presses the key in the main window, as a person does who watches where the focus goes: each
    // press only once the window has the X input focus and the log says Qt's focus is in it where the
    // last press put it, until the focus is on the nth stop that `wanted` accepts (the stop it is on
    // counted), `what` by name.
    testing::AssertionResult focusOnStop(const XServer& x, pid_t pid, const std::string& key,
                                         const std::function<bool(const std::string&)>& wanted, const std::string& what,
                                         int nth = 1) const {
        // More stops than any page and the links have together: past them the focus goes round.
        constexpr int MOST_STOPS = 100;
        const std::string window = lastWindow(x, pid);
        if (window.empty()) return focusFailure("the program has no window for " + what);
        std::string at;
        const auto ready = [&] {
            return waitFor([&] { return holdsKeyboard(x, window) && inMainWindow(at = focus()); });
        };
        if (!ready())
            return focusFailure("the main window did not take the keyboard for " + what + " (the focus: " + at + ")");
        int found = wanted(at) ? 1 : 0;
        for (int presses = 0; found < nth; ++presses) {
            if (presses == MOST_STOPS)
                return focusFailure(std::to_string(MOST_STOPS) + " presses of " + key + " did not reach " + what);
            const size_t before = focusLines().size();
            xdo(x, {"key", key});
            if (!waitFor([&] { return focusLines().size() > before; }))
                return focusFailure(key + " did not move the focus from " + at + " on the way to " + what);
            if (!ready()) return focusFailure("the focus left the main window on the way to " + what + ": " + at);
            found += wanted(at);
        }
        return testing::AssertionSuccess();
    }
    testing::AssertionResult focusOn(const XServer& x, pid_t pid, const std::string& key, const std::string& target) const {
        return focusOnStop(x, pid, key, [&](const std::string& line) { return line == target; }, target);
    }
    // Presses the key in the program's last window once the window has the X input focus and the log
    // (in its folder) says the focus is on the target.
    testing::AssertionResult pressOn(const XServer& x, pid_t pid, const std::string& key, const std::string& target,
                                     const fs::path& logFolder = {}) const {
        const std::string window = lastWindow(x, pid);
        if (window.empty()) return focusFailure("the program has no window to press " + key + " in", logFolder);
        if (!waitFor([&] { return holdsKeyboard(x, window) && focus(logFolder) == target; }))
            return focusFailure("the focus did not come to " + target + " for " + key, logFolder);
        xdo(x, {"key", key});
        return testing::AssertionSuccess();
    }
    // Moves the focus with the key to the target and presses Return there.
    testing::AssertionResult choose(const XServer& x, pid_t pid, const std::string& key, const std::string& target) const {
        if (auto reached = focusOn(x, pid, key, target); !reached) return reached;
        return pressOn(x, pid, "Return", target);
    }
    // The nth device picture of the page shown (from 1, in Tab order from its view), chosen.
    testing::AssertionResult choosePicture(const XServer& x, pid_t pid, int nth) const {
        const auto isPicture = [](const std::string& line) { return line.starts_with("picture link \""); };
        if (auto reached = focusOnStop(x, pid, "Tab", isPicture, "picture " + std::to_string(nth), nth); !reached)
            return reached;
        return pressOn(x, pid, "Return", focus());
    }
    // A box of the program (a question, a refusal at its start): it takes the focus itself, and
    // Return its first button.
    static std::string theBox() { return std::string("the dialog \"") + TITLE + "\""; }
    // Exit by the keyboard: the key to the Exit link, Return, and Yes to the question; the program
    // ends with 0.
    testing::AssertionResult exitByKeyboard(const XServer& x, Child& desktop, const std::string& key) const {
        const std::string exitLink = "link \"Exit\"";
        if (auto reached = focusOn(x, desktop.pid, key, exitLink); !reached) return reached;
        if (auto pressed = pressOn(x, desktop.pid, "Return", exitLink); !pressed) return pressed;
        if (!waitForWindows(x, desktop.pid, 2)) return focusFailure("no exit question");
        if (auto yes = pressOn(x, desktop.pid, "Return", theBox()); !yes) return yes;
        const auto code = desktop.wait(left());
        if (code != std::optional<int>(0))
            return testing::AssertionFailure()
                   << "the program ended with " << (code ? std::to_string(*code) : "nothing yet") << "\n" << log();
        return testing::AssertionSuccess();
    }
    // How often the log says a page of this type was shown (built, with the focus in its view; the
    // home page once the first enumeration's progress window has closed).
    size_t shown(const std::string& pageType) const {
        const std::string text = log(), line = "The page is shown: " + pageType + "\n";
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }
    // Waits until a page of this type has been shown more than `before` times.
    bool waitForPage(const std::string& pageType, size_t before) const {
        return waitFor([&] { return shown(pageType) > before; });
    }
    // The end of the first enumeration (the home page shown as its progress window has closed), then
    // the one window.
    bool waitForEnumeration(const XServer& x, pid_t pid) const {
        return waitForPage("main", 0) && waitForWindows(x, pid, 1);
    }
    std::string xrun(const XServer& x, const std::vector<std::string>& argv) const { return xtool(x, argv, work).output; }
    void motherboardTestByKeyboard(const fs::path& tree, const std::string& bothPassesLine);

    fs::path work;
    bool ownScripts = false;
    Clock::time_point deadline;
};

}  // namespace vntrdesktoptest
