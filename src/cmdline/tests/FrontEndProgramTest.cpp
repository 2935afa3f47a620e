// The built program in its headless mode, driven by the front-end simulator in a working folder of
// the test's own on the sample machine, with the engine's delays skipped: the files the front end
// sees and the exit codes, for answered, cancelled and badly answered runs, a second copy, and
// command lines the mode refuses.
//
// The run needs administrator rights (root); as root every copy of the program shares one
// single-instance lock, so the cases wait for it to be free.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <chrono>
#include <regex>
#include <thread>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct Ended {
    int code;
    std::string output;
};

// Runs a program to its end in a folder; its standard output (and error, when asked) and its exit
// code as a parent sees it.
Ended capture(const std::vector<std::string>& argv, const fs::path& folder, bool withErrors) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {-1, "pipe failed"};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        if (withErrors) ::dup2(out[1], STDERR_FILENO);
        if (::chdir(folder.c_str()) != 0) ::_exit(127);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        output.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), output};
}

class HeadlessProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VNTR_ENGINE_DELAYS", "skip", 1);
        // A registry of the test's own: the installation's folder and a fixed product version for
        // the event log.
        vntrtest::writeFile(state / "registry.xml",
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<registry version=\"1\">\n"
                            "  <key path=\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Vantrel 5 for Linux\">\n"
                            "    <string name=\"InstallPath\" value=\"" + vntrtest::installTree().string() + "\" />\n"
                            "    <string name=\"Version\" value=\"5.0.0\" />\n  </key>\n</registry>\n");
        fs::copy_file(vntrtest::sourceDir() / "src/cmdline/tests/data/frontend.xml", work / "frontend.xml");
        // A plain file appender: the installed rolling one trips AddressSanitizer inside the
        // logging library when the process ends.
        vntrtest::writeFile(state / "log4j.properties",
                            "log4j.rootLogger=DEBUG, logfile\n"
                            "log4j.appender.logfile=org.apache.log4j.FileAppender\n"
                            "log4j.appender.logfile.layout=org.apache.log4j.PatternLayout\n"
                            "log4j.appender.logfile.layout.ConversionPattern=%d{ISO8601} %-5p [%t] %c - %m%n\n");
    }

    std::vector<std::string> program(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {(vntrtest::installTree() / "vntr5qelw32").string(),
                                         "-Dvntrinc.log.output=" + state.path().string(),
                                         "-Dvntrinc.log4j.configuration.file=" + (state / "log4j.properties").string(),
                                         "-Dvntrinc.registry.store=" + (state / "registry.xml").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    // The program alone, its output and errors together.
    Ended run(const std::vector<std::string>& args) const { return capture(program(args), work.path(), true); }

    // The simulator's transcript of a run of frontend.xml, with the boxes' actions.
    Ended simulate(const std::vector<std::string>& boxes, const std::vector<std::string>& args = {"-s", "frontend.xml"}) {
        if (::geteuid() != 0) return {-1, ""};
        awaitFreeLock();
        std::vector<std::string> argv = {FRONTEND_SIMULATOR, "--quiet", "--mask-times", "--timeout", "120",
                                         "--work", work.path().string()};
        for (const auto& b : boxes) argv.insert(argv.end(), {"--box", b});
        auto p = program(args);
        argv.insert(argv.end(), p.begin(), p.end());
        return capture(argv, work.path(), false);
    }

    // Another session's copy of the program may hold the machine's lock: wait for it (two minutes
    // at most) rather than be refused.
    static void awaitFreeLock() {
        for (int i = 0; i < 1200; ++i) {
            int fd = ::open("/run/vantrel/VNTR_QEL.lock", O_RDONLY | O_CLOEXEC);
            if (fd < 0) return;
            bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
            if (free) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    std::string log() const { return vntrtest::readFile(state / "vantrel.log"); }

    vntrtest::TempDir work, state;
};

#define REQUIRE_ROOT()                                                                        \
    if (::geteuid() != 0) GTEST_SKIP() << "the headless run needs administrator rights (root)"

std::map<std::string, std::string> resultsHead(const std::string& text) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(text.c_str())) << text;
    std::map<std::string, std::string> head;
    for (auto a : doc.child("RESULTS").attributes()) head[a.name()] = a.value();
    return head;
}

}  // namespace

// The main job: two boxes answered (an input box is not exchanged and gets OK), the final results
// and event log, exit 0.
TEST_F(HeadlessProgram, AnsweredBoxesGiveTheFinalResultsAndTheEventLog) {
    REQUIRE_ROOT();
    Ended ended = simulate({"0", "1"});
    EXPECT_EQ(ended.code, 0) << ended.output;
    EXPECT_EQ(vntrtest::compareWithGolden(ended.output, "src/cmdline/tests/golden/answered.txt"), "");
}

// A cancel or navigation request while a box waits: the engine withdraws the box, the run ends
// aborted and the program still exits 0.
TEST_F(HeadlessProgram, ACancelOrNavigationRequestAbortsTheRun) {
    REQUIRE_ROOT();
    for (const char* request : {"cancel", "navigate"}) {
        SCOPED_TRACE(request);
        // A front end that finds the last run's results would show them until the program starts.
        fs::remove(work / "results.xml");
        Ended ended = simulate({request});
        EXPECT_EQ(ended.code, 0) << ended.output;
        EXPECT_EQ(vntrtest::compareWithGolden(ended.output, std::string("src/cmdline/tests/golden/") + request + ".txt"), "");
    }
}

// An answer that is not a button index: the engine is answered with the box's cancel answer and the
// run ends with the error results and exit -8.
TEST_F(HeadlessProgram, AMalformedAnswerEndsTheRunWithTheErrorResults) {
    REQUIRE_ROOT();
    Ended ended = simulate({"raw:<messageboxresponse>yes</messageboxresponse>"});
    EXPECT_EQ(ended.code, 256 - 8) << ended.output;
    EXPECT_EQ(vntrtest::compareWithGolden(ended.output, "src/cmdline/tests/golden/malformed.txt"), "");
    EXPECT_NE(log().find("The messageboxresponse file's index is not a decimal integer: \"yes\""), std::string::npos);
}

// A second copy started in the same folder while a box waits is refused with exit -2; the running
// copy goes on and its results are the ones that remain.
TEST_F(HeadlessProgram, ASecondCopyIsRefusedAndTheFirstCopysResultsRemain) {
    REQUIRE_ROOT();
    Ended ended = simulate({"second+0", "0"});
    EXPECT_EQ(ended.code, 0) << ended.output;
    EXPECT_EQ(vntrtest::compareWithGolden(ended.output, "src/cmdline/tests/golden/second-copy.txt"), "");
    EXPECT_NE(log().find("Attempted to run multiple instances. File /run/vantrel/VNTR_QEL.lock is locked"), std::string::npos);
}

// Scripts that the engine cannot run: the error results name the problem.
TEST_F(HeadlessProgram, ScriptsTheEngineCannotRunEndWithTheErrorResults) {
    REQUIRE_ROOT();
    vntrtest::writeFile(work / "broken.xml", "<script><testSet>");
    vntrtest::writeFile(work / "nothing.xml",
                        "<script><testSet><device capabilities=\"TapeDrive\" hwLocator=\"*\"/>"
                        "<test key=\"TapeTest\" module=\"vntrtape\"/></testSet></script>");
    struct Row {
        const char* script;
        int code;
        std::string title;
        bool eventLog;
    };
    const Row rows[] = {
        {"broken.xml", 256 - 8, "The test script is not valid: " + (work / "broken.xml").string(), true},
        {"nothing.xml", 256 - 9, "None of the script's tests can run on this computer.", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        fs::remove(work / "VNTrEventLog.txt");
        Ended ended = simulate({}, {"-s", row.script});
        EXPECT_EQ(ended.code, row.code) << ended.output;
        auto head = resultsHead(vntrtest::readFile(work / "results.xml"));
        EXPECT_EQ(head["TEST_NAME"], fs::path(row.script).stem().string());
        EXPECT_EQ(head["STATUS"], "Done");
        EXPECT_EQ(head["LINE1"], row.title);
        EXPECT_EQ(fs::exists(work / "VNTrEventLog.txt"), row.eventLog);
    }
}

// The mode's command line: refused with its message on standard error and exit -5; nothing in the
// working folder changes. "-s" anywhere is the headless mode, before "-r".
TEST_F(HeadlessProgram, BadCommandLinesAreRefusedAndChangeNothing) {
    vntrtest::writeFile(work / "results.xml", "an earlier run's results");
    const std::pair<std::vector<std::string>, std::string> lines[] = {
        {{"-s"}, "Argument: -s, not supported.\nVantrel Diagnostics: the script mode without a window.\n"},
        {{"-s", "frontend.xml", "again"}, "Argument: -s, frontend.xml, again, not supported.\n"},
        {{"-S", "frontend.xml"}, "Script Option: -S, not supported.\n"},
        {{"frontend.xml", "-s"}, "Script Option: frontend.xml, not supported.\n"},
        {{"-s", "missing.xml"}, "Script File: missing.xml, doesn't exist.\n"},
        {{"-r", "-s"}, "Script Option: -r, not supported.\n"},
    };
    for (const auto& [args, message] : lines) {
        Ended ended = run(args);
        EXPECT_EQ(ended.code, 256 - 5) << args[0];
        EXPECT_EQ(ended.output.rfind(message, 0), 0u) << ended.output;
    }
    EXPECT_EQ(vntrtest::readFile(work / "results.xml"), "an earlier run's results");
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(work.path())) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"frontend.xml", "results.xml"}));
}

// Without a display the desktop program ends with its error line; the snapshot tool is not part of
// this build yet and says so.
TEST_F(HeadlessProgram, TheOtherSwitchesSayWhatThisBuildLacks) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(name);
    const std::string noDisplay = "No display to open: the desktop program needs DISPLAY or WAYLAND_DISPLAY.\n";
    const std::tuple<std::vector<std::string>, int, std::string> switches[] = {
        {{}, 256 - 11, noDisplay},
        {{"-P"}, 256 - 11, noDisplay},
        {{"-p", "-R"}, 256 - 11, "The system snapshot tool is not part of this build.\n"},
    };
    for (const auto& [args, code, text] : switches) {
        Ended ended = run(args);
        EXPECT_EQ(ended.code, code);
        EXPECT_EQ(ended.output, text);
    }
    EXPECT_NE(log().find("Looking for command line switch: -p"), std::string::npos);
}
