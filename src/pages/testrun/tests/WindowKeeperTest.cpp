// The main window's minimise and restore (WindowControl) on a real X server of the test's own, under
// openbox, under a window manager of the test's own that loses the first request, and under none.
// Each case sets up the order it is about, instead of hoping the scheduler finds it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QTimer>

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PageHost.h"
#include "PageType.h"
#include "RunningPageSupport.h"
#include "TestSupport.h"
#include "runtime/Exceptions.h"

namespace {

namespace fs = std::filesystem;
using namespace vntrinc;
using namespace std::chrono_literals;

// Set up by main: the test's X server (none when Xvfb is missing) and the staged installation whose
// log the keeper writes into.
std::string display;
vntrtest::StagedInstallation* installation = nullptr;

std::optional<vntrtest::Xvfb> xServer;

// The host of the pages as far as the window control needs it: the main window.
class WindowHost final : public PageHost {
public:
    QMainWindow* shell = nullptr;
    QMainWindow* getShell() const override { return shell; }
    DiagnosticAgent& getDiagnosticAgent() override { throw UnsupportedOperationException("no engine"); }
    PageFactory& getPageFactory() override { throw UnsupportedOperationException("no page factory"); }
    void addPage(const std::shared_ptr<Page>&, const PageType*) override {}
    void showPage(const PageType&) override {}
    const PageType& getCurrentPage() const override { return PageType::TEST_RUNNING_PAGE; }
    const PageType& getLastDevicePageType() const override { return PageType::STORAGE_PAGE; }
    void setStatus(const QString&) override {}
    void setShowPageListener(QWidget*, const PageType&) override {}
    void createTestConfirmationListener(QWidget*, std::shared_ptr<IScriptType>, const CursorManager*) override {}
    void createDeviceInformationListener(QWidget*, std::shared_ptr<omrelbind::Device>, const CursorManager*) override {}
    void setToolListener(QWidget*, const std::vector<std::string>&) override {}
    void setHelpAndSupportListener(QWidget*, const std::string&) override {}
    void setLogLinkListener(QWidget*, const std::vector<std::shared_ptr<ITestMessageEvent>>&) override {}
};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

constexpr uint32_t WITHDRAWN = 0, NORMAL = 1, ICONIC = 3;

// The test's own look at a window, on a connection of its own (not Qt's).
class Look {
public:
    Look() : c(xcb_connect(display.c_str(), nullptr)), wmState(atom(c, "WM_STATE")) {}
    ~Look() { xcb_disconnect(c); }
    bool viewable(xcb_window_t w) const {
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool v = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return v;
    }
    std::optional<uint32_t> state(xcb_window_t w) const {
        auto* p = xcb_get_property_reply(c, xcb_get_property(c, 0, w, wmState, wmState, 0, 2), nullptr);
        std::optional<uint32_t> s;
        if (p && p->format == 32 && xcb_get_property_value_length(p) >= 4)
            s = *static_cast<const uint32_t*>(xcb_get_property_value(p));
        std::free(p);
        return s;
    }
    // Viewable and, where a window manager keeps WM_STATE, Normal.
    bool shown(xcb_window_t w) const { return viewable(w) && state(w).value_or(NORMAL) == NORMAL; }
    bool iconic(xcb_window_t w) const { return !viewable(w) && state(w) == ICONIC; }
    std::string describe(xcb_window_t w) const {
        const auto s = state(w);
        return std::string(viewable(w) ? "viewable" : "not viewable") + ", WM_STATE " +
               (s ? std::to_string(*s) : std::string("none"));
    }
    // What a task bar or xdotool's windowminimize sends: the window iconified by someone else.
    void iconify(xcb_window_t w) const {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = w;
        m.type = atom(c, "WM_CHANGE_STATE");
        m.data.data32[0] = ICONIC;
        xcb_send_event(c, 0, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&m));
        xcb_flush(c);
    }

private:
    xcb_connection_t* c;
    xcb_atom_t wmState;
};

// A window manager of the test's own, on a thread: it maps what asks to be mapped and iconifies on
// WM_CHANGE_STATE IconicState, keeping WM_STATE as a window manager does. Once it has iconified a
// window it loses every request to show it again until the program's first request has ended (its
// activation message, which each request sends last); from then on it deiconifies on a map request
// only, the road every window manager takes. WM_CHANGE_STATE NormalState and the activation it
// ignores, as a window manager may.
class LosingWindowManager {
public:
    LosingWindowManager() : c(xcb_connect(display.c_str(), nullptr)), wake(::eventfd(0, EFD_CLOEXEC)) {
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        wmState = atom(c, "WM_STATE");
        changeState = atom(c, "WM_CHANGE_STATE");
        activeWindow = atom(c, "_NET_ACTIVE_WINDOW");
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        auto* error = xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask));
        ok = error == nullptr;
        std::free(error);
        if (ok) thread = std::thread([this] { serve(); });
    }
    ~LosingWindowManager() {
        const uint64_t one = 1;
        if (thread.joinable()) {
            (void)!::write(wake, &one, sizeof one);
            thread.join();
        }
        // The server takes the redirect back with the connection.
        xcb_disconnect(c);
        ::close(wake);
    }
    bool managing() const { return ok; }
    int lost() const { return lostRequests.load(); }

private:
    void setState(xcb_window_t w, uint32_t state) {
        const uint32_t value[2] = {state, XCB_NONE};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, wmState, wmState, 32, 2, value);
    }
    void serve() {
        std::map<xcb_window_t, bool> losing;  // iconified, and the first request to show it not over
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
                switch (e->response_type & 0x7f) {
                    case XCB_MAP_REQUEST: {
                        const auto w = reinterpret_cast<xcb_map_request_event_t*>(e)->window;
                        if (losing.count(w) && losing[w]) {
                            ++lostRequests;
                            break;
                        }
                        losing.erase(w);
                        xcb_map_window(c, w);
                        setState(w, NORMAL);
                        break;
                    }
                    case XCB_CONFIGURE_REQUEST: {
                        const auto* r = reinterpret_cast<xcb_configure_request_event_t*>(e);
                        std::vector<uint32_t> values;
                        uint16_t mask = 0;
                        const std::pair<uint16_t, uint32_t> fields[] = {
                            {XCB_CONFIG_WINDOW_X, static_cast<uint32_t>(r->x)},
                            {XCB_CONFIG_WINDOW_Y, static_cast<uint32_t>(r->y)},
                            {XCB_CONFIG_WINDOW_WIDTH, r->width},
                            {XCB_CONFIG_WINDOW_HEIGHT, r->height},
                            {XCB_CONFIG_WINDOW_BORDER_WIDTH, r->border_width}};
                        for (const auto& [bit, value] : fields)
                            if (r->value_mask & bit) {
                                mask |= bit;
                                values.push_back(value);
                            }
                        xcb_configure_window(c, r->window, mask, values.data());
                        break;
                    }
                    case XCB_CLIENT_MESSAGE: {
                        const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                        if (m->type == changeState && m->data.data32[0] == ICONIC) {
                            losing[m->window] = true;
                            setState(m->window, ICONIC);
                            xcb_unmap_window(c, m->window);
                        } else if (m->type == activeWindow && losing.count(m->window)) {
                            losing[m->window] = false;  // the first request is over
                        }
                        // Any other state asked and every other activation: ignored.
                        break;
                    }
                    default: break;
                }
                std::free(e);
            }
            xcb_flush(c);
            if (xcb_connection_has_error(c)) return;
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents & POLLIN) return;
        }
    }

    xcb_connection_t* c;
    int wake;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t wmState = XCB_ATOM_NONE, changeState = XCB_ATOM_NONE, activeWindow = XCB_ATOM_NONE;
    bool ok = false;
    std::atomic<int> lostRequests{0};
    std::thread thread;
};

// Whether openbox manages the screen: it sets _NET_SUPPORTING_WM_CHECK on the root.
bool openboxManages() {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* p = xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
                                     nullptr);
    const bool managed = p && xcb_get_property_value_length(p) == 4;
    std::free(p);
    xcb_disconnect(c);
    return managed;
}

class WindowKeeper : public ::testing::Test {
protected:
    void SetUp() override {
        if (display.empty()) GTEST_SKIP() << "no X server (Xvfb missing)";
        PageHost::install(&host);
        WindowControl::install(nullptr);
        logFrom = vntrtest::readFile(installation->logFile()).size();
    }
    void TearDown() override {
        delete host.shell;
        host.shell = nullptr;
        PageHost::install(nullptr);
        // The window manager leaves before the next case's.
        manager.reset();
        openbox.reset();
    }
    // Qt's events keep flowing while the case waits for what the window system shows (looked at
    // every 20 ms).
    static bool until(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > std::chrono::milliseconds(limit).count()) return false;
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return true;
    }
    void startOpenbox() {
        if (!fs::exists("/usr/bin/openbox")) GTEST_SKIP() << "openbox missing";
        const std::string home = (work / "home").string();
        openbox = std::make_unique<vntrtest::Child>(
            std::vector<std::string>{"/usr/bin/openbox"}, work.path(),
            std::vector<std::pair<std::string, std::string>>{
                {"DISPLAY", display}, {"HOME", home}, {"XDG_CONFIG_HOME", home}, {"XDG_CACHE_HOME", home}});
        ASSERT_TRUE(until(openboxManages)) << "openbox did not take the screen";
    }
    // The main window, shown as the window system holds it.
    xcb_window_t showMain() {
        host.shell = new QMainWindow;
        host.shell->setWindowTitle("Main");
        host.shell->resize(400, 300);
        host.shell->show();
        const auto id = static_cast<xcb_window_t>(host.shell->winId());
        EXPECT_TRUE(until([&] { return look.shown(id); })) << "the main window was not shown: " << look.describe(id);
        return id;
    }
    // A question over the main window, as the running page's message boxes open: modal, its parent
    // the main window.
    QDialog* openQuestion() {
        auto* box = new QDialog(host.shell);
        box->setWindowTitle("Question");
        box->setWindowModality(Qt::ApplicationModal);
        box->resize(200, 100);
        box->show();
        return box;
    }
    std::string logSince() const { return vntrtest::readFile(installation->logFile()).substr(logFrom); }
    static size_t count(const std::string& text, const std::string& line) {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }

    vntrtest::TempDir work;
    WindowHost host;
    Look look;
    std::unique_ptr<vntrtest::Child> openbox;
    std::unique_ptr<LosingWindowManager> manager;
    size_t logFrom = 0;
};

// The order that left the window iconic: the program minimises, the window manager iconifies, a
// question opens and the window manager shows it while the main window is iconic, and only then is
// the restore asked. openbox activates a window's modal question in its place, so a map request or
// an activation of the main window shows the question and leaves the window iconic until it
// closes; the window must come back while the question is open.
TEST_F(WindowKeeper, AQuestionShownWhileTheWindowIsIconicDoesNotKeepItThere) {
    // Shown before openbox starts, which manages the windows it finds: a window mapped while openbox
    // is still starting may never be managed.
    const auto main = showMain();
    ASSERT_NO_FATAL_FAILURE(startOpenbox());
    ASSERT_TRUE(until([&] { return look.state(main) == NORMAL && look.viewable(main); }))
        << "openbox did not manage the main window: " << look.describe(main);
    WindowControl::get().minimize();
    ASSERT_TRUE(until([&] { return look.iconic(main); })) << "not iconified: " << look.describe(main);
    QDialog* box = openQuestion();
    const auto boxId = static_cast<xcb_window_t>(box->winId());
    ASSERT_TRUE(until([&] { return look.shown(boxId); })) << "the question was not shown: " << look.describe(boxId);
    ASSERT_TRUE(look.iconic(main)) << "the order did not happen: " << look.describe(main);

    WindowControl::get().restore();
    EXPECT_TRUE(until([&] { return look.shown(main); }))
        << "the main window was not shown while the question was open: " << look.describe(main) << "\n" << logSince();
    EXPECT_TRUE(box->isVisible() && look.shown(boxId)) << "the question went: " << look.describe(boxId);
    const std::string log = logSince();
    EXPECT_EQ(count(log, "The main window is restored: the minimise has taken effect."), 1u) << log;
    delete box;
}

// A window manager that loses the first request to show the window again: the window comes back
// from a request that follows it (and without WM_CHANGE_STATE NormalState or the activation, which
// that window manager ignores).
TEST_F(WindowKeeper, AFirstRequestTheWindowManagerLosesIsAskedAgain) {
    manager = std::make_unique<LosingWindowManager>();
    ASSERT_TRUE(manager->managing()) << "another window manager holds the screen";
    const auto main = showMain();
    WindowControl::get().minimize();
    // The restore once the minimise has taken effect: a window still shown would pass at once.
    ASSERT_TRUE(until([&] { return look.iconic(main); })) << "not iconified: " << look.describe(main);
    WindowControl::get().restore();
    EXPECT_TRUE(until([&] { return look.shown(main); }))
        << "the main window was not shown: " << look.describe(main) << "\n" << logSince();
    EXPECT_GE(manager->lost(), 1) << "no request was lost: the case proves nothing";
    EXPECT_TRUE(until([&] { return logSince().find("The main window is shown again.") != std::string::npos; }));
    const std::string log = logSince();
    EXPECT_EQ(count(log, "The main window is restored: the minimise has taken effect."), 1u) << log;
    EXPECT_GE(count(log, "The main window is restored: the window system does not show it yet."), 1u) << log;
    EXPECT_EQ(count(log, "The main window is shown again."), 1u) << log;
    EXPECT_FALSE(host.shell->isMinimized());
}

// No window manager: the minimise is never taken, the window stays shown, and Qt's belief that it
// is minimised is put right. The log says the window stayed, never that it came back.
TEST_F(WindowKeeper, WithoutAWindowManagerTheWindowStaysShown) {
    const auto main = showMain();
    WindowControl::get().minimize();
    WindowControl::get().restore();
    const std::string stayed = "The main window stayed shown: the window manager did not take the minimise.";
    EXPECT_TRUE(until([&] { return logSince().find(stayed) != std::string::npos; })) << logSince();
    EXPECT_TRUE(look.shown(main)) << look.describe(main);
    EXPECT_FALSE(host.shell->isMinimized());
    const std::string log = logSince();
    EXPECT_EQ(log.find("The main window is restored:"), std::string::npos) << "nothing to ask back\n" << log;
    EXPECT_EQ(log.find("The main window is shown again."), std::string::npos) << log;
}

// A window iconified by someone else (a person, by hand) during a run or before the results: the
// window comes back, and the log says that the program made no minimise.
TEST_F(WindowKeeper, AWindowIconifiedByHandComesBackAndTheLogSaysSo) {
    struct Row {
        const char* name;
        std::function<void()> after;
        const char* why;
    };
    const Row rows[] = {
        // A screen-changing test ends: the program's minimise is left out, its restore is not.
        {"a test's end", [] { WindowControl::get().minimize(); WindowControl::get().restore(); },
         "The main window is restored: the window was iconified, not by the program."},
        {"the results", [] { WindowControl::get().bringBack(); },
         "The main window is restored: the results follow and the window was iconified, not by the program."},
    };
    manager = std::make_unique<LosingWindowManager>();
    ASSERT_TRUE(manager->managing()) << "another window manager holds the screen";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t from = vntrtest::readFile(installation->logFile()).size();
        const auto main = showMain();
        look.iconify(main);
        ASSERT_TRUE(until([&] { return look.iconic(main); })) << look.describe(main);
        row.after();
        EXPECT_TRUE(until([&] { return look.shown(main); })) << look.describe(main);
        const std::string log = vntrtest::readFile(installation->logFile()).substr(from);
        EXPECT_EQ(count(log, "The main window is minimised."), 0u) << log;
        EXPECT_EQ(count(log, "the minimise has taken effect"), 0u) << log;
        EXPECT_EQ(count(log, row.why), 1u) << log;
        delete host.shell;
        host.shell = nullptr;
    }
}

}  // namespace

// An X server of the test's own for the whole process (each case runs in a process of its own under
// CTest) and the application on it.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    vntrtest::StagedInstallation staged;
    installation = &staged;
    if (fs::exists("/usr/bin/Xvfb")) {
        xServer.emplace();
        display = xServer->display;
    }
    if (display.empty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", display.c_str());
    }
    int result;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    xServer.reset();
    std::fflush(nullptr);
    std::_Exit(result);
}
