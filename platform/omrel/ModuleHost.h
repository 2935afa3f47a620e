#pragma once
// The module programs of the tests whose module names one (docs/test-modules.md): each runs as a
// child process of the engine, started on first use and serving every run of its module in turn,
// talking over one socket. A module that died is started anew at its next run.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MachineModel.h"

namespace vntr::omrel {

struct ModuleRegistration {
    struct Parameter {
        std::string name, type, text;
        std::vector<std::string> defaults;
    };
    struct Test {
        std::string name, capability;
        bool destructive = false;
        std::vector<Parameter> parameters;
    };
    unsigned major = 0, minor = 0;
    std::string build;
    std::vector<Test> tests;
    std::vector<std::string> events, strings;
    const Test* test(const std::string& name) const;
};

// One running module program.
class ModuleProcess {
public:
    ~ModuleProcess();

    pid_t pid = -1;
    int fd = -1;
    std::filesystem::path outputFile;  // its standard output and error
    ModuleRegistration registration;

    // The output file never grows past this: beyond it a last line says so and the rest is dropped;
    // a file found at the bound when a program starts is rolled to ".1" first.
    static constexpr std::uintmax_t OUTPUT_LIMIT = 4u << 20;

    // Takes the program's output from `pipeFd` into the file `out` (both owned from now on).
    void startOutput(int pipeFd, int out, std::uintmax_t size);
    // An engine note in the output file ("engine: " and the text).
    void note(const std::string& text);


    // Messages the reader thread took, in order; "" marks the end of the stream.
    bool next(std::string& payload, int waitMs);
    bool send(const std::string& frame);
    // Box withdrawals of a run arrive while the run's thread waits in the box: they go here (one
    // outside a run or of another run goes to the messages, where the run's thread finds the breach).
    std::optional<int32_t> takeWithdrawal(uint32_t boxId);
    void setWithdrawalSink(std::function<void(uint32_t, int32_t)> sink);
    // The run's thread marks a box answered before it sends the answer: its withdrawal, kept or
    // still to come, is dropped from then on.
    void boxAnswered(uint32_t boxId);

    // A message the module sent while no run of it was going (after its test's result): the first
    // one, waiting up to waitMs for one whose bytes have arrived; nullopt when there is none.
    std::optional<std::string> strayMessage(int waitMs);
    std::string lastTest;  // the test of the latest run, for what is said about a stray message

    // A number for the next run of `test`, drawn at random and none of the latest runs' (the run's
    // thread alone, under the module's run lock): a message that carries it was written after the
    // module read that RUN, never before.
    uint32_t numberRun(const std::string& test);
    // The test of the one of the latest runs that had `number`; nullopt when none had it.
    std::optional<std::string> testOfRun(uint32_t number) const;

    bool ended() const;           // the stream ended or broke the protocol
    std::string breach() const;   // why the protocol was broken ("" when it was not)
    // Kills the process (when alive) and reaps it; the exit text ("exit status 3", "signal 11").
    std::string killAndReap();
    // Waits up to ms for the process to end by itself; the exit text, or "" when it still runs.
    std::string reap(int ms);
    std::string lastErrorLines(size_t lines) const;

    void startReader();

private:
    void readLoop();
    void drainLoop();
    void append(const char* data, std::size_t size);  // with outputMutex held
    bool outputEnded(int waitMs) const;
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::string> inbox;
    bool eof = false;
    bool reading = false;  // the reader thread is taking a frame off the socket
    std::string breach_;
    // The boxes asked in the stream's run, each true until answered, and the withdrawals taken of
    // the unanswered ones; both start anew with each RUN_TAKEN.
    std::map<uint32_t, bool> runBoxes;
    std::map<uint32_t, int32_t> withdrawals;
    static constexpr std::size_t RUNS_KEPT = 64;
    std::deque<std::pair<uint32_t, std::string>> runs;  // the latest runs' numbers and tests
    std::function<void(uint32_t, int32_t)> sink;
    std::thread reader;
    std::mutex sendMutex;
    std::mutex reapMutex;
    bool reaped = false;
    std::string exitText;

    mutable std::mutex outputMutex;
    mutable std::condition_variable outputCv;
    int outputPipe = -1;
    int outputFd = -1;
    int wakeFd = -1;  // ends the drain when the pipe stays open (a child that escaped the group)
    std::uintmax_t outputSize = 0;
    bool outputCapped = false;
    bool outputDone = true;
    static constexpr std::size_t RECENT_BYTES = 8192;
    std::string recent;  // the last of the program's output
    std::thread drainer;
};

struct ModuleStartFailure {
    std::string message;
};

class ModuleHost {
public:
    static ModuleHost& instance();

    // The process serving the module, started when none runs; raises ModuleStartFailure.
    std::shared_ptr<ModuleProcess> processFor(const machine::ModuleDescription& module,
                                              const std::vector<std::pair<std::string, std::string>>& testSettings,
                                              const std::string& language);
    // Held for a whole run of the module: its runs take turns.
    std::shared_ptr<std::mutex> runLock(const std::string& moduleGuid);
    // Ends and forgets a process (after a breach, a crash or a stop that was not answered).
    void discard(const std::shared_ptr<ModuleProcess>& process);
    // Every module is asked to quit and killed after the bound.
    void stopAll();
    size_t liveProcesses() const;

    // Test controls: start-up settings added for every module program.
    void addSetting(const std::string& name, const std::string& value);
    void clearSettings();
    void setBounds(int registrationMs, int stopMs, int quitMs);
    // The log folder of module programs started from now on; "" restores the configured one.
    void setLogFolder(const std::filesystem::path& folder);
    // A link to `target` is put in the place of each output file just before it is opened; "" none.
    void setOutputRaceLink(const std::filesystem::path& target);

    // Bounds, milliseconds (Configuration/engine.properties).
    int registrationMs() const { return registrationMs_; }
    int stopMs() const { return stopMs_; }
    int quitMs() const { return quitMs_; }

private:
    ModuleHost();
    std::shared_ptr<ModuleProcess> start(const machine::ModuleDescription& module,
                                         const std::vector<std::pair<std::string, std::string>>& settings,
                                         const std::string& language);

    mutable std::mutex mutex;
    std::map<std::string, std::shared_ptr<ModuleProcess>> processes;  // by module guid, lower case
    std::map<std::string, std::shared_ptr<std::mutex>> runLocks;
    std::vector<std::pair<std::string, std::string>> extraSettings;
    std::filesystem::path installation;
    std::filesystem::path logFolder;
    std::filesystem::path configuredLogFolder;
    std::filesystem::path outputRaceLink;
    std::atomic<int> registrationMs_{10000};
    std::atomic<int> stopMs_{60000};
    std::atomic<int> quitMs_{5000};
};

}  // namespace vntr::omrel
