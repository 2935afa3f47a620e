// The built desktop program on the sample machine, each case on an X server of its own: exit
// through the Exit link, the motherboard test to its results, the window's size under a window
// manager, a second copy, a user without administrator rights, no display or one that cannot be
// opened; and the processor's and
// memory's tests on the machine the test runs on. Keys are pressed with xdotool.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "PrivateRunFolder.h"
#include "TestFiles.h"
#include "UnopenableDisplays.h"
#include "UserSpies.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

#define REQUIRE_ROOT() \
    if (::geteuid() != 0) GTEST_SKIP() << "the desktop program needs administrator rights (root)"

// A child process in a folder with extra variables; killed (with its group) when still running.
class Child {
public:
    Child(const std::vector<std::string>& argv, const fs::path& folder,
          const std::vector<std::pair<std::string, std::string>>& set, int outputFd = -1) {
        pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            if (outputFd >= 0) {
                ::dup2(outputFd, STDOUT_FILENO);
                ::dup2(outputFd, STDERR_FILENO);
            }
            for (const auto& [n, v] : set) ::setenv(n.c_str(), v.c_str(), 1);
            if (::chdir(folder.c_str()) != 0) ::_exit(127);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    ~Child() {
        if (!code) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The exit code as a parent sees it, none when still running after the wait.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!code) {
            int status = 0;
            pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > end) break;
            std::this_thread::sleep_for(50ms);
        }
        return code;
    }
    bool running() { return !wait(0ms).has_value(); }
    pid_t pid;

private:
    std::optional<int> code;
};

// Xvfb on the first free display (-displayfd). It never resets: a server resets when its last client
// leaves, and a program connecting just then (while a tool's look at the windows ends) is refused.
class XServer {
public:
    explicit XServer(bool openToAll = false) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        std::vector<std::string> argv{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                      "1280x1024x24", "-nolisten", "tcp", "-noreset"};
        if (openToAll) argv.push_back("-ac");
        const fs::path here = fs::temp_directory_path();
        server.emplace(argv, here, std::vector<std::pair<std::string, std::string>>{});
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display = ":" + number;
    }
    std::string display;

private:
    std::optional<Child> server;
};

// A window's frame on the screen, and the height of its title bar.
struct Frame {
    int x = -1, y = -1, width = -1, height = -1, titleBar = 0;
};

// The process of a program's child whose executable has this file name, if there is one.
std::optional<pid_t> childNamed(pid_t parent, const std::string& name) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        if (fs::read_symlink(entry.path() / "exe", ec).filename() != name || ec) continue;
        const std::string stat = vntrtest::readFile(entry.path() / "stat");
        // pid (comm) state ppid ...
        const auto close = stat.rfind(')');
        int ppid = -1;
        if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) == 1 && ppid == parent)
            return std::stoi(pid);
    }
    return std::nullopt;
}

// Holds a test module's program at the start of each of its tests, so that a check can run while
// a test has started and cannot end. Every thread of the module is traced at each system call
// (ptrace) and its frames to the engine are read as it sends them on its socket (descriptor 3: a
// 4-byte length, then the kind, docs/test-modules.md): the first frame after a RESULT is the next
// test's first word, and its sending thread is held until released. Made between runs, when the
// module's last frame was its test's RESULT.
class ModuleHold {
public:
    static constexpr int SOCKET = 3;
    static constexpr int RESULT = 7;

    explicit ModuleHold(pid_t module) : module(module) {
        std::promise<bool> seized;
        auto attached = seized.get_future();
        tracer = std::thread([this, &seized] { trace(seized); });
        ok = attached.get();
    }
    ~ModuleHold() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        tracer.join();
    }
    bool attached() const { return ok; }

    // Waits until `count` holds have begun in all; false after the limit.
    bool awaitHold(size_t count, std::chrono::seconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return holds >= count || gone; }) && holds >= count;
    }
    void release() {
        std::lock_guard lock(mutex);
        releasing = true;
    }
    size_t held() {
        std::lock_guard lock(mutex);
        return holds;
    }

private:
    // What the module has sent on its socket: where the current frame stands.
    struct Frames {
        std::string header;      // the bytes of a frame's length and kind read so far
        uint64_t remaining = 0;  // bytes of the current frame after its kind
        int kind = -1, last = RESULT;
        bool atBoundary() const { return header.empty() && remaining == 0; }
    };

    void feed(pid_t tid, uint64_t address, uint64_t sent) {
        for (uint64_t at = 0; at < sent;) {
            if (frames.remaining == 0) {
                char c = 0;
                iovec local{&c, 1}, remote{reinterpret_cast<void*>(address + at), 1};
                if (::process_vm_readv(tid, &local, 1, &remote, 1, 0) != 1) return;
                frames.header += c;
                ++at;
                if (frames.header.size() == 5) {
                    uint32_t length = 0;
                    for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(static_cast<unsigned char>(frames.header[i])) << (8 * i);
                    frames.kind = static_cast<unsigned char>(frames.header[4]);
                    frames.remaining = length > 0 ? length - 1 : 0;
                    frames.header.clear();
                    if (frames.remaining == 0) frames.last = frames.kind;
                }
            } else {
                const uint64_t skip = std::min(frames.remaining, sent - at);
                at += skip;
                frames.remaining -= skip;
                if (frames.remaining == 0) frames.last = frames.kind;
            }
        }
    }

    void trace(std::promise<bool>& seized) {
        const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL;
        std::set<pid_t> threads;
        // Threads may start while the module is seized: until no new one is found.
        for (bool more = true; more;) {
            more = false;
            std::error_code ec;
            for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(module) + "/task", ec)) {
                const pid_t tid = std::stoi(task.path().filename());
                if (threads.count(tid)) continue;
                if (::ptrace(PTRACE_SEIZE, tid, nullptr, reinterpret_cast<void*>(options)) != 0) continue;
                ::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr);
                threads.insert(tid);
                more = true;
            }
        }
        seized.set_value(!threads.empty());
        if (threads.empty()) return;
        std::map<pid_t, uint64_t> sending;  // per thread: the buffer of a send on the socket it is in
        pid_t heldThread = 0;
        bool killed = false;
        // The module's threads are no children of this process: waited for as its process group,
        // which it leads.
        const pid_t group = ::getpgid(module);
        for (;;) {
            int status = 0;
            const pid_t tid = ::waitpid(group > 0 ? -group : module, &status, __WALL | WNOHANG);
            if (tid < 0) {
                if (errno == EINTR) continue;
                break;  // every traced thread has ended
            }
            if (tid == 0) {
                std::lock_guard lock(mutex);
                if (releasing && heldThread) {
                    ::ptrace(PTRACE_SYSCALL, heldThread, nullptr, nullptr);
                    heldThread = 0;
                }
                releasing = false;
                if (stopping && !killed) {
                    // The case is over (or failed): the module goes with the program.
                    ::kill(module, SIGKILL);
                    killed = true;
                }
                // Nothing to do until a traced thread stops or the case asks for something.
                std::this_thread::sleep_for(1ms);
                continue;
            }
            if (WIFEXITED(status) || WIFSIGNALED(status)) {
                sending.erase(tid);
                continue;
            }
            if (!WIFSTOPPED(status)) continue;
            const int signal = WSTOPSIG(status), event = status >> 16;
            int pass = 0;
            if (signal == (SIGTRAP | 0x80)) {
                __ptrace_syscall_info info{};
                if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid, reinterpret_cast<void*>(sizeof info), &info) > 0) {
                    if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_sendto &&
                        static_cast<int>(info.entry.args[0]) == SOCKET) {
                        if (frames.atBoundary() && frames.last == RESULT) {
                            // The next test's first frame: hold its thread here.
                            frames.last = -1;
                            sending[tid] = info.entry.args[1];
                            std::lock_guard lock(mutex);
                            heldThread = tid;
                            ++holds;
                            changed.notify_all();
                            continue;
                        }
                        sending[tid] = info.entry.args[1];
                    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
                        if (auto it = sending.find(tid); it != sending.end()) {
                            if (info.exit.rval > 0) feed(tid, it->second, static_cast<uint64_t>(info.exit.rval));
                            sending.erase(it);
                        }
                    }
                }
            } else if (event == PTRACE_EVENT_STOP || event == PTRACE_EVENT_CLONE) {
                // Seized, interrupted or a new thread (which is traced already): no signal.
            } else {
                pass = signal;
            }
            ::ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
        }
        std::lock_guard lock(mutex);
        gone = true;
        changed.notify_all();
    }

    pid_t module;
    bool ok = false;
    Frames frames;  // tracer thread only
    std::mutex mutex;
    std::condition_variable changed;
    size_t holds = 0;
    bool releasing = false, stopping = false, gone = false;
    std::thread tracer;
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
        xdo(x, {"windowfocus", "--sync", windows.back()});
        std::vector<std::string> args{"key", "--delay", "60"};
        args.insert(args.end(), keys.begin(), keys.end());
        xdo(x, args);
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
    void motherboardTestByKeyboard(const fs::path& tree, const std::string& bothPassesLine);

    static bool haveWindowManager() {
        return fs::exists("/usr/bin/openbox") && fs::exists("/usr/bin/xprop") && fs::exists("/usr/bin/xwininfo");
    }
    std::string xrun(const XServer& x, const std::vector<std::string>& argv) const { return xtool(x, argv, work).output; }
    // openbox on the server, once it has taken the screen. What it keeps stays in the test's folder.
    std::unique_ptr<Child> windowManager(const XServer& x) const {
        const std::string home = (work / "home").string();
        auto manager = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/openbox"}, work,
            std::vector<std::pair<std::string, std::string>>{
                {"DISPLAY", x.display}, {"HOME", home}, {"XDG_CONFIG_HOME", home}, {"XDG_CACHE_HOME", home}});
        const auto managed = [&] {
            return xrun(x, {"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
        };
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!managed() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(100ms);
        return managed() ? std::move(manager) : nullptr;
    }
    // The program on a machine file under a window manager, its first enumeration over, and its one
    // window. Members end in reverse: the program, then the window manager, then the X server.
    struct ManagedDesktop {
        XServer x;
        std::unique_ptr<Child> manager, desktop;
        std::string mainWindow;
    };
    void startManaged(ManagedDesktop& started, const fs::path& machine) const {
        ASSERT_FALSE(started.x.display.empty());
        started.manager = windowManager(started.x);
        ASSERT_NE(started.manager, nullptr) << "no window manager";
        vntrtest::awaitFreeProgramLock();
        started.desktop = std::make_unique<Child>(program(), work, environmentOn(started.x, machine.string()));
        ASSERT_TRUE(waitForEnumeration(started.x, started.desktop->pid)) << log();
        const auto windows =
            xdo(started.x, {"search", "--all", "--onlyvisible", "--pid", std::to_string(started.desktop->pid), "--name", "."});
        ASSERT_EQ(windows.size(), 1u);
        started.mainWindow = windows[0];
    }
    // The window is mapped (viewable), in the window manager's normal state, and on the screen.
    bool shownOnScreen(const XServer& x, const std::string& window) const {
        const std::string info = xrun(x, {"/usr/bin/xwininfo", "-id", window});
        const std::string state = xrun(x, {"/usr/bin/xprop", "-id", window, "WM_STATE"});
        const auto number = [&](const std::string& label) {
            const auto at = info.find(label);
            return at == std::string::npos ? -1 : std::stoi(info.substr(at + label.size()));
        };
        const int left = number("Absolute upper-left X:"), top = number("Absolute upper-left Y:");
        const int width = number("Width:"), height = number("Height:");
        return info.find("Map State: IsViewable") != std::string::npos &&
               state.find("window state: Normal") != std::string::npos && width > 0 && height > 0 && left >= 0 &&
               top >= 0 && left + width <= 1280 && top + height <= 1024;
    }

    // Polls (bounded) until the window is shown.
    bool shownOnScreenWithin(const XServer& x, const std::string& window, std::chrono::seconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!shownOnScreen(x, window)) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    // How the window system holds a window, for a failure's message.
    std::string windowSystemState(const XServer& x, const std::string& window) const {
        return xrun(x, {"/usr/bin/xwininfo", "-id", window}) +
               xrun(x, {"/usr/bin/xprop", "-id", window, "WM_STATE", "_NET_WM_STATE"});
    }
    // The sample machine with the video module's clock virtual, a second a reading (an animation
    // ends after a frame or two), and each edit's text replaced. False when a text is not there.
    static bool writeVideoClockMachine(const fs::path& file,
                                       const std::vector<std::pair<std::string, std::string>>& edits = {}) {
        std::string machine = vntrtest::readFile(vntrtest::installTree() / "Machines/sample-machine.xml");
        const std::string anchor = "<setting name=\"d3d9.config\" value=\"d3d9.config\"/>";
        std::vector<std::pair<std::string, std::string>> all{
            {anchor, anchor + "<setting name=\"vnt.clock\" value=\"virtual\"/><setting name=\"vnt.clock.step\" value=\"1000\"/>"}};
        all.insert(all.end(), edits.begin(), edits.end());
        for (const auto& [text, replacement] : all) {
            const auto at = machine.find(text);
            if (at == std::string::npos) {
                ADD_FAILURE() << "not in the sample machine: " << text;
                return false;
            }
            machine.replace(at, text.size(), replacement);
        }
        vntrtest::writeFile(file, machine);
        return true;
    }

    fs::path work;
    bool ownScripts = false;
};

TEST_F(DesktopProgram, ExitThenYesEndsWithZeroAndLeavesOnlyThePreparedScripts) {
    REQUIRE_ROOT();
    XServer x;
    ASSERT_FALSE(x.display.empty());
    Child desktop(program(), work, environment(x));
    // The window, then the end of the first enumeration (its progress shell gone).
    ASSERT_TRUE(waitForEnumeration(x, desktop.pid)) << log();
    // Nothing has the focus yet: the first Tab reaches Home, the twelfth Exit.
    press(x, desktop.pid, std::vector<std::string>(12, "Tab"));
    press(x, desktop.pid, {"Return"});
    ASSERT_TRUE(waitForWindows(x, desktop.pid, 2)) << "no exit question";
    press(x, desktop.pid, {"Return"});
    EXPECT_EQ(desktop.wait(120s), std::optional<int>(0)) << log();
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
    // Home, the six categories, System test, Motherboard test.
    press(x, desktop.pid, std::vector<std::string>(9, "Tab"));
    press(x, desktop.pid, {"Return"});
    ASSERT_TRUE(waitForPage("confirm", 0)) << log();
    const auto until = [&](const std::string& line, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (log().find(line) == std::string::npos && std::chrono::steady_clock::now() < end) {
            // A question of a test: its first button, by a Return to the question's own window.
            const auto windows =
                xdo(x, {"search", "--all", "--onlyvisible", "--pid", std::to_string(desktop.pid), "--name", "."});
            for (const auto& window : windows)
                if (xrun(x, {"/usr/bin/xprop", "-id", window, "_NET_WM_WINDOW_TYPE"}).find("_NET_WM_WINDOW_TYPE_DIALOG") !=
                    std::string::npos)
                    returnTo(x, window);
            std::this_thread::sleep_for(200ms);
        }
        return log().find(line) != std::string::npos;
    };
    // The confirmation page: the first control after the page view is Yes.
    press(x, desktop.pid, {"Tab", "Return"});
    ASSERT_TRUE(until("About to redirect to results to due completion of tests", 60s)) << log();
    EXPECT_EQ(log().find("Runtime Exception occured during the PercentChangeEvent"), std::string::npos);
    // Both passes ran: a line each of the script's seven runs logs once (see the callers).
    size_t passLines = 0;
    for (size_t at = log().find(bothPassesLine); at != std::string::npos; at = log().find(bothPassesLine, at + 1))
        ++passLines;
    EXPECT_EQ(passLines, 7u) << bothPassesLine << "\n" << log();
    // The results page has the focus in its page view: one step back is the Exit link.
    ASSERT_TRUE(waitForPage("result", 0)) << log();
    ASSERT_TRUE(waitForWindows(x, desktop.pid, 1)) << log();
    press(x, desktop.pid, {"shift+Tab", "Return"});
    ASSERT_TRUE(waitForWindows(x, desktop.pid, 2, 60s)) << "no exit question\n" << log();
    press(x, desktop.pid, {"Return"});
    EXPECT_EQ(desktop.wait(120s), std::optional<int>(0)) << log();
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
// processor's tests run to PASS. Which device a run link opens is told by the confirmation page's
// log lines, so the number of processors and the order of the page do not matter: the scan visits
// the devices in order (each has two focus stops, its picture and its run link, which both start
// its test) and answers No to any other device.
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
    const auto waitForMore = [&](const std::string& line, size_t before, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (count(line) <= before && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(200ms);
        return count(line) > before;
    };
    const std::string opened = "TestScript - Adding Test: ";
    const std::string redirect = "About to redirect to results to due completion of tests";
    // Home and the six categories: the seventh Tab is the System page's link.
    press(x, desktop.pid, std::vector<std::string>(7, "Tab"));
    press(x, desktop.pid, {"Return"});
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
        // The page view has the focus: the device's picture is its first stop.
        press(x, desktop.pid, std::vector<std::string>(2 * device + 1, "Tab"));
        press(x, desktop.pid, {"Return"});
        ASSERT_TRUE(waitForMore(opened, before, 60s)) << "device " << device << " opened no confirmation\n" << log();
        ASSERT_TRUE(waitForPage("confirm", confirmations)) << log();
        const std::string text = log();
        const std::string added = text.substr(text.rfind(opened));
        Wanted* run = nullptr;
        if (added.find("Writes and reads back bit patterns") != std::string::npos) run = &wanted[0];
        if (added.find("Checks integer arithmetic") != std::string::npos ||
            added.find("Checks the floating-point unit") != std::string::npos)
            run = &wanted[1];
        if (!run || run->done) {
            press(x, desktop.pid, {"Tab", "Tab", "Return"});  // No: back to the System page
            ASSERT_TRUE(waitForPage("systemPage", systemPages)) << log();
            continue;
        }
        const size_t finishedBefore = count("[Test Finished Event] " + std::string(run->module));
        const size_t redirectsBefore = count(redirect), results = shown("result");
        press(x, desktop.pid, {"Tab", "Return"});  // Yes
        ASSERT_TRUE(waitForMore(redirect, redirectsBefore, 300s)) << log();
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
        // The results page has the focus in its page view: seven steps back is the System link.
        ASSERT_TRUE(waitForPage("result", results)) << log();
        press(x, desktop.pid, std::vector<std::string>(7, "shift+Tab"));
        press(x, desktop.pid, {"Return"});
        ASSERT_TRUE(waitForPage("systemPage", systemPages)) << log();
    }
    EXPECT_TRUE(wanted[0].done) << "the memory's test did not run\n" << log();
    EXPECT_TRUE(wanted[1].done) << "the processor's tests did not run\n" << log();
    // Exit and Yes from the System page: the panel's last link, one step back from the page view.
    press(x, desktop.pid, {"shift+Tab", "Return"});
    ASSERT_TRUE(waitForWindows(x, desktop.pid, 2, 60s)) << "no exit question\n" << log();
    press(x, desktop.pid, {"Return"});
    EXPECT_EQ(desktop.wait(120s), std::optional<int>(0)) << log();
}

// Under a window manager that draws a title bar and borders, 980 by 700 is the size of the whole
// window with its frame, and the frame is centred on the screen.
TEST_F(DesktopProgram, TheMainWindowIs980By700WithItsFrame) {
    REQUIRE_ROOT();
    if (!haveWindowManager()) GTEST_SKIP() << "openbox or the X utilities missing";
    XServer x;
    ASSERT_FALSE(x.display.empty());
    const auto run = [&](const std::vector<std::string>& argv) { return xrun(x, argv); };
    auto manager = windowManager(x);
    ASSERT_NE(manager, nullptr) << "no window manager";

    vntrtest::awaitFreeProgramLock();
    Child desktop(program(), work, environment(x));
    ASSERT_TRUE(waitForEnumeration(x, desktop.pid)) << log();
    const auto windows = xdo(x, {"search", "--all", "--onlyvisible", "--pid", std::to_string(desktop.pid), "--name", "."});
    ASSERT_EQ(windows.size(), 1u);
    // The frame: the window's own geometry widened by the extents the window manager reports.
    const auto number = [](const std::string& text, const std::string& label) {
        const auto at = text.find(label);
        return at == std::string::npos ? -1 : std::stoi(text.substr(at + label.size()));
    };
    const auto frame = [&] {
        const std::string info = run({"/usr/bin/xwininfo", "-id", windows[0]});
        const std::string extents = run({"/usr/bin/xprop", "-id", windows[0], "_NET_FRAME_EXTENTS"});
        int l = 0, r = 0, t = 0, b = 0;
        const auto eq = extents.find("= ");
        if (eq == std::string::npos || std::sscanf(extents.c_str() + eq + 2, "%d, %d, %d, %d", &l, &r, &t, &b) != 4) return Frame{};
        return Frame{number(info, "Absolute upper-left X:") - l, number(info, "Absolute upper-left Y:") - t,
                         number(info, "Width:") + l + r, number(info, "Height:") + t + b, t};
    };
    Frame shown;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (((shown = frame()).width != 980 || shown.height != 700) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(100ms);
    EXPECT_GT(shown.titleBar, 0) << "no title bar drawn";
    EXPECT_EQ(shown.width, 980);
    EXPECT_EQ(shown.height, 700);
    EXPECT_EQ(shown.x, (1280 - 980) / 2);
    EXPECT_EQ(shown.y, (1024 - 700) / 2);
}

// Under a window manager, the end of each video test minimises the main window and restores it. The
// window manager iconifies some time after it is asked to; the window must come back every time on
// its own, not only when a later video test or the results page brings it back. Twenty runs of the
// video card's tests (its three video tests on the virtual clock, and its two PCI Express checks) in
// one program start, each from its picture on the Video page to the results. From the second run on,
// the video module is held at the start of each of its tests (ModuleHold: the test has started and
// cannot end): there the main window must be shown, as the window system holds it (viewable,
// WM_STATE Normal, on the screen), before the test goes on; so after a lost restore, which only the
// next video test's end or the results page would make up for, it fails. At each results page the
// window must be shown too, and each of the three video tests must ask for the window back.
TEST_F(DesktopProgram, TheWindowComesBackAfterEveryVideoTest) {
    REQUIRE_ROOT();
    if (!haveWindowManager()) GTEST_SKIP() << "openbox or the X utilities missing";
    vntrtest::TempDir trees;
    ASSERT_TRUE(writeVideoClockMachine(trees / "machine.xml"));

    ManagedDesktop started;
    ASSERT_NO_FATAL_FAILURE(startManaged(started, trees / "machine.xml"));
    const XServer& x = started.x;
    Child& desktop = *started.desktop;
    const std::string& mainWindow = started.mainWindow;
    const auto count = [&](const std::string& line) {
        const std::string text = log();
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    };
    const auto shownWithin = [&](std::chrono::seconds limit) { return shownOnScreenWithin(x, mainWindow, limit); };
    const auto windowState = [&] { return windowSystemState(x, mainWindow); };
    // Generous: the window manager and the program share a loaded machine; a lost restore never comes.
    constexpr auto SHOWN_WITHIN = 60s;
    const std::string videoEnded = "  -*Current Test State*-: EXITED";
    std::unique_ptr<ModuleHold> hold;
    // The focus stops of the video card's picture on the Video page (each device has two, its
    // picture and its run link): found on the first run, from the confirmation page's log lines.
    int cardStops = 0;
    constexpr int RUNS = 20;
    for (int run = 0; run < RUNS; ++run) {
        const size_t videoPages = shown("videoPage"), confirmations = shown("confirm"), results = shown("result");
        // The Video link: the fourth stop from the home page, the tenth back from the results page.
        if (run == 0)
            press(x, desktop.pid, std::vector<std::string>(4, "Tab"));
        else
            press(x, desktop.pid, std::vector<std::string>(10, "shift+Tab"));
        press(x, desktop.pid, {"Return"});
        ASSERT_TRUE(waitForPage("videoPage", videoPages)) << log();
        // The video card's picture; then Yes.
        for (int device = 0; cardStops == 0; ++device) {
            ASSERT_LT(device, 6) << "no video card on the Video page\n" << log();
            const size_t pages = shown("videoPage"), before = shown("confirm");
            press(x, desktop.pid, std::vector<std::string>(2 * device + 1, "Tab"));
            press(x, desktop.pid, {"Return"});
            ASSERT_TRUE(waitForPage("confirm", before)) << log();
            const std::string text = log();
            if (text.find("Adding Test: Writes and reads back patterns in the adapter's video memory.",
                          text.rfind("The page is shown: videoPage")) != std::string::npos) {
                cardStops = 2 * device + 1;
                break;
            }
            press(x, desktop.pid, {"Tab", "Tab", "Return"});  // No: back to the Video page
            ASSERT_TRUE(waitForPage("videoPage", pages)) << log();
        }
        if (shown("confirm") == confirmations) {
            press(x, desktop.pid, std::vector<std::string>(cardStops, "Tab"));
            press(x, desktop.pid, {"Return"});
            ASSERT_TRUE(waitForPage("confirm", confirmations)) << log();
        }
        const size_t ended = count(videoEnded), from = log().size(), holds = hold ? hold->held() : 0;
        press(x, desktop.pid, {"Tab", "Return"});
        // Each video test, held at its start: the window is shown before it goes on (at the first,
        // after the results page of the run before; at the others, after the video test before).
        for (int test = 1; hold && test <= 3; ++test) {
            ASSERT_TRUE(hold->awaitHold(holds + test, 120s))
                << "run " << run << ": video test " << test << " did not start within 120 s\n" << log().substr(from);
            // The program minimises the window as the video test before ends, on its own thread:
            // nothing orders that before this test's start, so the look waits for it first (a look
            // before the minimise would see the window shown and pass whatever follows).
            if (test > 1) {
                const auto minimised = [&] {
                    const std::string text = log().substr(from), line = "The main window is minimised.";
                    int n = 0;
                    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
                    return n;
                };
                const auto end = std::chrono::steady_clock::now() + 120s;
                while (minimised() < test - 1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
                ASSERT_GE(minimised(), test - 1) << "run " << run << ": the window was not minimised as video test "
                                                 << test - 1 << " ended\n" << log().substr(from);
            }
            const bool back = shownWithin(SHOWN_WITHIN);
            const std::string state = back ? "" : windowState();
            hold->release();
            ASSERT_TRUE(back) << "run " << run << ": the main window was not shown within " << SHOWN_WITHIN.count()
                              << " s while video test " << test << " was held at its start\n"
                              << state << log().substr(from);
        }
        ASSERT_TRUE(waitForPage("result", results)) << log();
        EXPECT_GE(count(videoEnded), ended + 3) << "the video card's three video tests";
        // Each video test asks for the window back.
        size_t askedBack = 0;
        {
            const std::string text = log();
            for (size_t at = text.find("The main window is asked back.", from); at != std::string::npos;
                 at = text.find("The main window is asked back.", at + 1))
                ++askedBack;
        }
        EXPECT_GE(askedBack, 3u) << "run " << run << ": the card's three video tests each ask for the window back";
        ASSERT_TRUE(shownWithin(SHOWN_WITHIN)) << "run " << run << ": the main window was not shown at the results within "
                                               << SHOWN_WITHIN.count() << " s\n" << windowState();
        if (!hold) {
            // The module serves every run of the program: traced from here on, between runs.
            const auto module = childNamed(desktop.pid, "vntr2d3dvideo");
            ASSERT_TRUE(module.has_value()) << "no video module program beside the program";
            hold = std::make_unique<ModuleHold>(*module);
            ASSERT_TRUE(hold->attached()) << "the video module could not be traced";
        }
    }
    EXPECT_EQ(hold->held(), 3u * (RUNS - 1)) << "the video tests held at their start";
    press(x, desktop.pid, {"shift+Tab", "Return"});
    ASSERT_TRUE(waitForWindows(x, desktop.pid, 2, 60s)) << "no exit question\n" << log();
    press(x, desktop.pid, {"Return"});
    EXPECT_EQ(desktop.wait(120s), std::optional<int>(0)) << log();
    hold.reset();
}

// A question that opens as a video test ends, before the window system has brought the main window
// back. The Motherboard test link runs a script (this case's own copy of motherboard.xml) in which
// the monitor's question follows each of the video card's three video tests, three rounds over, and
// the question's step before the box has no delay, so the box opens at once. While each box is open
// the main window must come back as the window system holds it (viewable, WM_STATE Normal, on the
// screen), and it must be there at the results: a restore that the box interrupted is asked again.
TEST_F(DesktopProgram, TheWindowComesBackWhenAQuestionFollowsAVideoTest) {
    REQUIRE_ROOT();
    if (!haveWindowManager()) GTEST_SKIP() << "openbox or the X utilities missing";
    if (!ownScripts) GTEST_SKIP() << "no scripts folder of this case's own (needs a mount namespace of its own)";
    vntrtest::TempDir trees;
    const std::string step =
        "<step percent=\"50\" progress=\"Showing colour bars\" delay=\"400\">";
    ASSERT_TRUE(writeVideoClockMachine(trees / "machine.xml",
                                       {{step, "<step percent=\"50\" progress=\"Showing colour bars\" delay=\"0\">"}}));
    // One pass (a later pass answers a question the way the first did, without a box), the three
    // video tests three times over.
    constexpr int ROUNDS = 3;
    std::string script = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<script description=\"motherboard.xml\">\n";
    for (int round = 0; round < ROUNDS; ++round)
        for (const char* video : {"VideoMemoryTest", "FixedTLPipelineWireframeTest", "FixedTLPipelineTest"})
            script += std::string("<testSet><device capabilities=\"VideoCard\" hwLocator=\"*\"/><test key=\"") + video +
                      "\" module=\"vntr2d3dvideo\"/></testSet>\n"
                      "<testSet><device capabilities=\"Monitor\" hwLocator=\"*\"/>"
                      "<test key=\"MonitorColorTest\" module=\"vntrmonitor\"/></testSet>\n";
    script += "</script>\n";
    vntrtest::writeFile(vntrtest::installTree() / "scripts/motherboard.xml", script);

    ManagedDesktop started;
    ASSERT_NO_FATAL_FAILURE(startManaged(started, trees / "machine.xml"));
    const XServer& x = started.x;
    Child& desktop = *started.desktop;
    const std::string& mainWindow = started.mainWindow;
    const auto shownWithin = [&](std::chrono::seconds limit) { return shownOnScreenWithin(x, mainWindow, limit); };
    const auto windowState = [&] { return windowSystemState(x, mainWindow); };
    constexpr auto SHOWN_WITHIN = 60s;
    // Home, the six categories, System test, Motherboard test; then Yes.
    press(x, desktop.pid, std::vector<std::string>(9, "Tab"));
    press(x, desktop.pid, {"Return"});
    ASSERT_TRUE(waitForPage("confirm", 0)) << log();
    press(x, desktop.pid, {"Tab", "Return"});
    const std::string redirect = "About to redirect to results to due completion of tests";
    int questions = 0;
    const auto end = std::chrono::steady_clock::now() + 600s;
    while (log().find(redirect) == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the run did not end within 600 s\n" << log();
        const auto boxes = xdo(x, {"search", "--all", "--onlyvisible", "--pid", std::to_string(desktop.pid), "--name",
                                   "^Monitor Colour Test$"});
        if (boxes.empty()) {
            std::this_thread::sleep_for(100ms);
            continue;
        }
        ++questions;
        const bool back = shownWithin(SHOWN_WITHIN);
        ASSERT_TRUE(back) << "question " << questions << ": the main window was not shown within " << SHOWN_WITHIN.count()
                          << " s while the box was open\n" << windowState() << log();
        // Yes, sent to the box itself (again while it stays: a key that comes before the box takes
        // keys is lost); the box is gone before the next is looked for.
        const auto isOpen = [&] {
            const auto open = xdo(x, {"search", "--all", "--onlyvisible", "--pid", std::to_string(desktop.pid), "--name",
                                      "^Monitor Colour Test$"});
            return std::find(open.begin(), open.end(), boxes.front()) != open.end();
        };
        const auto gone = std::chrono::steady_clock::now() + 60s;
        for (auto next = std::chrono::steady_clock::now(); isOpen();) {
            ASSERT_LT(std::chrono::steady_clock::now(), gone)
                << "question " << questions << " was not closed by Return\n" << log();
            if (std::chrono::steady_clock::now() >= next) {
                returnTo(x, boxes.front());
                next = std::chrono::steady_clock::now() + 2s;
            }
            std::this_thread::sleep_for(100ms);
        }
    }
    EXPECT_EQ(questions, 3 * ROUNDS) << log();
    ASSERT_TRUE(waitForPage("result", 0)) << log();
    ASSERT_TRUE(shownWithin(SHOWN_WITHIN)) << "the main window was not shown at the results within " << SHOWN_WITHIN.count()
                                           << " s\n" << windowState() << log();
    press(x, desktop.pid, {"shift+Tab", "Return"});
    ASSERT_TRUE(waitForWindows(x, desktop.pid, 2, 60s)) << "no exit question\n" << log();
    press(x, desktop.pid, {"Return"});
    EXPECT_EQ(desktop.wait(120s), std::optional<int>(0)) << log();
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
    press(x, second.pid, {"Return"});
    EXPECT_EQ(second.wait(60s), std::optional<int>(254));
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
        press(x, desktop.pid, {"Return"});
        EXPECT_EQ(desktop.wait(60s), std::optional<int>(254));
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
        ASSERT_EQ(baseline.wait(std::chrono::seconds(vntrtest::programTimeLimit())), std::optional<int>(0)) << log();
    }
    ASSERT_TRUE(fs::exists(profiles / "profileBase.info")) << log();
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    Child window(snapshot, work, env, out);
    ::close(out);
    ASSERT_TRUE(waitForWindows(x, window.pid, 1, 60s)) << vntrtest::readFile(output) << log();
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
    press(x, desktop.pid, {"Return"});
    EXPECT_EQ(desktop.wait(60s), std::optional<int>(255));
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
        auto run = vntrtest::runProgramWithin(60s, program(), work, true, true,
                                              vntrtest::UnopenableDisplays::displayVariables(), set);
        EXPECT_EQ(run.code, 245) << run.output;
        const std::string line = "No display to open: " + display.named + " cannot be opened";
        EXPECT_EQ(run.output.rfind(line, 0), 0u) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    }
}

}  // namespace
