// The entry sequence of "-r" in this process, its exits seen through the exit hook. These cases
// take the program's single-instance lock.
#include "SnapshotTestSupport.h"

#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "EngineCall.h"
#include "runtime/UILockFileEnum.h"

using namespace snapshottest;

namespace {

// Each case starts from the shared fixture's setup plus a seeded profile folder, so the entry
// sequence finds a profile location before it runs.
class Entry : public SnapshotFixture {
protected:
    void SetUp() override {
        SnapshotFixture::SetUp();
        seedProfileFolder();
    }
    // Gives nullopt when RunCount was never written, so a case can tell an absent counter from one
    // that holds a value.
    std::optional<std::int64_t> counter() const {
        if (!WindowsRegistry::integerValueExists(TOOL_KEY, "RunCount")) return std::nullopt;
        return WindowsRegistry::getIntegerValue(TOOL_KEY, "RunCount");
    }
};

}  // namespace

// The privilege check comes first: the run ends with -1, logs exactly one line and shows no
// dialog.
TEST_F(Entry, NotAnAdministratorEndsWithMinusOneWithoutADialog) {
    vntrtest::fakeAdministrator(false);
    EXPECT_EQ(exitCodeOf([] { SysInfoSnapShot::main({"-r"}); }), -1);
    EXPECT_TRUE(ui->dialogs.empty());
    EXPECT_EQ(logLines("User does not have administrative privileges.").size(), 1u);
}

// The library name becomes "lib" + name + ".so" and is looked for in the current folder, then in
// the staged folder, each logged once. Only then is the single "Missing library" dialog shown and
// the run ends with -6.
TEST_F(Entry, ALibraryThatCannotBeLoadedEndsWithMinusSixAfterTheDialog) {
    staged.write("Configuration/pelgra.properties", "librariesToLoad=NoSuchEngine\n");
    EXPECT_EQ(exitCodeOf([] { SysInfoSnapShot::main({"-r"}); }), -6);
    ASSERT_EQ(ui->dialogs.size(), 1u);
    EXPECT_EQ(ui->dialogs[0].title, "Missing library");
    EXPECT_EQ(ui->dialogs[0].message, "A library of the system-information engine could not be loaded: libNoSuchEngine.so");
    EXPECT_EQ(logLines("now looking for: ./libNoSuchEngine.so").size(), 1u);
    EXPECT_EQ(logLines("now looking for: " + (staged / "libNoSuchEngine.so").string()).size(), 1u);
    EXPECT_EQ(logLines("NoSuchEngine library not found.  ").size(), 1u);
}

// No seedOobe32 here, so the OOBE flag is missing; even with "-R" the run stops at -3 and leaves
// the counter at 2.
TEST_F(Entry, MissingOobeEndsWithMinusThreeAndKeepsTheCounter) {
    WindowsRegistry::setIntegerValue(TOOL_KEY, "RunCount", 2);
    EXPECT_EQ(exitCodeOf([] { SysInfoSnapShot::main({"-R"}); }), -3);
    EXPECT_EQ(counter(), 2);
    EXPECT_EQ(logLines("OOBE not set!  Exiting program.").size(), 1u);
}

// Without Profiler.properties the run ends with -8, and the log names the full staged path.
TEST_F(Entry, MissingProfilerPropertiesEndsWithMinusEight) {
    fs::remove(staged / "Configuration/Profiler.properties");
    EXPECT_EQ(exitCodeOf([] { SysInfoSnapShot::main({"-r"}); }), -8);
    EXPECT_EQ(logLines("The snapshot configuration file " + (staged / "Configuration/Profiler.properties").string() +
                       " does not exist.")
                  .size(),
              1u);
}

TEST_F(Entry, ACounterBelowTheMaximumDoesNothing) {
    seedOobe32(1);
    EXPECT_EQ(exitCodeOf([] { SysInfoSnapShot::main({"-r"}); }), 0);
    EXPECT_EQ(counter(), 1);
    EXPECT_FALSE(fs::exists(profiles / "profileBase.info"));
}

// At 3 the silent run profiles: the counter goes to 4, profileBase.info appears, and each mode and
// finish line is logged once.
TEST_F(Entry, ASilentRunAtTheMaximumRegistersTheBaseline) {
    seedOobe32(1);
    WindowsRegistry::setIntegerValue(TOOL_KEY, "RunCount", 3);
    EXPECT_EQ(exitCodeOf([] { SysInfoSnapShot::main({"-r"}); }), 0);
    EXPECT_EQ(counter(), 4);
    EXPECT_TRUE(fs::exists(profiles / "profileBase.info"));
    EXPECT_EQ(logLines("The run mode from the registry is RUN_SILIENT_MODE").size(), 1u);
    EXPECT_EQ(logLines("Registry Mode: RUN_SILIENT_MODE").size(), 1u);
    EXPECT_EQ(logLines("Finished profiling in silent mode.").size(), 1u);
}

// A machine file that does not exist makes the engine's profiling fail: exit -7, and BaseLine
// stays empty or absent.
TEST_F(Entry, AFailedSilentProfilingEndsWithEngineFailed) {
    seedOobe32(1);
    WindowsRegistry::setIntegerValue(TOOL_KEY, "RunCount", 3);
    useMachine("/nonexistent/machine.xml");
    EXPECT_EQ(exitCodeOf([] { SysInfoSnapShot::main({"-r"}); }), -7);
    EXPECT_EQ(WindowsRegistry::getStringValue(TOOL_KEY, "BaseLine").value_or(""), "");
}

// An engine that answers true without writing a profile: the silent run ends with -1 at the
// missing file, and nothing is registered.
TEST_F(Entry, AProfilingThatAnswersTrueWithoutAFileEndsWithMinusOne) {
    seedOobe32(1);
    WindowsRegistry::setIntegerValue(TOOL_KEY, "RunCount", 3);
    // The engine library must be loaded before its fault entry can be invoked.
    SysInfoSnapShot::loadVNTLibrary();
    bindings::invoke(VNTR_PELGRA_ENTRY("__fault_true"), {bindings::S("profiling")});
    int code = exitCodeOf([] { SysInfoSnapShot::main({"-r"}); });
    // The fault is cleared before any expectation can stop the case, so later cases get the normal
    // engine.
    bindings::invoke(VNTR_PELGRA_ENTRY("__fault_clear"));
    EXPECT_EQ(code, -1);
    EXPECT_EQ(WindowsRegistry::getStringValue(TOOL_KEY, "BaseLine").value_or(""), "");
    EXPECT_EQ(logLines("Missing File: ").size(), 1u);
    EXPECT_TRUE(logLines("Finished profiling in silent mode.").empty());
}

// Above the maximum, or without "-r", the window run; without "-r" the counter is forced past the
// maximum first, whatever OOBE says.
TEST_F(Entry, WindowRunsAboveTheMaximumAndWithoutTheOption) {
    // At 4, above the maximum of 3, the window runs once and the counter stays at 4.
    seedOobe32(1);
    WindowsRegistry::setIntegerValue(TOOL_KEY, "RunCount", 4);
    EXPECT_EQ(exitCodeOf([] { SysInfoSnapShot::main({"-r"}); }), 0);
    EXPECT_EQ(ui->windowRuns, 1);
    EXPECT_EQ(counter(), 4);
    EXPECT_EQ(logLines("Registry Mode: RUN_NORMAL_MODE").size(), 1u);
}

// "-h" is not "-r": the counter is forced to 4 without any OOBE flag, and the start-up entry is
// kept but set to an empty string.
TEST_F(Entry, NoOptionForcesTheCounterAndOpensTheWindow) {
    WindowsRegistry::setStringValue(RUN_KEY, "VantrelSnapshot", "vntr5qelw32 -r");
    EXPECT_EQ(exitCodeOf([] { SysInfoSnapShot::main({"-h"}); }), 0);
    EXPECT_EQ(ui->windowRuns, 1);
    EXPECT_EQ(counter(), 4);
    EXPECT_EQ(WindowsRegistry::getStringValue(RUN_KEY, "VantrelSnapshot"), std::optional<std::string>(""));
}

TEST_F(Entry, ASecondInstanceEndsWithMinusTwoAfterTheDialog) {
    // The lock folder depends on the effective user: root uses ROOT_LOCK_FOLDER, others use
    // XDG_RUNTIME_DIR, or /tmp when it is unset.
    std::string folder = ::geteuid() == 0 ? UILockFileEnum::ROOT_LOCK_FOLDER
                                          : (std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "/tmp");
    std::string lockFile = folder + "/VNTR_QEL.lock";
    fs::create_directories(folder);
    // Another copy holds the lock: a child process that only takes it and waits.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child writes its byte only after flock succeeds, so main runs only once the lock is
    // held. If the child fails, the read gets no byte and the case stops.
    pid_t holder = ::fork();
    if (holder == 0) {
        int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        char c = 1;
        if (::write(ready[1], &c, 1) != 1) ::_exit(1);
        for (;;) ::pause();
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // The holder is killed and reaped before any ASSERT can return early, so no child outlives the
    // case.
    int code = exitCodeOf([] { SysInfoSnapShot::main({"-r"}); });
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(code, -2);
    ASSERT_EQ(ui->dialogs.size(), 1u);
    EXPECT_EQ(ui->dialogs[0].title, "Vantrel System Snapshot");
    EXPECT_EQ(ui->dialogs[0].message, "Vantrel Diagnostics is already running.");
}
