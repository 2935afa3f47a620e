// What the desktop program's whole-program tests share: the program's run as a child process, an X
// server of each case's own, and the fixture that starts the program there and presses its keys with
// xdotool.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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
    void SetUp() override {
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
    // An X tool's run, ended after 30 s (xdotool's --sync waits for a window that may never come):
    // a failure that names the call rather than a case that hangs.
    static vntrtest::ProgramRun xtool(const XServer& x, const std::vector<std::string>& argv, const fs::path& folder) {
        std::vector<std::string> bounded{"/usr/bin/timeout", "-k", "5", "30"};
        bounded.insert(bounded.end(), argv.begin(), argv.end());
        auto run = vntrtest::runProgram(bounded, folder, true, false, {}, {{"DISPLAY", x.display}});
        if (run.code == 124 || run.code == 137) {
            std::string call;
            for (const auto& a : argv) call += " " + a;
            ADD_FAILURE() << "the X tool did not end within 30 s:" << call;
        }
        return run;
    }
    // xdotool's answer lines (window ids), or its failure.
    static std::vector<std::string> xdo(const XServer& x, const std::vector<std::string>& args) {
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
    // The visible windows of a process, waited for until there are count of them.
    static bool waitForWindows(const XServer& x, pid_t pid, size_t count, std::chrono::seconds limit = 30s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (xdo(x, {"search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", "."}).size() == count)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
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
    // Presses keys in the program's last visible window (the main window, or the question open over
    // it), as a person does who waits to see the window take the keyboard: each key only once the X
    // input focus is on that window (a window manager may still move it after the focus was set,
    // as a window that has just closed hands it back). The page-shown log line, which the cases wait
    // for, comes after the page's view has taken the focus inside the window, so the keys reach the
    // page.
    static void press(const XServer& x, pid_t pid, const std::vector<std::string>& keys) {
        // xdotool's search gives up on an X error when a window goes away while it looks (a question
        // box just answered): look again.
        std::vector<std::string> windows;
        const auto end = std::chrono::steady_clock::now() + 30s;
        while ((windows = xdo(x, {"search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", "."}))
                   .empty() &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(100ms);
        ASSERT_FALSE(windows.empty());
        const std::string& window = windows.back();
        const auto id = static_cast<xcb_window_t>(std::stoul(window));
        for (const auto& key : keys) {
            const auto focusEnd = std::chrono::steady_clock::now() + 30s;
            while (inputFocus(x) != id) {
                ASSERT_LT(std::chrono::steady_clock::now(), focusEnd)
                    << "the window " << window << " did not take the keyboard's focus within 30 s (key " << key << ")";
                xdo(x, {"windowfocus", "--sync", window});
            }
            xdo(x, {"key", key});
        }
    }
    std::string log() const { return vntrtest::readFile(work / "vantrel.log"); }
    // The window, then the end of the first enumeration: its progress window closed, as the log
    // says (a search for both windows can miss a short enumeration on a busy machine).
    bool waitForEnumeration(const XServer& x, pid_t pid, std::chrono::seconds limit = 60s) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (log().find("The enumeration's progress window has closed.") == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(50ms);
        }
        return waitForWindows(x, pid, 1);
    }
    // How often the log says a page of this type was shown (built, with the focus in its view).
    size_t shown(const std::string& pageType) const {
        const std::string text = log(), line = "The page is shown: " + pageType + "\n";
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }
    // Waits until a page of this type has been shown more than `before` times.
    bool waitForPage(const std::string& pageType, size_t before, std::chrono::seconds limit = 60s) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (shown(pageType) <= before) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    std::string xrun(const XServer& x, const std::vector<std::string>& argv) const { return xtool(x, argv, work).output; }
    void motherboardTestByKeyboard(const fs::path& tree, const std::string& bothPassesLine);


    fs::path work;
    bool ownScripts = false;
};

}  // namespace vntrdesktoptest
