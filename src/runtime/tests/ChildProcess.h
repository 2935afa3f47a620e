#pragma once
// Runs process_test_helper as a child with a pipe on its standard input and output, for the tests
// that need several copies of the program at once.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace vntrtest {

class ChildProcess {
public:
    // Environment changes: a value sets the variable, none removes it.
    using Environment = std::map<std::string, std::optional<std::string>>;

    explicit ChildProcess(const std::vector<std::string>& args, const Environment& changes = {}) {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            auto eq = entry.find('=');
            if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& [name, value] : changes) {
            if (value)
                env[name] = *value;
            else
                env.erase(name);
        }
        std::vector<std::string> envText;
        for (const auto& [n, v] : env) envText.push_back(n + "=" + v);
        std::vector<char*> argv, envp;
        std::string program = PROCESS_TEST_HELPER;
        argv.push_back(program.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);

        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input = in[1];
        output = out[0];
    }

    ~ChildProcess() {
        if (pid > 0 && !status) {
            ::kill(pid, SIGKILL);
            wait();
        }
        closeInput();
        if (output >= 0) ::close(output);
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // One line of the child's output; "" at its end or after 30 s without one.
    std::string readLine() {
        std::string line;
        char c;
        while (true) {
            pollfd p{output, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0) return line;
            if (::read(output, &c, 1) != 1 || c == '\n') return line;
            line += c;
        }
    }

    void closeInput() {
        if (input >= 0) ::close(input);
        input = -1;
    }

    void kill(int signal) { ::kill(pid, signal); }

    // The exit code, or 128 + the signal that ended the child.
    int wait() {
        if (!status) {
            int s = 0;
            while (::waitpid(pid, &s, 0) < 0 && errno == EINTR) {
            }
            status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
        }
        return *status;
    }

private:
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::optional<int> status;
};

}  // namespace vntrtest
