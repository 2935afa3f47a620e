#include "ModuleHost.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>

#include "MachineSource.h"
#include "vntr/module_protocol.h"

extern char** environ;

namespace vntr::omrel {

namespace proto = vntr::modproto;
using Clock = std::chrono::steady_clock;

namespace {
std::string lower(std::string s) {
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
        if (lower(t.name) == lower(name)) return &t;
    return nullptr;
}

// ---- one process ---------------------------------------------------------------------------------

ModuleProcess::~ModuleProcess() {
    killAndReap();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    if (reader.joinable()) reader.join();
    if (fd >= 0) ::close(fd);
}

void ModuleProcess::startReader() {
    reader = std::thread([this] { readLoop(); });
}

void ModuleProcess::readLoop() {
    std::string why;
    try {
        for (std::string payload; proto::readFrame(fd, payload);) {
            proto::Reader r(payload);
            if (r.kind() == proto::BOX_WITHDRAW) {
                uint32_t id = r.u32();
                int32_t reason = r.i32();
                r.end();
                std::function<void(uint32_t, int32_t)> s;
                {
                    std::lock_guard lock(mutex);
                    withdrawals[id] = reason;
                    s = sink;
                }
                if (s) s(id, reason);
                continue;
            }
            if (r.kind() < proto::REGISTER || r.kind() > proto::RESULT)
                throw proto::ProtocolError("unknown message kind " + std::to_string(r.kind()));
            std::lock_guard lock(mutex);
            inbox.push_back(std::move(payload));
            cv.notify_all();
        }
    } catch (const std::exception& e) {
        why = e.what();
    }
    std::lock_guard lock(mutex);
    eof = true;
    breach_ = why;
    cv.notify_all();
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

void ModuleProcess::setWithdrawalSink(std::function<void(uint32_t, int32_t)> s) {
    std::lock_guard lock(mutex);
    sink = std::move(s);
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
    if (reaped) return exitText;
    if (pid <= 0) return "not started";
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) {
            reaped = true;
            exitText = r == pid ? exitTextOf(status) : "ended";
            return exitText;
        }
        if (Clock::now() >= until) return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string ModuleProcess::killAndReap() {
    if (reaped || pid <= 0) return exitText;
    std::string text = reap(0);
    if (!text.empty()) return text;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
    exitText = exitTextOf(status);
    return exitText;
}

std::string ModuleProcess::lastErrorLines(size_t count) const {
    std::ifstream in(outputFile, std::ios::binary);
    if (!in) return "";
    in.seekg(static_cast<std::streamoff>(outputStart));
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
}

std::shared_ptr<std::mutex> ModuleHost::runLock(const std::string& moduleGuid) {
    std::lock_guard lock(mutex);
    auto& slot = runLocks[lower(moduleGuid)];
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
    std::string key = lower(module.guid);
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

    // The program runs with the engine's rights: refuse what someone else could have put there.
    struct stat st{};
    if (::stat(program.c_str(), &st) != 0) throw ModuleStartFailure{shown + " is missing"};
    if (!S_ISREG(st.st_mode) || ::access(program.c_str(), X_OK) != 0)
        throw ModuleStartFailure{shown + " is not an executable file"};
    if (::geteuid() == 0 && (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0))
        throw ModuleStartFailure{shown + " is refused: it is not root's or others can write it"};

    std::vector<std::pair<std::string, std::string>> settings;
    {
        std::lock_guard lock(mutex);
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

    // The environment without the engine's own switches.
    std::vector<char*> envp;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "VNTR_ENGINE_DELAYS=", 19) != 0) envp.push_back(*e);
    envp.push_back(nullptr);

    auto process = std::make_shared<ModuleProcess>();
    std::error_code ec;
    std::filesystem::create_directories(logFolder, ec);
    process->outputFile = logFolder / (program.filename().string() + ".out");
    process->outputStart = std::filesystem::exists(process->outputFile, ec) ? std::filesystem::file_size(process->outputFile, ec) : 0;
    if (ec) process->outputStart = 0;

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw ModuleStartFailure{shown + " cannot start: no socket (" + std::strerror(errno) + ")"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, process->outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0640);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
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
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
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
        std::string err = process->lastErrorLines(3);
        process->killAndReap();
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
