// The desktop program's main window under a window manager (openbox): its size with the frame, and
// its return after each video test minimises it, whatever opens in between.

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "DesktopProgramFixture.h"

namespace vntrdesktoptest {
namespace {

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
// test's first word, and its sending thread is held until released (the module's other threads wait
// at their next system call meanwhile). Made between runs, when the module's last frame was its
// test's RESULT. The tracer blocks in waitpid until the module's next stop (a look every millisecond
// made each system call wait on a busy machine); the case's end reaches it by ending the module.
class ModuleHold {
public:
    static constexpr int SOCKET = 3;
    static constexpr int RESULT = 7;

    explicit ModuleHold(pid_t module) : module(module), handle(static_cast<int>(::syscall(SYS_pidfd_open, module, 0))) {
        std::promise<bool> seized;
        auto attached = seized.get_future();
        tracer = std::thread([this, &seized] { trace(seized); });
        ok = attached.get();
    }
    ~ModuleHold() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            // The case is over (or failed): the module goes with the program. Through its pidfd where
            // there is one, as the module is no child of this process.
            if (!gone && handle >= 0) ::syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0);
            if (!gone && handle < 0) ::kill(module, SIGKILL);
        }
        changed.notify_all();
        tracer.join();
        if (handle >= 0) ::close(handle);
    }
    bool attached() const { return ok; }

    // Waits until `count` holds have begun in all; false after the limit.
    bool awaitHold(size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return holds >= count || gone; }) && holds >= count;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            releasing = true;
        }
        changed.notify_all();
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
        if (threads.empty()) {
            std::lock_guard lock(mutex);
            gone = true;
        }
        seized.set_value(!threads.empty());
        if (threads.empty()) return;
        std::map<pid_t, uint64_t> sending;  // per thread: the buffer of a send on the socket it is in
        // The module's threads are no children of this process: waited for as its process group,
        // which it leads.
        const pid_t group = ::getpgid(module);
        for (;;) {
            int status = 0;
            const pid_t tid = ::waitpid(group > 0 ? -group : module, &status, __WALL);
            if (tid < 0) {
                if (errno == EINTR) continue;
                break;  // every traced thread has ended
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
                        sending[tid] = info.entry.args[1];
                        if (frames.atBoundary() && frames.last == RESULT) {
                            // The next test's first frame: its thread stays here until released.
                            frames.last = -1;
                            std::unique_lock lock(mutex);
                            ++holds;
                            changed.notify_all();
                            changed.wait(lock, [&] { return releasing || stopping; });
                            releasing = false;
                        }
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
    int handle;  // the module's pidfd
    bool ok = false;
    Frames frames;  // tracer thread only
    std::mutex mutex;
    std::condition_variable changed;
    size_t holds = 0;
    bool releasing = false, stopping = false, gone = false;
    std::thread tracer;
};

class DesktopWindow : public DesktopProgram {
protected:
    static bool haveWindowManager() {
        return fs::exists("/usr/bin/openbox") && fs::exists("/usr/bin/xprop") && fs::exists("/usr/bin/xwininfo");
    }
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
        return waitFor(managed, std::chrono::milliseconds::max(), 100ms) ? std::move(manager) : nullptr;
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
        const auto windows = windowsOf(started.x, started.desktop->pid);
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
        return waitFor([&] { return shownOnScreen(x, window); }, limit);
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
};

// Under a window manager that draws a title bar and borders, 980 by 700 is the size of the whole
// window with its frame, and the frame is centred on the screen.
TEST_F(DesktopWindow, TheMainWindowIs980By700WithItsFrame) {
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
    const auto windows = windowsOf(x, desktop.pid);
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
    waitFor([&] { return (shown = frame()).width == 980 && shown.height == 700; }, 30s, 100ms);
    EXPECT_GT(shown.titleBar, 0) << "no title bar drawn";
    EXPECT_EQ(shown.width, 980);
    EXPECT_EQ(shown.height, 700);
    EXPECT_EQ(shown.x, (1280 - 980) / 2);
    EXPECT_EQ(shown.y, (1024 - 700) / 2);
}

// Under a window manager, the end of each video test minimises the main window and restores it. The
// window manager iconifies some time after it is asked to; the window must come back every time on
// its own, not only when a later video test or the results page brings it back. Five runs of the
// video card's tests (its three video tests on the virtual clock, and its two PCI Express checks) in
// one program start, each from its picture on the Video page to the results. From the second run on,
// the video module is held at the start of each of its tests (ModuleHold: the test has started and
// cannot end): there the main window must be shown, as the window system holds it (viewable,
// WM_STATE Normal, on the screen), before the test goes on; so after a lost restore, which only the
// next video test's end or the results page would make up for, it fails. At each results page the
// window must be shown too, and each of the three video tests must ask for the window back. The hold
// makes each held test a check of its own, whatever the scheduler does meanwhile: twelve of them
// prove what more runs would.
TEST_F(DesktopWindow, TheWindowComesBackAfterEveryVideoTest) {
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
    // The video card's picture on the Video page, counted in Tab order (another device there has the
    // card's description): found on the first run, from the confirmation page's log lines.
    int cardPicture = 0;
    constexpr int RUNS = 5;
    for (int run = 0; run < RUNS; ++run) {
        const size_t videoPages = shown("videoPage"), confirmations = shown("confirm"), results = shown("result");
        // The Video link: on from the home page's navigation panel, back from the results page's view.
        ASSERT_TRUE(choose(x, desktop.pid, run == 0 ? "Tab" : "shift+Tab", "link \"Video\""));
        ASSERT_TRUE(waitForPage("videoPage", videoPages)) << log();
        // The video card's picture; then Yes.
        for (int picture = 1; cardPicture == 0; ++picture) {
            ASSERT_LE(picture, 6) << "no video card on the Video page\n" << log();
            const size_t pages = shown("videoPage"), before = shown("confirm");
            ASSERT_TRUE(choosePicture(x, desktop.pid, picture));
            ASSERT_TRUE(waitForPage("confirm", before)) << log();
            const std::string text = log();
            if (text.find("Adding Test: Writes and reads back patterns in the adapter's video memory.",
                          text.rfind("The page is shown: videoPage")) != std::string::npos) {
                cardPicture = picture;
                break;
            }
            ASSERT_TRUE(choose(x, desktop.pid, "Tab", "button \"No\""));  // back to the Video page
            ASSERT_TRUE(waitForPage("videoPage", pages)) << log();
        }
        if (shown("confirm") == confirmations) {
            ASSERT_TRUE(choosePicture(x, desktop.pid, cardPicture));
            ASSERT_TRUE(waitForPage("confirm", confirmations)) << log();
        }
        const size_t ended = count(videoEnded), from = log().size(), holds = hold ? hold->held() : 0;
        ASSERT_TRUE(choose(x, desktop.pid, "Tab", "button \"Yes\""));
        // Each video test, held at its start: the window is shown before it goes on (at the first,
        // after the results page of the run before; at the others, after the video test before).
        for (int test = 1; hold && test <= 3; ++test) {
            ASSERT_TRUE(hold->awaitHold(holds + test, left()))
                << "run " << run << ": video test " << test << " did not start by the case's deadline\n"
                << log().substr(from);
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
                waitFor([&] { return minimised() >= test - 1; });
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
    ASSERT_TRUE(exitByKeyboard(x, desktop, "shift+Tab"));
    hold.reset();
}

// A question that opens as a video test ends, before the window system has brought the main window
// back. The Motherboard test link runs a script (this case's own copy of motherboard.xml) in which
// the monitor's question follows each of the video card's three video tests, three rounds over, and
// the question's step before the box has no delay, so the box opens at once. While each box is open
// the main window must come back as the window system holds it (viewable, WM_STATE Normal, on the
// screen), and it must be there at the results: a restore that the box interrupted is asked again.
TEST_F(DesktopWindow, TheWindowComesBackWhenAQuestionFollowsAVideoTest) {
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
    ASSERT_TRUE(choose(x, desktop.pid, "Tab", "link \"the motherboard tests\""));
    ASSERT_TRUE(waitForPage("confirm", 0)) << log();
    ASSERT_TRUE(choose(x, desktop.pid, "Tab", "button \"Yes\""));
    const std::string redirect = "About to redirect to results to due completion of tests";
    int questions = 0;
    while (log().find(redirect) == std::string::npos) {
        ASSERT_GT(left().count(), 0) << "the run did not end by the case's deadline\n" << log();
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
        auto next = Clock::now();
        const bool closed = waitFor(
            [&] {
                if (!isOpen()) return true;
                if (Clock::now() >= next) {
                    returnTo(x, boxes.front());
                    next = Clock::now() + 2s;
                }
                return false;
            },
            60s, 100ms);
        ASSERT_TRUE(closed) << "question " << questions << " was not closed by Return\n" << log();
    }
    EXPECT_EQ(questions, 3 * ROUNDS) << log();
    ASSERT_TRUE(waitForPage("result", 0)) << log();
    ASSERT_TRUE(shownWithin(SHOWN_WITHIN)) << "the main window was not shown at the results within " << SHOWN_WITHIN.count()
                                           << " s\n" << windowState() << log();
    ASSERT_TRUE(exitByKeyboard(x, desktop, "shift+Tab"));
}

}  // namespace
}  // namespace vntrdesktoptest
