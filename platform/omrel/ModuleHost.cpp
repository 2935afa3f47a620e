#include "ModuleHost.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <random>
#include <sstream>

#include "MachineSource.h"
#include "base/LoaderPath.h"
#include "base/TrustedPath.h"
#include "base/WindowEnvironment.h"
#include "vntr/module_protocol.h"

extern char** environ;

namespace vntr::omrel {

namespace proto = vntr::modproto;
using Clock = std::chrono::steady_clock;

namespace {
std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

int boundMs(const std::map<std::string, std::string>& values, const std::string& key, int fallbackSeconds) {
    auto it = values.find(key);
    if (it == values.end()) return fallbackSeconds * 1000;
    try {
        double seconds = std::stod(it->second);
        if (seconds > 0 && seconds < 86400) return static_cast<int>(seconds * 1000);
    } catch (...) {
    }
    return fallbackSeconds * 1000;
}

std::string exitTextOf(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        const char* name = sigabbrev_np(sig);
        return "signal " + std::to_string(sig) + (name ? std::string(" (SIG") + name + ")" : "");
    }
    return "status " + std::to_string(status);
}

// The module's output file in the log folder, opened for appending relative to the folder and never
// through a link; what is there and is not a plain file of ours alone is replaced, a file at the
// bound is rolled to ".1", and an existing file's mode is narrowed to 0640. -1 when it cannot be had
// (the output is then dropped). `raceLink` (tests only): a link to it is put in the file's place
// just before the open, as one who can write the folder could.
int openOutput(const std::filesystem::path& folder, const std::string& name, std::uintmax_t& size,
               const std::filesystem::path& raceLink) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return -1;
    struct stat st{};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)
            ::unlinkat(dir, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);
        else if (static_cast<std::uintmax_t>(st.st_size) >= ModuleProcess::OUTPUT_LIMIT)
            ::renameat(dir, name.c_str(), dir, (name + ".1").c_str());
    }
    if (!raceLink.empty()) ::symlinkat(raceLink.c_str(), dir, name.c_str());
    int fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0640);
    ::close(dir);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        return -1;
    }
    if ((st.st_mode & 07777 & ~static_cast<mode_t>(0640)) != 0) ::fchmod(fd, st.st_mode & 0640);
    size = static_cast<std::uintmax_t>(st.st_size);
    return fd;
}

ModuleRegistration parseRegistration(const std::string& payload) {
    proto::Reader r(payload);
    if (r.kind() != proto::REGISTER) throw proto::ProtocolError("the first message is not a registration");
    ModuleRegistration reg;
    reg.major = r.u32();
    reg.minor = r.u32();
    reg.build = r.text();
    uint32_t tests = r.count();
    for (uint32_t i = 0; i < tests; ++i) {
        ModuleRegistration::Test t;
        t.name = r.text();
        t.capability = r.text();
        t.destructive = r.u32() != 0;
        uint32_t params = r.count();
        for (uint32_t k = 0; k < params; ++k) {
            ModuleRegistration::Parameter p;
            p.name = r.text();
            p.type = r.text();
            p.defaults = r.texts();
            p.text = r.text();
            if (p.type != "UINT32" && p.type != "BOOLEAN" && p.type != "STRING" && p.type != "STRINGARRAY")
                throw proto::ProtocolError("parameter " + p.name + " has the unknown type " + p.type);
            t.parameters.push_back(std::move(p));
        }
        reg.tests.push_back(std::move(t));
    }
    reg.events = r.texts();
    reg.strings = r.texts();
    r.end();
    return reg;
}

}  // namespace

const ModuleRegistration::Test* ModuleRegistration::test(const std::string& name) const {
    for (const auto& t : tests)
        if (lowered(t.name) == lowered(name)) return &t;
    return nullptr;
}

// ---- one process ---------------------------------------------------------------------------------

ModuleProcess::~ModuleProcess() {
    killAndReap();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    if (reader.joinable()) reader.join();
    if (fd >= 0) ::close(fd);
    if (wakeFd >= 0) {
        const uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof one);
    }
    if (drainer.joinable()) drainer.join();
    for (int f : {outputPipe, outputFd, wakeFd})
        if (f >= 0) ::close(f);
}

void ModuleProcess::startOutput(int pipeFd, int out, std::uintmax_t size) {
    outputPipe = pipeFd;
    outputFd = out;
    outputSize = size;
    wakeFd = ::eventfd(0, EFD_CLOEXEC);
    outputDone = false;
    drainer = std::thread([this] { drainLoop(); });
}

void ModuleProcess::drainLoop() {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        pollfd polled[2] = {{outputPipe, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(polled, wakeFd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (wakeFd >= 0 && polled[1].revents != 0) break;
        const ssize_t n = ::read(outputPipe, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard lock(outputMutex);
        append(buffer.data(), static_cast<std::size_t>(n));
        // The last of it also here: what a failure quotes, whatever else shares the file.
        recent.append(buffer.data(), static_cast<std::size_t>(n));
        if (recent.size() > RECENT_BYTES) recent.erase(0, recent.size() - RECENT_BYTES);
    }
    std::lock_guard lock(outputMutex);
    outputDone = true;
    outputCv.notify_all();
}

void ModuleProcess::append(const char* data, std::size_t size) {
    auto writeAll = [this](const char* p, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(outputFd, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return;
            p += w;
            n -= static_cast<std::size_t>(w);
            outputSize += static_cast<std::uintmax_t>(w);
        }
    };
    if (outputFd < 0 || outputCapped) return;
    if (outputSize + size <= OUTPUT_LIMIT) {
        writeAll(data, size);
        return;
    }
    writeAll(data, static_cast<std::size_t>(OUTPUT_LIMIT - std::min(outputSize, OUTPUT_LIMIT)));
    const std::string last = "\nengine: the output reached " + std::to_string(OUTPUT_LIMIT >> 20) +
                             " MiB; the rest of it is dropped\n";
    writeAll(last.data(), last.size());
    outputCapped = true;
}

void ModuleProcess::note(const std::string& text) {
    const std::string line = "engine: " + text + "\n";
    std::lock_guard lock(outputMutex);
    append(line.data(), line.size());
}

bool ModuleProcess::outputEnded(int waitMs) const {
    std::unique_lock lock(outputMutex);
    return outputCv.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return outputDone; });
}

void ModuleProcess::startReader() {
    reader = std::thread([this] { readLoop(); });
}

void ModuleProcess::readLoop() {
    // The socket's bytes are taken in chunks, each chunk's frames handed over in one lock: a flood
    // of messages costs a few system calls and locks per chunk, not per message. `reading` is set,
    // under the lock, only once poll() has seen bytes and before they leave the socket, and cleared
    // (with a notify) in the lock that hands their frames over, so strayMessage() never misses a
    // frame that is neither in the socket nor in the inbox, nor waits on one already handed over.
    std::string buffer;
    std::size_t used = 0;  // bytes of `buffer` already taken as frames
    std::vector<std::string> taken;
    std::string why;
    bool announced = false;
    // The run the stream is inside: from a RUN_TAKEN (its number) to a RESULT, and the boxes the
    // module asked in it. A withdrawal is taken here only inside a run, with its number and of a box
    // asked in it; any other goes to the run's thread in order, which ends the module for it (another
    // run's number, before the run or after its result, a box not asked in the run), as it does for
    // a RUN_TAKEN of another run than the one in flight.
    // A withdrawal of a box already answered crossed the answer and is dropped. It stands for the
    // last box of its id before it in the stream: the run's thread marks a box answered before it
    // sends the answer, and the module asks that id again only once it has read the answer, so a
    // withdrawal seen before the next BOX of that id finds the earlier box answered, never the
    // later one open.
    bool inRun = false;
    uint32_t streamRun = 0;
    auto handOver = [&](bool stillReading) {
        std::lock_guard lock(mutex);
        for (auto& payload : taken) inbox.push_back(std::move(payload));
        taken.clear();
        reading = announced = stillReading;
        cv.notify_all();
    };
    try {
        char chunk[64 * 1024];
        for (;;) {
            if (!announced) {
                pollfd p{fd, POLLIN, 0};
                while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
                }
                std::lock_guard lock(mutex);
                reading = announced = true;
            }
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (buffer.size() > used)
                    throw proto::ProtocolError(buffer.size() - used < 4 ? "stream ended inside a length"
                                                                        : "stream ended inside a message");
                break;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
            for (;;) {
                const std::size_t left = buffer.size() - used;
                if (left < 4) break;
                const uint32_t size = proto::payloadLength(reinterpret_cast<const unsigned char*>(buffer.data() + used));
                if (left - 4 < size) break;
                const std::size_t at = used + 4;
                used = at + size;
                const auto kind = static_cast<uint8_t>(buffer[at]);
                const auto* fields = reinterpret_cast<const unsigned char*>(buffer.data() + at + 1);
                if (kind == proto::BOX_WITHDRAW) {
                    // The run, the box and the answer it stands for: three fields and nothing more.
                    if (size != 13)
                        throw proto::ProtocolError(size < 13 ? "message shorter than its fields" : "trailing bytes in a message");
                    const uint32_t run = proto::le32(fields);
                    const uint32_t id = proto::le32(fields + 4);
                    const auto reason = static_cast<int32_t>(proto::le32(fields + 8));
                    // What came before the withdrawal is handed over first, in order.
                    std::function<void(uint32_t, int32_t)> s;
                    bool crossed = false;
                    {
                        std::lock_guard lock(mutex);
                        for (auto& earlier : taken) inbox.push_back(std::move(earlier));
                        taken.clear();
                        const auto asked = runBoxes.find(id);
                        if (!inRun || streamRun != run || asked == runBoxes.end()) {
                            inbox.push_back(buffer.substr(at, size));
                            cv.notify_all();
                            continue;
                        }
                        crossed = !asked->second;
                        if (!crossed) {
                            withdrawals[id] = reason;
                            s = sink;
                        }
                        cv.notify_all();
                    }
                    if (crossed)
                        note("the module withdrew its box " + std::to_string(id) + " of the run number " +
                             std::to_string(run) + " after the box was answered; the withdrawal is dropped");
                    if (s) s(id, reason);
                    continue;
                }
                if (kind < proto::REGISTER || kind > proto::RUN_TAKEN)
                    throw proto::ProtocolError("unknown message kind " + std::to_string(kind));
                if (kind == proto::RUN_TAKEN && size >= 5) {
                    inRun = true;
                    streamRun = proto::le32(fields);
                    std::lock_guard lock(mutex);
                    runBoxes.clear();
                    withdrawals.clear();
                } else if (kind == proto::RESULT) {
                    inRun = false;
                } else if (kind == proto::BOX && size >= 9 && inRun && proto::le32(fields) == streamRun) {
                    std::lock_guard lock(mutex);
                    runBoxes[proto::le32(fields + 4)] = true;
                }
                taken.push_back(buffer.substr(at, size));
            }
            buffer.erase(0, used);
            used = 0;
            // A part of a frame still to come keeps the announcement; otherwise the next poll waits.
            handOver(!buffer.empty());
        }
    } catch (const std::exception& e) {
        why = e.what();
    }
    std::lock_guard lock(mutex);
    for (auto& payload : taken) inbox.push_back(std::move(payload));
    eof = true;
    breach_ = why;
    reading = false;
    cv.notify_all();
}

std::optional<std::string> ModuleProcess::strayMessage(int waitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    std::unique_lock lock(mutex);
    for (;;) {
        if (!inbox.empty()) return inbox.front();
        if (eof) return std::nullopt;
        int unread = 0;
        if (!reading && (::ioctl(fd, FIONREAD, &unread) != 0 || unread == 0)) return std::nullopt;
        // Bytes are on their way: a stray message (a withdrawal outside a run is one too).
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        cv.wait_for(lock, std::chrono::milliseconds(10));
    }
}

bool ModuleProcess::next(std::string& payload, int waitMs) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return !inbox.empty() || eof; });
    if (inbox.empty()) return false;
    payload = std::move(inbox.front());
    inbox.pop_front();
    return true;
}

bool ModuleProcess::send(const std::string& frame) {
    std::lock_guard lock(sendMutex);
    return proto::sendFrame(fd, frame);
}

std::optional<int32_t> ModuleProcess::takeWithdrawal(uint32_t boxId) {
    std::lock_guard lock(mutex);
    auto it = withdrawals.find(boxId);
    if (it == withdrawals.end()) return std::nullopt;
    int32_t r = it->second;
    withdrawals.erase(it);
    return r;
}

void ModuleProcess::boxAnswered(uint32_t boxId) {
    std::lock_guard lock(mutex);
    if (auto asked = runBoxes.find(boxId); asked != runBoxes.end()) asked->second = false;
    withdrawals.erase(boxId);
}

void ModuleProcess::setWithdrawalSink(std::function<void(uint32_t, int32_t)> s) {
    std::lock_guard lock(mutex);
    sink = std::move(s);
}

uint32_t ModuleProcess::numberRun(const std::string& test) {
    uint32_t number = 0;
    for (;;) {
        const ssize_t got = ::getrandom(&number, sizeof number, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got != static_cast<ssize_t>(sizeof number)) number = static_cast<uint32_t>(std::random_device{}());
        if (!testOfRun(number)) break;
    }
    runs.emplace_back(number, test);
    if (runs.size() > RUNS_KEPT) runs.pop_front();
    return number;
}

std::optional<std::string> ModuleProcess::testOfRun(uint32_t number) const {
    for (const auto& [n, test] : runs)
        if (n == number) return test;
    return std::nullopt;
}

bool ModuleProcess::ended() const {
    std::lock_guard lock(mutex);
    return eof && inbox.empty();
}

std::string ModuleProcess::breach() const {
    std::lock_guard lock(mutex);
    return breach_;
}

std::string ModuleProcess::reap(int ms) {
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        {
            // The run's thread looks while the engine may be stopping every module.
            std::lock_guard lock(reapMutex);
            if (reaped) return exitText;
            if (pid <= 0) return "not started";
            // Seen ended but not yet reaped, its group id stays reserved: whatever it started is
            // ended with the group before the program is reaped.
            siginfo_t info{};
            int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
            if (r == 0 && info.si_pid == pid) {
                ::kill(-pid, SIGKILL);
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                reaped = true;
                exitText = exitTextOf(status);
                return exitText;
            }
            if (r < 0 && errno == ECHILD) {
                reaped = true;
                exitText = "ended";
                return exitText;
            }
        }
        if (Clock::now() >= until) return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string ModuleProcess::killAndReap() {
    std::string text = reap(0);
    if (!text.empty()) return text;
    std::lock_guard lock(reapMutex);
    if (reaped) return exitText;
    ::kill(-pid, SIGKILL);  // the program's group: it and whatever it started
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
    exitText = exitTextOf(status);
    return exitText;
}

std::string ModuleProcess::lastErrorLines(size_t count) const {
    // The program has ended: what it wrote last is kept once the pipe is drained.
    outputEnded(2000);
    std::string tail;
    {
        std::lock_guard lock(outputMutex);
        tail = recent;
    }
    std::istringstream in(tail);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.rfind("engine: ", 0) != 0) lines.push_back(line);  // the engine's own notes
        if (lines.size() > count) lines.erase(lines.begin());
    }
    std::string text;
    for (const auto& l : lines) text += (text.empty() ? "" : " | ") + l;
    return text;
}

// ---- the host ------------------------------------------------------------------------------------

ModuleHost& ModuleHost::instance() {
    static ModuleHost* host = new ModuleHost();  // engine threads may use it until the process ends
    return *host;
}

ModuleHost::ModuleHost() {
    installation = machine::libraryFolder();
    auto values = vntr::machine::engineSettings(installation);
    registrationMs_ = boundMs(values, "module.registration.seconds", 10);
    stopMs_ = boundMs(values, "module.stop.seconds", 60);
    quitMs_ = boundMs(values, "module.quit.seconds", 5);
    std::filesystem::path folder = values.count("module.log.folder") ? values["module.log.folder"] : "Logging";
    logFolder = folder.is_absolute() ? folder : installation / folder;
    configuredLogFolder = logFolder;
}

void ModuleHost::setLogFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex);
    logFolder = folder.empty() ? configuredLogFolder : folder;
}

void ModuleHost::setOutputRaceLink(const std::filesystem::path& target) {
    std::lock_guard lock(mutex);
    outputRaceLink = target;
}

std::shared_ptr<std::mutex> ModuleHost::runLock(const std::string& moduleGuid) {
    std::lock_guard lock(mutex);
    auto& slot = runLocks[lowered(moduleGuid)];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
}

void ModuleHost::addSetting(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex);
    extraSettings.emplace_back(name, value);
}

void ModuleHost::setBounds(int registrationMs, int stopMs, int quitMs) {
    std::lock_guard lock(mutex);
    registrationMs_ = registrationMs;
    stopMs_ = stopMs;
    quitMs_ = quitMs;
}

void ModuleHost::clearSettings() {
    std::lock_guard lock(mutex);
    extraSettings.clear();
}

size_t ModuleHost::liveProcesses() const {
    std::lock_guard lock(mutex);
    return processes.size();
}

std::shared_ptr<ModuleProcess> ModuleHost::processFor(const machine::ModuleDescription& module,
                                                      const std::vector<std::pair<std::string, std::string>>& testSettings,
                                                      const std::string& language) {
    std::string key = lowered(module.guid);
    std::shared_ptr<ModuleProcess> existing;
    {
        std::lock_guard lock(mutex);
        auto it = processes.find(key);
        if (it != processes.end()) existing = it->second;
    }
    if (existing && !existing->ended() && existing->reap(0).empty()) return existing;
    if (existing) discard(existing);
    auto started = start(module, testSettings, language);
    std::lock_guard lock(mutex);
    processes[key] = started;
    return started;
}

void ModuleHost::discard(const std::shared_ptr<ModuleProcess>& process) {
    {
        std::lock_guard lock(mutex);
        for (auto it = processes.begin(); it != processes.end(); ++it)
            if (it->second == process) {
                processes.erase(it);
                break;
            }
    }
    process->killAndReap();
}

void ModuleHost::stopAll() {
    std::map<std::string, std::shared_ptr<ModuleProcess>> all;
    {
        std::lock_guard lock(mutex);
        all.swap(processes);
    }
    for (auto& [name, p] : all) p->send(proto::Writer(proto::QUIT).frame());
    auto until = Clock::now() + std::chrono::milliseconds(quitMs_);
    for (auto& [name, p] : all) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
        if (p->reap(std::max(0, left)).empty()) p->killAndReap();
    }
}

std::shared_ptr<ModuleProcess> ModuleHost::start(const machine::ModuleDescription& module,
                                                 const std::vector<std::pair<std::string, std::string>>& testSettings,
                                                 const std::string& language) {
    std::filesystem::path program(module.program);
    if (!program.is_absolute()) program = installation / program;
    program = program.lexically_normal();
    const std::string shown = "module program " + program.string() + " of " + module.guid;

    // The program runs with the engine's rights: refuse what someone else could have put there,
    // along its whole path, and the libraries beside it that it or its tests may load.
    struct stat st{};
    if (::stat(program.c_str(), &st) != 0) throw ModuleStartFailure{shown + " is missing"};
    if (!S_ISREG(st.st_mode) || ::access(program.c_str(), X_OK) != 0)
        throw ModuleStartFailure{shown + " is not an executable file"};
    // The environment without the engine's own switches; run as root, only what root keeps (the
    // program cleared the rest at its start, but an engine inside another process may not have).
    std::vector<char*> envp;
    std::vector<std::string> libraryPath;
    bool libraryPathSeen = false;  // the loader takes the first
    const bool root = ::geteuid() == 0;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, "VNTR_ENGINE_DELAYS=", 19) == 0) continue;
        if (root && !vntr::base::keptAsItIsForRoot(*e)) continue;
        envp.push_back(*e);
        if (!libraryPathSeen && std::strncmp(*e, "LD_LIBRARY_PATH=", 16) == 0) {
            libraryPathSeen = true;
            std::istringstream entries(*e + 16);
            for (std::string entry; std::getline(entries, entry, ':');) libraryPath.push_back(entry);
        }
    }
    envp.push_back(nullptr);
    if (::geteuid() == 0) {
        vntr::base::TrustVerdict trust = vntr::base::checkRootOnly(program.string());
        if (trust.trusted) trust = vntr::base::checkLibrariesIn(std::filesystem::path(trust.resolved).parent_path().string(), 0);
        // Whatever the loader finds for it runs as root too: every folder it will search.
        if (trust.trusted) trust = vntr::base::checkLoaderFolders(program.string(), libraryPath, program.parent_path().string(), 0);
        if (!trust.trusted) throw ModuleStartFailure{shown + " is refused: " + trust.reason};
    }

    std::vector<std::pair<std::string, std::string>> settings;
    std::filesystem::path logFolder;
    {
        std::lock_guard lock(mutex);
        logFolder = this->logFolder;
        settings.emplace_back("vntr.language", language);
        settings.emplace_back("vntr.log.folder", logFolder.string());
        settings.insert(settings.end(), module.settings.begin(), module.settings.end());
        settings.insert(settings.end(), testSettings.begin(), testSettings.end());
        settings.insert(settings.end(), extraSettings.begin(), extraSettings.end());
    }
    constexpr int CHILD_FD = 3;
    std::vector<std::string> args{program.string()};
    for (const auto& [n, v] : settings) args.push_back("-D" + n + "=" + v);
    args.push_back(std::to_string(CHILD_FD));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    auto process = std::make_shared<ModuleProcess>();
    std::error_code ec;
    std::filesystem::create_directories(logFolder, ec);
    process->outputFile = logFolder / (program.filename().string() + ".out");
    std::uintmax_t outputSize = 0;
    const int out = openOutput(logFolder, process->outputFile.filename().string(), outputSize, outputRaceLink);
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        if (out >= 0) ::close(out);
        throw ModuleStartFailure{shown + " cannot start: no pipe (" + std::strerror(errno) + ")"};
    }
    process->startOutput(output[0], out, outputSize);

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        ::close(output[1]);
        throw ModuleStartFailure{shown + " cannot start: no socket (" + std::strerror(errno) + ")"};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    posix_spawn_file_actions_adddup2(&actions, fds[1], CHILD_FD);  // the copy is inherited, the original not
    posix_spawn_file_actions_addclosefrom_np(&actions, CHILD_FD + 1);
    std::string folder = program.parent_path().string();
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // A group of its own, ended whole: nothing the program starts outlives it.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    ::close(output[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw ModuleStartFailure{shown + " cannot start: " + std::strerror(rc)};
    }
    process->pid = pid;
    process->fd = fds[0];
    process->startReader();

    std::string payload;
    if (!process->next(payload, registrationMs_)) {
        std::string why = process->ended() ? "ended before registering (" + process->killAndReap() + ")"
                                           : "did not register within " + std::to_string(registrationMs_ / 1000) + " s";
        process->killAndReap();
        std::string err = process->lastErrorLines(3);
        throw ModuleStartFailure{shown + " " + why + (err.empty() ? "" : ": " + err)};
    }
    try {
        process->registration = parseRegistration(payload);
    } catch (const std::exception& e) {
        process->killAndReap();
        throw ModuleStartFailure{shown + " broke the protocol at registration: " + e.what()};
    }
    return process;
}

}  // namespace vntr::omrel
