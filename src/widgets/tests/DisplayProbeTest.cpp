// The display probe against servers of the test's own: X servers that answer (at once or late, and
// check the cookie they are sent), close, never answer or never take the connection, at an X
// display's socket path, its abstract name or a TCP port; authority files of every shape; and
// Wayland with Qt's Wayland plugin present (this program's qt.conf points Qt's plugin folder at a
// folder the test fills), so that the probe reaches the compositor check. Every probe runs in a
// child of its own, with the environment of its row, and is waited for (bounded) to its end.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "TestFiles.h"
#include "UnopenableDisplays.h"
#include "widgets/DisplayProbe.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;  // unset when empty

// The probe's clock in the rows whose display never answers: short, so that a row takes seconds.
const std::pair<std::string, std::optional<std::string>> SHORT_CLOCK{"VNTR_DISPLAY_SECONDS", "2"};
const std::string LATE = ": it did not answer within 2 seconds";

void writeLine(int fd, const std::string& text) {
    const std::string line = text + "\n";
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(1);
}

struct ChildEnd {
    std::vector<std::string> lines;  // what the child wrote, a line each
    int code = -1;                   // its exit code
};

// Runs `body` in a child with `env` applied, handing it the descriptor its lines go to; nullopt when
// the child did not end within `bound` (it is killed then).
std::optional<ChildEnd> inChild(const Environment& env, const std::function<void(int out)>& body,
                                std::chrono::seconds bound = 60s) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "XDG_SESSION_TYPE",
                                 "VNTR_DISPLAY_SECONDS"})
            ::unsetenv(name);
        for (const auto& [name, value] : env) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        body(out[1]);
        ::_exit(0);
    }
    ::close(out[1]);
    const auto end = std::chrono::steady_clock::now() + bound;
    std::string text;
    bool done = false;
    for (char buffer[512];;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd reading{out[0], POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&reading, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            done = n == 0;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (!done) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!done) return std::nullopt;
    ChildEnd ended;
    ended.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    for (std::size_t at = 0, eol; (eol = text.find('\n', at)) != std::string::npos; at = eol + 1)
        ended.lines.push_back(text.substr(at, eol - at));
    return ended;
}

// The probe's answers in a child, each of `times` probes one line.
std::optional<std::vector<std::string>> probeInChild(const Environment& env, int times = 1) {
    const auto end = inChild(env, [&](int out) {
        for (int i = 0; i < times; ++i) writeLine(out, vntrinc::Ui::whyDisplayCannotOpen());
    });
    if (!end) return std::nullopt;
    return end->lines;
}

std::string probeOnce(const Environment& env) {
    const auto lines = probeInChild(env);
    if (!lines) return "<the probe did not end within a minute>";
    return lines->empty() ? "<no answer>" : lines->front();
}

enum class Serves { Answers, AnswersLate, Closes, NeverAnswers, AnswersTheFirst, NeverTakes };
enum class At { SocketFile, Abstract, Tcp };

// A fresh X server's first answer, while it sets itself up: past the tests' short clocks and past
// 5 s, well within the program's own bound.
constexpr auto LATE_ANSWER = 6s;

// An X server of the test's own at a free display number: it answers the connection setup (with
// success, or when it wants a cookie and is not sent it, with a refusal), at once or after
// LATE_ANSWER, closes the connection at once, or keeps it open and never answers. One that never
// takes a connection (over TCP) has its accept queue full: the kernel drops further SYNs, so a
// connect to it stays in progress until the client's retries run out (about two minutes).
class TestXServer {
public:
    TestXServer(At at, Serves serves, std::string cookie = {}) : serves(serves), cookie(std::move(cookie)) {
        if (at == At::Tcp) {
            // A number whose port is free as well.
            for (int tries = 0; listener < 0 && tries < 50; ++tries) {
                display = std::make_unique<vntrtest::FreeXDisplay>(display ? display->number() + 1 : 880);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(static_cast<std::uint16_t>(6000 + display->number()));
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                listener = listenAt(AF_INET, reinterpret_cast<const sockaddr*>(&address), sizeof address);
                if (listener >= 0 && serves == Serves::NeverTakes && !fillQueue(address)) {
                    ::close(listener);
                    listener = -1;
                }
            }
            name = "127.0.0.1:" + std::to_string(display->number());
        } else {
            display = std::make_unique<vntrtest::FreeXDisplay>(880);
            const std::string path = display->socketPath();
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            socklen_t length;
            if (at == At::Abstract) {
                std::memcpy(address.sun_path + 1, path.data(), path.size());
                length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            } else {
                std::memcpy(address.sun_path, path.data(), path.size());
                length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
                file = path;
            }
            listener = listenAt(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length);
            name = ":" + std::to_string(display->number());
        }
        if (listener >= 0 && ::pipe2(wake, O_CLOEXEC) == 0) server = std::thread([this] { serve(); });
    }
    ~TestXServer() {
        stop();
        for (int fd : {listener, wake[0], wake[1]})
            if (fd >= 0) ::close(fd);
        for (int fd : kept) ::close(fd);
        if (!file.empty()) ::unlink(file.c_str());
    }
    bool listening() const { return server.joinable(); }
    int number() const { return display->number(); }
    // The connections made to it so far: the server stops, and those it has not taken yet are
    // taken now (a client's connect has ended once it is queued here).
    int connectionsMade() {
        stop();
        ::fcntl(listener, F_SETFL, O_NONBLOCK);
        for (int client; (client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            ++connections;
            kept.push_back(client);
        }
        return connections;
    }
    std::string name;  // its DISPLAY

private:
    void stop() {
        if (!server.joinable()) return;
        [[maybe_unused]] const ssize_t n = ::write(wake[1], "s", 1);
        server.join();
    }
    int listenAt(int family, const sockaddr* address, socklen_t length) const {
        const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        if (family == AF_INET) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // A backlog of 0 holds one connection: the one fillQueue makes.
        if (fd >= 0 && ::bind(fd, address, length) == 0 && ::listen(fd, serves == Serves::NeverTakes ? 0 : 16) == 0)
            return fd;
        if (fd >= 0) ::close(fd);
        return -1;
    }
    // One connection that is never taken fills the queue (on the loopback it is queued by the time
    // the connect returns).
    bool fillQueue(const sockaddr_in& address) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (filler < 0) return false;
        kept.push_back(filler);
        return ::connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    // Reads exactly n bytes unless the stop is asked for or the client goes.
    bool readAll(int fd, char* into, std::size_t n) {
        while (n > 0) {
            pollfd waiting[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (::poll(waiting, 2, -1) <= 0 || waiting[1].revents != 0) return false;
            const ssize_t got = ::read(fd, into, n);
            if (got <= 0) return false;
            into += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }
    void answer(int fd) {
        // The setup request: byte order, pad, version, the cookie's name and data lengths, pad; then
        // the name and the data, each padded to four bytes.
        char head[12];
        if (!readAll(fd, head, sizeof head)) return;
        const bool little = head[0] == 'l';
        const auto u16 = [&](int at) {
            const auto a = static_cast<unsigned char>(head[at]), b = static_cast<unsigned char>(head[at + 1]);
            return static_cast<std::size_t>(little ? a | b << 8 : a << 8 | b);
        };
        const std::size_t nameLength = u16(6), dataLength = u16(8);
        std::string rest((nameLength + 3) / 4 * 4 + (dataLength + 3) / 4 * 4, '\0');
        if (!readAll(fd, rest.data(), rest.size())) return;
        const std::string sentName = rest.substr(0, nameLength);
        const std::string sentData = rest.substr((nameLength + 3) / 4 * 4, dataLength);
        const bool accepted = cookie.empty() || (sentName == "MIT-MAGIC-COOKIE-1" && sentData == cookie);
        // Success: the header and 32 bytes of a setup without screens. Refusal: a reason of 4 bytes.
        std::string reply(accepted ? 40 : 12, '\0');
        reply[0] = accepted ? 1 : 0;
        reply[1] = accepted ? 0 : 4;
        reply[little ? 2 : 3] = 11;  // protocol 11.0
        reply[little ? 6 : 7] = accepted ? 8 : 1;
        if (!accepted) reply.replace(8, 4, "no! ");
        [[maybe_unused]] const ssize_t n = ::write(fd, reply.data(), reply.size());
    }
    void serve() {
        for (;;) {
            pollfd waiting[2] = {{serves == Serves::NeverTakes ? -1 : listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (::poll(waiting, 2, -1) < 0 && errno == EINTR) continue;
            if (waiting[1].revents != 0) return;
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++connections;
            if (serves == Serves::AnswersLate) {
                kept.push_back(client);
                pollfd stopping{wake[0], POLLIN, 0};
                const int late = static_cast<int>(std::chrono::milliseconds(LATE_ANSWER).count());
                if (::poll(&stopping, 1, late) != 0) return;
                answer(client);
                continue;
            }
            if (serves == Serves::Answers || (serves == Serves::AnswersTheFirst && connections == 1)) answer(client);
            if (serves == Serves::Closes)
                ::close(client);
            else
                kept.push_back(client);
        }
    }

    std::unique_ptr<vntrtest::FreeXDisplay> display;
    Serves serves;
    std::string cookie;
    int listener = -1;
    int wake[2] = {-1, -1};
    std::string file;
    std::vector<int> kept;
    int connections = 0;
    std::thread server;
};

// One entry of an authority file: family, address, display number, cookie kind and cookie.
std::string authorityEntry(std::uint16_t family, const std::string& address, const std::string& number,
                           const std::string& name, const std::string& data) {
    std::string entry{static_cast<char>(family >> 8), static_cast<char>(family & 0xff)};
    for (const std::string* part : {&address, &number, &name, &data})
        entry += std::string{static_cast<char>(part->size() >> 8), static_cast<char>(part->size() & 0xff)} + *part;
    return entry;
}

std::string hostName() {
    char host[256] = "";
    ::gethostname(host, sizeof host - 1);
    return host;
}

constexpr std::uint16_t LOCAL = 256, WILD = 65535;
const std::string COOKIE = "0123456789abcdef";

std::string x(const std::string& display) { return "the X display \"" + display + "\" cannot be opened"; }

}  // namespace

// A server that answers opens, and only with the cookie the authority file holds for it (this
// machine by its name, or any host, and the display's number or any); a server that closes, one that
// never answers (in time: ended when the opening's clock runs out) and an authority file that is not
// a plain file each give the reason, named.
TEST(DisplayProbe, AnXDisplayOpensWhenItAnswersAndOtherwiseSaysWhy) {
    vntrtest::TempDir work;
    const fs::path authority = work / "authority", link = work / "authority-link", fifo = work / "fifo",
                   huge = work / "huge", missing = work / "missing";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    vntrtest::writeFile(huge, std::string((1 << 20) + 1, 'a'));
    struct Row {
        const char* shape;
        At at;
        Serves serves;
        std::string cookie;  // what the server wants; "" any
        // The authority file: its entries (family, address, number, where % is the server's, and
        // cookie), or a path of its own.
        std::vector<std::tuple<std::uint16_t, std::string, std::string, std::string>> entries;
        std::optional<fs::path> file;
        std::string reason;  // after the display's "cannot be opened"; "-" when it opens
    } rows[] = {
        {"answers, wants nothing", At::SocketFile, Serves::Answers, "", {}, missing, "-"},
        {"answers at the abstract name", At::Abstract, Serves::Answers, "", {}, missing, "-"},
        {"answers over TCP", At::Tcp, Serves::Answers, "", {}, missing, "-"},
        {"answers late, under the program's own clock", At::SocketFile, Serves::AnswersLate, "", {}, missing, "-"},
        {"wants the cookie of this host and number", At::SocketFile, Serves::Answers, COOKIE,
         {{LOCAL, "elsewhere", "%", "wrong"}, {LOCAL, hostName(), "1%", "wrong"}, {LOCAL, hostName(), "%", COOKIE}}, {}, "-"},
        {"wants the cookie of any host", At::Abstract, Serves::Answers, COOKIE, {{LOCAL, "elsewhere", "%", "wrong"}, {WILD, "", "%", COOKIE}}, {}, "-"},
        {"wants the cookie of any number, over TCP to this machine", At::Tcp, Serves::Answers, COOKIE,
         {{LOCAL, hostName(), "", COOKIE}}, {}, "-"},
        {"wants a cookie the file holds for another number only", At::SocketFile, Serves::Answers, COOKIE,
         {{LOCAL, hostName(), "9999", COOKIE}}, {}, ""},
        {"wants a cookie, and the file is missing", At::SocketFile, Serves::Answers, COOKIE, {}, missing, ""},
        {"the authority file is a link", At::SocketFile, Serves::Answers, COOKIE, {{LOCAL, hostName(), "%", COOKIE}}, link,
         ": the authority file \"" + link.string() + "\" cannot be read: it is a link"},
        {"the authority file is a FIFO", At::SocketFile, Serves::Answers, "", {}, fifo,
         ": the authority file \"" + fifo.string() + "\" cannot be read: it is not a plain file"},
        {"the authority file is /dev/zero", At::Abstract, Serves::Answers, "", {}, fs::path("/dev/zero"),
         ": the authority file \"/dev/zero\" cannot be read: it is not a plain file"},
        {"the authority file is over its bound", At::SocketFile, Serves::Answers, "", {}, huge,
         ": the authority file \"" + huge.string() + "\" cannot be read: it is larger than 1048576 bytes"},
        {"closes", At::SocketFile, Serves::Closes, "", {}, missing, ""},
        {"never answers, at the socket file", At::SocketFile, Serves::NeverAnswers, "", {}, missing, LATE},
        {"never answers, at the abstract name", At::Abstract, Serves::NeverAnswers, "", {}, missing, LATE},
        {"never answers, over TCP", At::Tcp, Serves::NeverAnswers, "", {}, missing, LATE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shape);
        TestXServer server(row.at, row.serves, row.cookie);
        ASSERT_TRUE(server.listening());
        // Another host's entry first.
        std::string entries = authorityEntry(0, std::string("\x0a\0\0\x01", 4), "0", "MIT-MAGIC-COOKIE-1", "not this one");
        for (auto [family, address, number, data] : row.entries) {
            if (const std::size_t at = number.find('%'); at != std::string::npos)
                number.replace(at, 1, std::to_string(server.number()));
            entries += authorityEntry(family, address, number, "MIT-MAGIC-COOKIE-1", data);
        }
        vntrtest::writeFile(authority, entries);
        fs::remove(link);
        fs::create_symlink(authority, link);
        const std::string file = row.file ? row.file->string() : authority.string();
        Environment env{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", server.name}, {"XAUTHORITY", file}};
        if (row.serves == Serves::NeverAnswers) env.push_back(SHORT_CLOCK);
        const std::string why = probeOnce(env);
        EXPECT_EQ(why, row.reason == "-" ? "" : x(server.name) + row.reason);
    }
}

// Without XAUTHORITY the cookie comes from .Xauthority in HOME, read the same way.
TEST(DisplayProbe, WithoutXauthorityTheHomeFolderHoldsTheCookie) {
    vntrtest::TempDir home;
    TestXServer server(At::SocketFile, Serves::Answers, COOKIE);
    ASSERT_TRUE(server.listening());
    vntrtest::writeFile(home / ".Xauthority",
                        authorityEntry(LOCAL, hostName(), std::to_string(server.number()), "MIT-MAGIC-COOKIE-1", COOKIE));
    EXPECT_EQ(probeOnce({{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", server.name}, {"HOME", home.path().string()}}), "");
    fs::remove(home / ".Xauthority");
    ASSERT_EQ(::mkfifo((home / ".Xauthority").c_str(), 0600), 0);
    EXPECT_EQ(probeOnce({{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", server.name}, {"HOME", home.path().string()}}),
              x(server.name) + ": the authority file \"" + (home / ".Xauthority").string() +
                  "\" cannot be read: it is not a plain file");
}

// A display that did not answer in time is not waited for a second time: a caller's probe and then
// the application's own end within one limit.
TEST(DisplayProbe, ADisplayThatDidNotAnswerIsNotAskedAgain) {
    TestXServer server(At::Abstract, Serves::NeverAnswers);
    ASSERT_TRUE(server.listening());
    const auto lines = probeInChild({{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", server.name}, SHORT_CLOCK}, 2);
    ASSERT_TRUE(lines);
    const std::string why = x(server.name) + LATE;
    EXPECT_EQ(*lines, std::vector<std::string>({why, why}));
    EXPECT_EQ(server.connectionsMade(), 1);
}

// With Qt's Wayland plugin present the probe asks the compositor's socket: none there, or a listener.
TEST(DisplayProbe, WaylandIsAskedAtTheCompositorsSocket) {
    vntrtest::writeFile(fs::path(VNTR_FAKE_QT_PLUGINS) / "platforms/libqwayland-generic.so", "");
    vntrtest::TempDir runtime;
    const fs::path socket = runtime / "wayland-test";
    const std::string named = "the Wayland display \"" + socket.string() + "\" cannot be opened";
    EXPECT_EQ(probeOnce({{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", socket.string()}}), named);
    EXPECT_EQ(probeOnce({{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-test"}, {"XDG_RUNTIME_DIR", {}}}),
              "the Wayland display \"wayland-test\" cannot be opened: XDG_RUNTIME_DIR is not set");

    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    EXPECT_EQ(probeOnce({{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", socket.string()}}), "");
    EXPECT_EQ(probeOnce({{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-test"},
                         {"XDG_RUNTIME_DIR", runtime.path().string()}}),
              "");
    ::close(listener);
}

// Without QT_QPA_PLATFORM Qt tries Wayland first wherever WAYLAND_DISPLAY is set, then X; the reason
// names what was set, and says of DISPLAY only that it is not set (or empty).
TEST(DisplayProbe, TheReasonNamesWhatWasSet) {
    vntrtest::writeFile(fs::path(VNTR_FAKE_QT_PLUGINS) / "platforms/libqwayland-generic.so", "");
    vntrtest::TempDir runtime;
    const std::string wayland = (runtime / "wayland-gone").string();
    const struct {
        Environment env;
        std::string why;
    } rows[] = {
        {{}, "DISPLAY is not set"},
        {{{"DISPLAY", ""}}, "DISPLAY is empty"},
        {{{"WAYLAND_DISPLAY", wayland}}, "the Wayland display \"" + wayland + "\" cannot be opened; DISPLAY is not set"},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", wayland}, {"DISPLAY", "/no/display"}},
         "the Wayland display \"" + wayland + "\" cannot be opened; the X display \"/no/display\" cannot be opened"},
    };
    for (const auto& row : rows) EXPECT_EQ(probeOnce(row.env), row.why);
}

namespace {

int lateLines = -1;

[[noreturn]] void endLate(const std::string& why) {
    writeLine(lateLines, why);
    ::_exit(7);
}

// What Qt's own connection does after the probe: connects again and waits for the setup without a
// limit.
void connectAsQtDoes() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    (void)xcb_connection_has_error(connection);
}

}  // namespace

// One clock bounds the whole opening: a server that answers the probe and stalls the next
// connection (Qt's) ends the opening with the reason, named, when the clock runs out; one that
// answers, with the clock stopped once the platform is up, is never ended; and one that never
// answers the probe leaves the probe's reason to its caller, which alone says it (the clock runs
// out while the probe is under way).
TEST(DisplayProbe, TheClockEndsAnOpeningThatStallsAfterTheProbe) {
    TestXServer stalls(At::SocketFile, Serves::AnswersTheFirst);
    TestXServer answers(At::SocketFile, Serves::Answers);
    TestXServer silent(At::Abstract, Serves::NeverAnswers);
    ASSERT_TRUE(stalls.listening() && answers.listening() && silent.listening());
    struct Row {
        const TestXServer& server;
        std::vector<std::string> lines;
        int code;
    } rows[] = {
        {stalls, {"probed: ", x(stalls.name) + LATE}, 7},
        {answers, {"probed: ", "up"}, 0},
        {silent, {"probed: " + x(silent.name) + LATE, "given up"}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.server.name);
        const auto end = inChild({{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", row.server.name}, SHORT_CLOCK}, [](int out) {
            lateLines = out;
            vntrinc::Ui::startDisplayClock(endLate);
            const std::string why = vntrinc::Ui::whyDisplayCannotOpen();
            writeLine(out, "probed: " + why);
            if (!why.empty()) {
                // A caller slow to give up, as on a busy machine: the clock, which has run out
                // meanwhile, must still leave the end to it.
                std::this_thread::sleep_for(500ms);
                vntrinc::Ui::stopDisplayClock();
                writeLine(out, "given up");
                return;
            }
            connectAsQtDoes();
            vntrinc::Ui::stopDisplayClock();
            writeLine(out, "up");
        });
        ASSERT_TRUE(end) << "the opening did not end within a minute";
        EXPECT_EQ(end->lines, row.lines);
        EXPECT_EQ(end->code, row.code);
    }
}

// A TCP display's host name is looked up within the clock: a resolver whose server never answers
// (in a network and mount namespace of the child's own, with a silent name server on its loopback)
// gives the reason when the clock runs out, not when the resolver gives up.
TEST(DisplayProbe, AHostNameLookupThatNeverAnswersEndsWithTheClock) {
    vntrtest::TempDir work;
    vntrtest::writeFile(work / "resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:2\n");
    vntrtest::writeFile(work / "nsswitch.conf", "hosts: dns\n");
    const std::string display = "display-host.test:0";
    const auto started = std::chrono::steady_clock::now();
    const auto end = inChild({{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display}, SHORT_CLOCK}, [&](int out) {
        const auto cannot = [&](const char* what) {
            writeLine(out, std::string("cannot ") + what + ": " + std::strerror(errno));
            ::_exit(3);
        };
        if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) cannot("make namespaces");
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) cannot("make the mounts private");
        for (const char* file : {"resolv.conf", "nsswitch.conf"})
            if (::mount((work / file).c_str(), (fs::path("/etc") / file).c_str(), nullptr, MS_BIND, nullptr) != 0)
                cannot("bind the resolver's files");
        const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq loopback{};
        std::strcpy(loopback.ifr_name, "lo");
        if (::ioctl(control, SIOCGIFFLAGS, &loopback) != 0) cannot("read the loopback's flags");
        loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
        if (::ioctl(control, SIOCSIFFLAGS, &loopback) != 0) cannot("bring the loopback up");
        // The name server: takes the questions and answers none.
        const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) cannot("serve names");
        writeLine(out, vntrinc::Ui::whyDisplayCannotOpen());
    });
    ASSERT_TRUE(end) << "the probe did not end within a minute";
    if (end->code == 3) GTEST_SKIP() << end->lines.front();
    EXPECT_EQ(end->lines, std::vector<std::string>{x(display) + LATE});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "the probe waited for the resolver";
}

// Every wait of the probe ends at the one deadline, however far it is: a TCP connect that never
// completes (the server's accept queue is full) is given up when the clock runs out, past a minute
// when the clock is longer.
TEST(DisplayProbe, ATcpConnectThatNeverCompletesIsGivenUpWhenTheClockRunsOut) {
    // The kernel itself gives a connect up after its SYN retries: 2^(n+1)-1 seconds for n of them.
    const std::string retries = vntrtest::readFile("/proc/sys/net/ipv4/tcp_syn_retries");
    if (std::stoi(retries) < 5) GTEST_SKIP() << "the kernel gives a connect up before a minute";
    TestXServer full(At::Tcp, Serves::NeverTakes);
    ASSERT_TRUE(full.listening());
    const auto end = inChild(
        {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", full.name}, {"VNTR_DISPLAY_SECONDS", "61"}},
        [](int out) {
            const auto started = std::chrono::steady_clock::now();
            writeLine(out, vntrinc::Ui::whyDisplayCannotOpen());
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            writeLine(out, std::to_string(waited.count()));
        },
        std::chrono::seconds(vntrtest::programTimeLimit()));
    ASSERT_TRUE(end) << "the probe did not end within " << vntrtest::programTimeLimit() << " s";
    ASSERT_EQ(end->lines.size(), 2u);
    EXPECT_EQ(end->lines[0], x(full.name) + ": it did not answer within 61 seconds");
    EXPECT_GE(std::stoll(end->lines[1]), 61000) << "the probe gave up before its clock ran out";
}
