/*
 * Helpers for the test cases: temporary folders, whole-file reads and writes, paths and a time
 * limit taken from the environment, and ways to start a program in a folder. Each start forks,
 * makes environment changes only in the child, and reports an exit code as a shell would, 128 plus
 * the signal number for a killed child. runProgram and runProgramWithin collect piped output,
 * startTraced writes it to a file for a tracer, and Child owns a process group, which Xvfb uses to
 * run a display server.
 */
#include "TestFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vntrtest {

namespace {
// In a forked child: the program in the folder, or the child's end with 127.
[[noreturn]] void execIn(const fs::path& folder, const std::vector<std::string>& argv) {
    // Exit code 127 covers both a missing folder and a failed exec, so a caller cannot tell them
    // apart from the code alone.
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}
}  // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vntrtest.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void writeFile(const fs::path& file, std::string_view content) {
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// A file that cannot be opened yields an empty string rather than an error, the same as an empty
// file.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> readLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool containsLine(const fs::path& file, std::string_view fragment) {
    for (const auto& line : readLines(file))
        if (line.find(fragment) != std::string::npos) return true;
    return false;
}

fs::path sourceDir() {
    const char* s = std::getenv("VNTR_SOURCE_DIR");
    return s ? fs::path(s) : fs::path(VNTR_SOURCE_DIR_DEFAULT);
}

fs::path installTree() {
    const char* s = std::getenv("VNTR_INSTALL_TREE");
    return s ? fs::path(s) : fs::path(VNTR_INSTALL_TREE_DEFAULT);
}

// Twenty seconds below the case's own limit, but at least 30: VNTR_CASE_TIMEOUT=100 gives 80, 40
// gives max(30, 20) = 30, and an unset, zero or non-numeric value gives 120.
int programTimeLimit() {
    const char* limit = std::getenv("VNTR_CASE_TIMEOUT");
    const int seconds = limit ? std::atoi(limit) : 0;
    return seconds > 0 ? std::max(30, seconds - 20) : 120;
}

std::string programTimeLimitText() { return std::to_string(programTimeLimit()); }

// Gives up after 1200 tries 100 ms apart, about two minutes. A missing lock file counts as free,
// and closing the descriptor releases a lock that was just taken, so this only tests the lock.
void awaitFreeProgramLock() {
    for (int i = 0; i < 1200; ++i) {
        int fd = ::open("/run/vantrel/VNTR_QEL.lock", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        if (free) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

namespace {

// A program's run, waited for without a limit or killed with its process group after `limit`.
ProgramRun run(std::optional<std::chrono::seconds> limit, const std::vector<std::string>& argv, const fs::path& folder,
               bool captureOutput, bool captureErrors, const std::vector<std::string>& unset,
               const std::vector<std::pair<std::string, std::string>>& set) {
    // Both ends close on exec; dup2 gives the child copies without that flag, so only the
    // redirected output reaches the program.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {-1, "pipe failed"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (limit) ::setpgid(0, 0);
        if (captureOutput) ::dup2(out[1], STDOUT_FILENO);
        if (captureErrors) ::dup2(out[1], STDERR_FILENO);
        for (const auto& u : unset) ::unsetenv(u.c_str());
        for (const auto& [n, v] : set) ::setenv(n.c_str(), v.c_str(), 1);
        execIn(folder, argv);
    }
    ::close(out[1]);
    // The output until it ends (the program and whatever it started have closed it) or the limit.
    const auto end = std::chrono::steady_clock::now() + limit.value_or(std::chrono::seconds(0));
    std::string output;
    bool killed = false;
    char buffer[4096];
    for (;;) {
        if (limit) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd reading{out[0], POLLIN, 0};
            // The wait is bounded by what remains of the limit; when none is left, poll is skipped
            // and the run counts as timed out.
            const int ready = left.count() > 0 ? ::poll(&reading, 1, static_cast<int>(left.count())) : 0;
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) {
                killed = true;
                break;
            }
        }
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file comes only once every holder of the write end has closed it, and that
        // includes children the program started that kept its output.
        if (n <= 0) break;
        output.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (killed) ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (killed)
        output += "[the run did not end within " + std::to_string(limit->count()) + " seconds and was killed]\n";
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), output};
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, const fs::path& folder, bool captureOutput,
                      bool captureErrors, const std::vector<std::string>& unset,
                      const std::vector<std::pair<std::string, std::string>>& set) {
    return run(std::nullopt, argv, folder, captureOutput, captureErrors, unset, set);
}

ProgramRun runProgramWithin(std::chrono::seconds limit, const std::vector<std::string>& argv, const fs::path& folder,
                            bool captureOutput, bool captureErrors, const std::vector<std::string>& unset,
                            const std::vector<std::pair<std::string, std::string>>& set) {
    return run(limit, argv, folder, captureOutput, captureErrors, unset, set);
}

// Output and errors both go to the file. The child asks to be traced before exec, so it stops at
// the exec for the parent to take over. Exit code 126 marks a refused trace request; 127 marks a
// failed open, chdir or exec.
pid_t startTraced(const std::vector<std::string>& argv, const fs::path& folder, const fs::path& outputFile,
                  const std::vector<std::string>& unset, const std::vector<std::pair<std::string, std::string>>& set) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    for (const auto& u : unset) ::unsetenv(u.c_str());
    for (const auto& [n, v] : set) ::setenv(n.c_str(), v.c_str(), 1);
    // detect_leaks=0 goes after any options already set, so it overrides an earlier setting of the
    // same option.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (asan ? std::string(asan) + ":detect_leaks=0" : "detect_leaks=0").c_str(), 1);
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

// An empty result means the texts match, or that the golden file was just rewritten because
// VNTR_UPDATE_GOLDEN is "1"; any other result names the first line that differs.
std::string compareWithGolden(std::string_view actual, const fs::path& golden) {
    fs::path file = sourceDir() / golden;
    const char* update = std::getenv("VNTR_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        writeFile(file, actual);
        return {};
    }
    if (!fs::exists(file)) return "golden file " + file.string() + " does not exist";
    std::string expected = readFile(file);
    if (expected == actual) return {};
    size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
    size_t line = 1 + static_cast<size_t>(std::count(expected.begin(), expected.begin() + static_cast<long>(i), '\n'));
    auto excerpt = [&](std::string_view s) {
        size_t b = s.rfind('\n', i == 0 ? 0 : i - 1);
        b = (b == std::string_view::npos) ? 0 : b + 1;
        size_t e = s.find('\n', i);
        return std::string(s.substr(b, (e == std::string_view::npos ? s.size() : e) - b));
    };
    return "differs from " + file.string() + " at line " + std::to_string(line) + "\n  expected: " +
           excerpt(expected) + "\n  actual:   " + excerpt(actual);
}


// The child leads its own process group, so the destructor's kill of the negated pid also reaches
// what it started. A negative outputFd leaves this process's output in place.
Child::Child(const std::vector<std::string>& argv, const fs::path& folder,
             const std::vector<std::pair<std::string, std::string>>& set, int outputFd) {
    pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        if (outputFd >= 0) {
            ::dup2(outputFd, STDOUT_FILENO);
            ::dup2(outputFd, STDERR_FILENO);
        }
        for (const auto& [n, v] : set) ::setenv(n.c_str(), v.c_str(), 1);
        execIn(folder, argv);
    }
}

Child::~Child() {
    if (pid > 0 && !code) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// Polls every 50 ms until the exit or the limit. A code already known is returned at once, and a
// failed fork (pid not above zero) yields none.
std::optional<int> Child::wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!code && pid > 0) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return code;
}

// Xvfb writes its display number and a newline to the descriptor named by -displayfd; -ac lets any
// client connect.
Xvfb::Xvfb(bool openToAll) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::vector<std::string> argv{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                  "1280x1024x24", "-nolisten", "tcp", "-noreset"};
    if (openToAll) argv.push_back("-ac");
    server.emplace(argv, fs::temp_directory_path(), std::vector<std::pair<std::string, std::string>>{});
    ::close(fds[1]);
    // The parent has already closed its copy of the write end, so the read stops at end of file if
    // the server exits without writing, and display then stays empty.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display = ":" + number;
}

}  // namespace vntrtest
