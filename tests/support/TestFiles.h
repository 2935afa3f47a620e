#pragma once
// Helpers shared by every test, the platform layers' included: temporary folders, files, the source
// and installation trees and golden-file comparison. Nothing here uses the program's own code.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vntrtest {

namespace fs = std::filesystem;

// A fresh folder under the temporary folder, removed with its contents at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return dir; }
    fs::path operator/(std::string_view rel) const { return dir / fs::path(rel); }

private:
    fs::path dir;
};

void writeFile(const fs::path& file, std::string_view content);
std::string readFile(const fs::path& file);
std::vector<std::string> readLines(const fs::path& file);
bool containsLine(const fs::path& file, std::string_view fragment);

// The source tree and the built installation tree (set by CTest).
fs::path sourceDir();
fs::path installTree();

// A program run to its end: its exit code as a parent sees it (128 + signal when killed) and what
// it wrote to the captured streams.
struct ProgramRun {
    int code;
    std::string output;
};

// Runs a program (argv[0] is its path) in a folder with the given variables unset and set, and
// captures its standard output, its standard error, or both into one text.
ProgramRun runProgram(const std::vector<std::string>& argv, const fs::path& folder, bool captureOutput,
                      bool captureErrors, const std::vector<std::string>& unset = {},
                      const std::vector<std::pair<std::string, std::string>>& set = {});
// The same, but waits at most `limit` for its end: a program still running then is killed with its
// process group, and the run's code is 128 + SIGKILL with a line that says so at the end of the output.
ProgramRun runProgramWithin(std::chrono::seconds limit, const std::vector<std::string>& argv, const fs::path& folder,
                            bool captureOutput, bool captureErrors, const std::vector<std::string>& unset = {},
                            const std::vector<std::pair<std::string, std::string>>& set = {});

// A program started in the background in a folder, with extra variables and, where given, its
// output and errors going to `outputFd`; it leads a process group of its own, which is killed with
// it at destruction unless it has ended.
class Child {
public:
    Child(const std::vector<std::string>& argv, const fs::path& folder,
          const std::vector<std::pair<std::string, std::string>>& set, int outputFd = -1);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // The exit code as a parent sees it, none when still running after the wait.
    std::optional<int> wait(std::chrono::milliseconds limit);
    bool running() { return !wait(std::chrono::milliseconds(0)).has_value(); }
    pid_t pid;

private:
    std::optional<int> code;
};

// Xvfb on the first free display (-displayfd). It never resets: a server resets when its last client
// leaves, and a program connecting just then (while a tool's look at the windows ends) is refused.
class Xvfb {
public:
    explicit Xvfb(bool openToAll = false);
    std::string display;  // ":N"; empty when the server did not start

private:
    std::optional<Child> server;
};

// Starts a program (argv[0] is its path) in a folder as a traced child (PTRACE_TRACEME: it stops
// at its exec), with the given variables unset and set, its output and errors going to `outputFile`
// and, under AddressSanitizer, no leak check at its exit (the check traces the threads itself,
// which a traced process cannot allow). The caller drives it with waitpid and ptrace.
pid_t startTraced(const std::vector<std::string>& argv, const fs::path& folder, const fs::path& outputFile,
                  const std::vector<std::string>& unset = {},
                  const std::vector<std::pair<std::string, std::string>>& set = {});

// How long a whole run of the program may take in this case, in seconds: a little less than the
// case's own time limit (VNTR_CASE_TIMEOUT, which CTest sets), so that a run that hangs ends with
// the test's own report; 120 without it.
int programTimeLimit();
std::string programTimeLimitText();

// Waits (two minutes at most) until no other copy of the program holds the machine's single-instance
// lock: as root every copy shares it, and a run started meanwhile would be refused.
void awaitFreeProgramLock();

// Compares text with a golden file below the source tree; VNTR_UPDATE_GOLDEN=1 rewrites it.
// Returns an empty string when equal, else a description of the first difference.
std::string compareWithGolden(std::string_view actual, const fs::path& goldenRelativeToSource);

}  // namespace vntrtest
