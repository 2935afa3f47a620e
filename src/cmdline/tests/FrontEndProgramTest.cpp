// The built program in its headless mode, driven by the front-end simulator in a working folder of
// the test's own on the sample machine, with the engine's delays skipped: the files the front end
// sees and the exit codes, for answered, cancelled and badly answered runs, a second copy, and
// command lines the mode refuses; and, traced, the syncs that keep a run's last files.
//
// The run needs administrator rights (root); as root every copy of the program shares one
// single-instance lock, so the cases wait for it to be free.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "PrivateRunFolder.h"
#include "TestSupport.h"
#include "UserSpies.h"

namespace fs = std::filesystem;

namespace {

struct Ended {
    int code;
    std::string output;
};

// Runs a program to its end in a folder; its standard output (and error, when asked) and its exit
// code as a parent sees it.
Ended capture(const std::vector<std::string>& argv, const fs::path& folder, bool withErrors) {
    vntrtest::ProgramRun run = vntrtest::runProgram(argv, folder, true, withErrors);
    return {run.code, run.output};
}

class HeadlessProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VNTR_ENGINE_DELAYS", "skip", 1);
        // The installation reads the live machine; these runs need the sample machine's scripted tests.
        ::setenv("VNTR_MACHINE", (vntrtest::installTree() / "Machines/sample-machine.xml").c_str(), 1);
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
        std::vector<std::string> argv = {(installation / "vntr5qelw32").string(),
                                         "-Dvntrinc.log.output=" + state.path().string(),
                                         "-Dvntrinc.log4j.configuration.file=" + (state / "log4j.properties").string(),
                                         "-Dvntrinc.registry.store=" + (state / "registry.xml").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    // The program alone, its output and errors together.
    Ended run(const std::vector<std::string>& args) const { return capture(program(args), work.path(), true); }

    // The simulator's transcript of a run of frontend.xml, with the boxes' actions.
    // In the test's working folder unless another is named.
    Ended simulate(const std::vector<std::string>& boxes, const std::vector<std::string>& args = {"-s", "frontend.xml"},
                   fs::path folder = {}) {
        if (::geteuid() != 0) return {-1, ""};
        if (folder.empty()) folder = work.path();
        vntrtest::awaitFreeProgramLock();
        std::vector<std::string> argv = {FRONTEND_SIMULATOR, "--quiet", "--mask-times", "--timeout", vntrtest::programTimeLimitText(),
                                         "--work", folder.string()};
        for (const auto& b : boxes) argv.insert(argv.end(), {"--box", b});
        auto p = program(args);
        argv.insert(argv.end(), p.begin(), p.end());
        return capture(argv, folder, false);
    }

    std::string log() const { return vntrtest::readFile(state / "vantrel.log"); }

    vntrtest::TempDir work, state;
    fs::path installation = vntrtest::installTree();
};

#define REQUIRE_ROOT()                                                                        \
    if (::geteuid() != 0) GTEST_SKIP() << "the headless run needs administrator rights (root)"

size_t count(const std::string& text, const std::string& fragment) {
    size_t n = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + fragment.size())) ++n;
    return n;
}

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
    // Only the last of the results writes is synced to the disk, once.
    const std::string text = log(), synced = "Synced " + (work / "results.xml").string() + " to the disk.";
    EXPECT_GE(count(text, "Writing result file:"), 2u) << text;
    EXPECT_EQ(count(text, synced), 1u) << text;
    EXPECT_GT(text.find(synced), text.rfind("Writing result file:")) << text;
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

// Requests left in the folder by an earlier run belong to that run: they are deleted before the run
// starts, so this one is not aborted and runs every test.
TEST_F(HeadlessProgram, RequestsLeftByAnEarlierRunDoNotAbortTheNextOne) {
    REQUIRE_ROOT();
    vntrtest::writeFile(work / "cancel.xml", "<cancel/>");
    vntrtest::writeFile(work / "navigation.xml", "<navigation/>");
    Ended ended = simulate({"0", "1"});
    EXPECT_EQ(ended.code, 0) << ended.output;
    EXPECT_EQ(vntrtest::compareWithGolden(ended.output, "src/cmdline/tests/golden/answered.txt"), "");
    // Whether a request seen at once could still stop the run is a matter of timing: it is never seen.
    EXPECT_EQ(log().find("Found Native LRPC Message"), std::string::npos) << log();
}

// The working folder renamed away and a link to another folder put in its place while the first box
// waits, once the run's results show: the program's next write of results.xml lands in the folder it
// was started in, the run goes on there exactly as an undisturbed run, and in the link's target
// nothing is read, made or deleted: not its cancel and navigation requests, not its answer.
TEST_F(HeadlessProgram, AWorkingFolderSwappedForALinkKeepsTheRunInTheFolderItOpened) {
    REQUIRE_ROOT();
    vntrtest::TempDir root;
    const fs::path folder = root / "run", target = root / "target";
    fs::create_directories(folder);
    fs::create_directories(target);
    fs::copy_file(work / "frontend.xml", folder / "frontend.xml");
    std::map<std::string, std::string> planted;
    for (const char* file : {"cancel.xml", "navigation.xml", "messagebox.xml", "results.xml", "VNTrEventLog.txt"})
        planted[file] = std::string("<theirs>") + file + "</theirs>\n";
    planted["messageboxresponse.xml"] = "<messageboxresponse>1</messageboxresponse>\n";
    for (const auto& [file, text] : planted) vntrtest::writeFile(target / file, text);

    Ended ended = simulate({"swap:" + target.string() + "+0", "1"}, {"-s", "frontend.xml"}, folder);
    EXPECT_EQ(ended.code, 0) << ended.output;
    EXPECT_NE(ended.output.find("swap: results.xml written again in the renamed folder\n"), std::string::npos) << ended.output;
    const std::string undisturbed = std::regex_replace(ended.output, std::regex("swap: [^\n]*\n"), "");
    EXPECT_EQ(vntrtest::compareWithGolden(undisturbed, "src/cmdline/tests/golden/answered.txt"), "");
    EXPECT_TRUE(fs::is_symlink(folder));
    std::map<std::string, std::string> found;
    for (const auto& e : fs::directory_iterator(target)) found[e.path().filename().string()] = vntrtest::readFile(e.path());
    EXPECT_EQ(found, planted);
}

// An answer that is not a button index: the engine is answered with the box's cancel answer and the
// run ends with the error results and exit -8.
TEST_F(HeadlessProgram, AMalformedAnswerEndsTheRunWithTheErrorResults) {
    REQUIRE_ROOT();
    Ended ended = simulate({"raw:<messageboxresponse>yes</messageboxresponse>"});
    EXPECT_EQ(ended.code, 256 - 8) << ended.output;
    EXPECT_EQ(vntrtest::compareWithGolden(ended.output, "src/cmdline/tests/golden/malformed.txt"), "");
    EXPECT_NE(log().find("The messageboxresponse file's index is not a decimal integer: \"yes\""), std::string::npos);
    // The error results are the run's last: synced once.
    EXPECT_EQ(count(log(), "Synced " + (work / "results.xml").string() + " to the disk."), 1u) << log();
}

// Hostile responses, from a front end that can only write into its folder: each is the malformed
// path (cancel-type answer, error results, -8) in bounded time; nothing of a file it points at and
// no raw byte of it reaches the log, which is not readable by every user. A run each, each a case
// of its own.
namespace {

struct HostileResponse {
    const char* name;
    std::string action;  // the simulator's; "@secret" stands for the root-only file's path
};

void PrintTo(const HostileResponse& response, std::ostream* out) { *out << response.name; }

class HeadlessProgramResponse : public HeadlessProgram, public ::testing::WithParamInterface<HostileResponse> {};

}  // namespace

TEST_P(HeadlessProgramResponse, ThatIsNotAPlainSmallFileIsMalformed) {
    REQUIRE_ROOT();
    const std::string secret = "root-only-secret-7f3a9c";
    vntrtest::writeFile(state / "secret.txt", "<messageboxresponse>0</messageboxresponse><!-- " + secret + " -->\n");
    // The answer line differs; everything after it is that of any malformed response.
    auto withoutAnswer = [](const std::string& text) { return std::regex_replace(text, std::regex("answer: [^\n]*\n"), ""); };
    const std::string expected = withoutAnswer(vntrtest::readFile(vntrtest::sourceDir() / "src/cmdline/tests/golden/malformed.txt"));
    const std::string action = std::regex_replace(GetParam().action, std::regex("@secret"), (state / "secret.txt").string());
    // Bounded by the simulator's time limit: a run that hangs ends with the simulator's own code.
    Ended ended = simulate({action});
    EXPECT_EQ(ended.code, 256 - 8) << ended.output;
    EXPECT_EQ(withoutAnswer(ended.output), expected);
    const std::string text = log();
    EXPECT_EQ(text.find(secret), std::string::npos);
    // Nothing but line ends and tabs below a blank: raw garbage would bring many.
    EXPECT_EQ(std::count_if(text.begin(), text.end(), [](char c) { return c >= 0 && c < 32 && c != '\n' && c != '\t'; }), 0);
    struct stat st {};
    ASSERT_EQ(::stat((state / "vantrel.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

INSTANTIATE_TEST_SUITE_P(Hostile, HeadlessProgramResponse,
                         ::testing::Values(HostileResponse{"LinkToARootOnlyFile", "link:@secret"},
                                           HostileResponse{"LinkToDevZero", "link:/dev/zero"},
                                           HostileResponse{"Fifo", "fifo"}, HostileResponse{"Folder", "folder"},
                                           HostileResponse{"Oversized", "oversized"}, HostileResponse{"Garbage", "garbage"}),
                         [](const ::testing::TestParamInfo<HostileResponse>& info) { return std::string(info.param.name); });

// A broken installation or logging configuration: the program says on standard error what is
// wrong and where, and the front end finds this run's results, never an earlier run's; what the
// program can do without (config.xml, the logging configuration) it does without. Each row is a
// case of its own: a copy of the installation and a whole run each.
namespace {

struct StartUpFault {
    const char* name;
    // Breaks the copied installation tree, or the run's logging configuration (in the state
    // folder) or working folder.
    std::function<void(const fs::path& tree, const fs::path& state, const fs::path& work)> breakIt;
    int code;
    std::vector<std::string> errors;  // each on standard error; none: nothing there
    std::string line1;                // of the error results; empty: a finished run
};

const std::string COULD_NOT_RUN = "The diagnostic engine could not run the tests.";

const StartUpFault START_UP_FAULTS[] = {
    {"no config.xml", [](const fs::path& t, const fs::path&, const fs::path&) { fs::remove(t / "Configuration/config.xml"); },
     0, {}, ""},
    {"empty config.xml",
     [](const fs::path& t, const fs::path&, const fs::path&) { vntrtest::writeFile(t / "Configuration/config.xml", ""); }, 0,
     {}, ""},
    {"config.xml not XML",
     [](const fs::path& t, const fs::path&, const fs::path&) {
         vntrtest::writeFile(t / "Configuration/config.xml", "key=value\n");
     },
     0, {}, ""},
    {"no main bundle", [](const fs::path& t, const fs::path&, const fs::path&) { fs::remove(t / "Resources/qel.properties"); },
     256 - 11, {"Resources/qel.properties (No such file or directory)"}, COULD_NOT_RUN},
    {"bad escape in the main bundle",
     [](const fs::path& t, const fs::path&, const fs::path&) {
         vntrtest::writeFile(t / "Resources/qel.properties", "title=Vantrel\nbad=\\uXYZW\n");
     },
     256 - 11, {"Malformed \\uxxxx encoding in", "Resources/qel.properties at line 2"}, COULD_NOT_RUN},
    {"no engine configuration",
     [](const fs::path& t, const fs::path&, const fs::path&) { fs::remove(t / "Configuration/sorvex.properties"); }, 256 - 11,
     {"Configuration/sorvex.properties (No such file or directory)"}, COULD_NOT_RUN},
    {"no logging configuration",
     [](const fs::path& t, const fs::path& state, const fs::path&) {
         fs::remove(state / "log4j.properties");
         fs::remove(t / "Logging/log4j.properties");
     },
     0, {"Logging/log4j.properties could not be read (it does not exist); logging to the console."}, ""},
    {"empty logging configuration",
     [](const fs::path&, const fs::path& state, const fs::path&) { vntrtest::writeFile(state / "log4j.properties", ""); }, 0,
     {"(it configures no appender for the root logger); logging to the console."}, ""},
    {"garbled logging configuration",
     [](const fs::path&, const fs::path& state, const fs::path&) {
         vntrtest::writeFile(state / "log4j.properties", std::string("\x01\x02garbage\n==\n", 13));
     },
     0, {"(it configures no appender for the root logger); logging to the console."}, ""},
    {"huge field width",
     [](const fs::path&, const fs::path& state, const fs::path&) {
         vntrtest::writeFile(state / "log4j.properties",
                             "log4j.rootLogger=DEBUG, logfile\nlog4j.appender.logfile=org.apache.log4j.FileAppender\n"
                             "log4j.appender.logfile.layout=org.apache.log4j.PatternLayout\n"
                             "log4j.appender.logfile.layout.ConversionPattern=%999999999m%n\n");
     },
     0, {"log4j.appender.logfile.layout.ConversionPattern has the field width 999999999 (at most 1000)"}, ""},
    {"results.xml a folder",
     [](const fs::path&, const fs::path&, const fs::path& work) {
         fs::remove(work / "results.xml");
         fs::create_directories(work / "results.xml/held");
     },
     256 - 8, {}, ""},
};

void PrintTo(const StartUpFault& fault, std::ostream* out) { *out << fault.name; }

class HeadlessProgramStartUp : public HeadlessProgram, public ::testing::WithParamInterface<StartUpFault> {};

// The row's name as a case name: letters and digits, the rest underscores.
std::string caseName(const ::testing::TestParamInfo<StartUpFault>& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace

TEST_P(HeadlessProgramStartUp, FailuresSayWhatIsWrongAndLeaveTheErrorResults) {
    REQUIRE_ROOT();
    const StartUpFault& row = GetParam();
    vntrtest::TempDir trees;
    installation = trees / row.name;
    fs::copy(vntrtest::installTree(), installation, fs::copy_options::recursive);
    fs::remove(work / "frontend.xml");
    SetUp();
    fs::remove_all(work / "results.xml");
    fs::remove(state / "standard-error.log");
    vntrtest::writeFile(work / "results.xml", "<RESULTS STATUS=\"Done\" LINE1=\"an earlier run\"/>");
    row.breakIt(installation, state.path(), work.path());
    auto args = program({"-s", "frontend.xml"});
    args.insert(args.begin() + 1, "-Dvntrinc.redirect.standard.error=true");
    vntrtest::awaitFreeProgramLock();
    std::vector<std::string> argv = {FRONTEND_SIMULATOR, "--quiet", "--timeout", vntrtest::programTimeLimitText(), "--work", work.path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    Ended ended = capture(argv, work.path(), false);
    EXPECT_EQ(ended.code, row.code) << ended.output;
    const std::string errors = fs::exists(state / "standard-error.log") ? vntrtest::readFile(state / "standard-error.log") : "";
    for (const auto& e : row.errors) EXPECT_NE(errors.find(e), std::string::npos) << errors;
    if (row.errors.empty()) {
        EXPECT_EQ(errors, "");
    }
    if (fs::is_directory(work / "results.xml")) return;
    auto head = resultsHead(vntrtest::readFile(work / "results.xml"));
    EXPECT_EQ(head["STATUS"], "Done");
    EXPECT_NE(head["LINE1"], "an earlier run");
    if (!row.line1.empty()) { EXPECT_EQ(head["LINE1"], row.line1); }
}

INSTANTIATE_TEST_SUITE_P(Broken, HeadlessProgramStartUp, ::testing::ValuesIn(START_UP_FAULTS), caseName);

// A second copy started in the same folder while a box waits is refused with exit -2; the running
// copy goes on and its results are the ones that remain.
TEST_F(HeadlessProgram, ASecondCopyIsRefusedAndTheFirstCopysResultsRemain) {
    REQUIRE_ROOT();
    Ended ended = simulate({"second+0", "0"});
    EXPECT_EQ(ended.code, 0) << ended.output;
    EXPECT_EQ(vntrtest::compareWithGolden(ended.output, "src/cmdline/tests/golden/second-copy.txt"), "");
    EXPECT_NE(log().find("Attempted to run multiple instances. File /run/vantrel/VNTR_QEL.lock is locked"), std::string::npos);
}

// A lock folder that cannot be used is no second copy: the error results and standard error say why
// and name the folder, in the run's language, and the copy ends as a refused one (-2). Root's lock
// folder is changed only in this process's own /run/vantrel.
TEST_F(HeadlessProgram, AnUnusableLockFolderIsNamedInTheErrorResultsAndOnStandardError) {
    REQUIRE_ROOT();
    if (!vntrtest::inPrivateMountNamespace()) GTEST_SKIP() << "no /run/vantrel of this process's own";
    const fs::path folder = "/run/vantrel", lock = folder / "VNTR_QEL.lock";
    const std::string en = "Vantrel Diagnostics cannot check whether it is already running, so it does not start: "
                           "the lock folder \"/run/vantrel\" cannot be used (";
    struct Row {
        const char* what;
        std::function<void()> breakIt;
        std::string language, text, reason;
    };
    const Row rows[] = {
        {"writable by others", [&] { fs::permissions(folder, fs::perms::all); }, "en", en,
         "users other than root can write it)."},
        {"writable by its group", [&] { ::chmod(folder.c_str(), 0775); }, "en", en, "users other than root can write it)."},
        {"a user's", [&] { ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0); }, "en", en, "it is not root's)."},
        {"the lock file a link", [&] { fs::create_symlink("/etc/hostname", lock); }, "en", en,
         "the lock file /run/vantrel/VNTR_QEL.lock is a symbolic link)."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.breakIt();
        fs::remove(work / "results.xml");
        fs::remove(state / "vantrel.log");
        Ended ended = run({"-Dvntrinc.language=" + row.language, "-s", "frontend.xml"});
        ::chmod(folder.c_str(), 0755);
        ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
        fs::remove(lock);

        EXPECT_EQ(ended.code, 254) << ended.output;
        const std::string text = row.text + row.reason;
        EXPECT_EQ(resultsHead(vntrtest::readFile(work / "results.xml"))["LINE1"], text);
        EXPECT_NE(ended.output.find(text), std::string::npos) << ended.output;
        EXPECT_EQ(ended.output.find("already running."), std::string::npos) << ended.output;
        EXPECT_EQ(log().find("Allowing UI to open"), std::string::npos) << log();
        EXPECT_EQ(log().find("Attempted to run multiple instances"), std::string::npos) << log();
        EXPECT_NE(log().find("so this copy will not start"), std::string::npos) << log();
    }
    EXPECT_EQ(vntrtest::readFile("/etc/hostname").find("VNTR"), std::string::npos);
    // Every language has the text, with both places.
    for (const char* bundle : {"qel.properties", "qel_de.properties"}) {
        const std::string texts = vntrtest::readFile(installation / "Resources" / bundle);
        const size_t at = texts.find("\nUILockFileEnum.lockFolderUnusable=");
        ASSERT_NE(at, std::string::npos) << bundle;
        const std::string line = texts.substr(at + 1, texts.find('\n', at + 1) - at - 1);
        EXPECT_NE(line.find("\"{0}\""), std::string::npos) << line;
        EXPECT_NE(line.find("({1})"), std::string::npos) << line;
    }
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

// The installed configuration reads the live machine: its processor and memory tests, run for
// real, all pass.
TEST_F(HeadlessProgram, ThePreparedLiveScriptPassesOnThisMachine) {
    REQUIRE_ROOT();
    ::unsetenv("VNTR_MACHINE");
    fs::copy_file(vntrtest::sourceDir() / "src/cmdline/tests/data/live.xml", work / "live.xml");
    Ended ended = simulate({}, {"-s", "live.xml"});
    EXPECT_EQ(ended.code, 0) << ended.output;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((work / "results.xml").c_str())) << ended.output;
    int runs = 0;
    for (auto test : doc.child("RESULTS").children("TEST")) {
        ++runs;
        EXPECT_STREQ(test.attribute("RESULT_ICON").value(), "Pass") << test.attribute("DESC").value();
    }
    EXPECT_GE(runs, 3) << ended.output;
}

// Without a display the desktop program ends with its error line.
TEST_F(HeadlessProgram, TheOtherSwitchesSayWhatThisBuildLacks) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(name);
    const std::string noDisplay = "No display to open: the desktop program needs DISPLAY or WAYLAND_DISPLAY.\n";
    const std::tuple<std::vector<std::string>, int, std::string> switches[] = {
        {{}, 256 - 11, noDisplay},
        {{"-P"}, 256 - 11, noDisplay},
    };
    // A build without the Qt parts (the sanitizer builds) has no desktop at all.
    const std::string noDesktop = "This build has no desktop interface.\n";
    for (const auto& [args, code, text] : switches) {
        Ended ended = run(args);
        EXPECT_EQ(ended.code, code);
        EXPECT_TRUE(ended.output == text || ended.output == noDesktop) << ended.output;
    }
    EXPECT_NE(log().find("Looking for command line switch: -p"), std::string::npos);
}

// A test module program through the whole program: its box goes through messagebox.xml, the box its
// callback ends is withdrawn, and the results and the event log carry its events.
TEST_F(HeadlessProgram, AModuleProgramRunsThroughTheFrontEnd) {
    REQUIRE_ROOT();
    fs::path module = fs::path(VNTR_TESTMODULE_DIR) / "vntrtestmodule";
    vntrtest::writeFile(state / "machine.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<machine name="modules">
  <module guid="vntrtestmod" name="Test module" version="5.0.0" program=")" + module.string() + R"(">
    <setting name="test.extra" value="from-fixture"/>
    <setting name="test.boxSeen" value=")" + (work / "box-seen").string() + R"("/>
  </module>
  <test guid="mod.basic" module="vntrtestmod" key="BasicTest" name="Module basic test"/>
  <device guid="disk-0" name="Disk 0" type="HardDrive" capabilities="HardDrive" hwLocator="PCI\IDE\0">
    <property key="Model" value="VT-1000"/>
    <test ref="mod.basic"/>
  </device>
</machine>
)");
    vntrtest::writeFile(work / "module.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<script description=\"module.xml\">\n"
                                             "\t<testSet>\n\t\t<device capabilities=\"HardDrive\" hwLocator=\"*\"/>\n"
                                             "\t\t\t<test key=\"BasicTest\" module=\"vntrtestmod\"/>\n"
                                             "\t\t\t<parameter key=\"Label\" value=\"Cellar\"/>\n\t</testSet>\n</script>\n");
    ::setenv("VNTR_MACHINE", (state / "machine.xml").c_str(), 1);
    // The box its callback ends is ended once the front end has seen it.
    Ended ended = simulate({"0", "none+seen:" + (work / "box-seen").string()}, {"-s", "module.xml"});
    ::unsetenv("VNTR_MACHINE");
    EXPECT_EQ(ended.code, 0) << ended.output;
    EXPECT_EQ(vntrtest::compareWithGolden(ended.output, "src/cmdline/tests/golden/module.txt"), "");
}

// The DVD-RAM module's five tests on the sample machine's emulated drive, its image in a folder of
// the test's own: every test passes and the pattern test leaves the disc's data as it was.
TEST_F(HeadlessProgram, TheDvdRamScriptPassesOnTheSampleMachine) {
    REQUIRE_ROOT();
    std::string machine = vntrtest::readFile(installation / "Machines/sample-machine.xml");
    const std::string module = "program=\"Modules/vntrdvdramdrive/vntrdvdramdrive\">";
    auto at = machine.find(module);
    ASSERT_NE(at, std::string::npos);
    fs::path drives = state / "drives";
    machine.insert(at + module.size(), "\n    <setting name=\"dvdram.driveFolder\" value=\"" + drives.string() + "\"/>");
    vntrtest::writeFile(state / "machine.xml", machine);
    fs::copy_file(vntrtest::sourceDir() / "src/cmdline/tests/data/dvdram.xml", work / "dvdram.xml");

    // A first run makes the image; data on it shows whether the pattern test puts it back.
    ::setenv("VNTR_MACHINE", (state / "machine.xml").c_str(), 1);
    Ended first = simulate({}, {"-s", "dvdram.xml"});
    ASSERT_EQ(first.code, 0) << first.output;
    fs::path image;
    for (const auto& e : fs::directory_iterator(drives))
        if (e.path().extension() == ".img") image = e.path();
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(fs::file_size(image), 64u << 20);
    {
        std::string bytes(fs::file_size(image), '\0');
        uint32_t x = 2654435761u;
        for (auto& b : bytes) b = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
        vntrtest::writeFile(image, bytes);
    }
    auto checksum = [&] { return capture({"/usr/bin/sha256sum", image.string()}, work.path(), false).output.substr(0, 64); };
    std::string before = checksum();

    Ended ended = simulate({}, {"-s", "dvdram.xml"});
    ::unsetenv("VNTR_MACHINE");
    EXPECT_EQ(ended.code, 0) << ended.output;
    std::string results = vntrtest::readFile(work / "results.xml");
    EXPECT_EQ(std::regex_search(results, std::regex("RESULT=\"(?!Passed)")), false) << results;
    std::regex passed("<TEST DESC=\"DVD-RAM [^\"]*\" [^>]*RESULT=\"Passed\"");
    EXPECT_EQ(std::distance(std::sregex_iterator(results.begin(), results.end(), passed), std::sregex_iterator()), 5) << results;
    EXPECT_EQ(checksum(), before);
}

// Run as root, a machine description that another user could change is refused before anything of
// it is used: the engine fails to start (-7, 249 to the parent), the front end reads that the
// engine could not run the tests, and the log names the file and why.
TEST_F(HeadlessProgram, AMachineDescriptionAnotherUserCouldChangeIsRefused) {
    REQUIRE_ROOT();
    const fs::path machine = state / "machine.xml";
    fs::copy_file(installation / "Machines/sample-machine.xml", machine);
    const std::pair<std::function<void()>, std::string> rows[] = {
        {[&] { ::chmod(machine.c_str(), 0666); }, "\"" + machine.string() + "\" is writable by group or others"},
        {[&] { ::chmod(machine.c_str(), 0644); (void)!::chown(machine.c_str(), 65534, 65534); },
         "\"" + machine.string() + "\" is owned by user 65534, not by root"},
    };
    ::setenv("VNTR_MACHINE", machine.c_str(), 1);
    for (const auto& [prepare, fault] : rows) {
        SCOPED_TRACE(fault);
        prepare();
        fs::remove(state / "vantrel.log");
        Ended ended = simulate({"0", "1"});
        EXPECT_EQ(ended.code, 256 - 7) << ended.output;
        EXPECT_EQ(resultsHead(vntrtest::readFile(work / "results.xml"))["LINE1"], "The diagnostic engine could not run the tests.");
        EXPECT_NE(log().find("The machine description \"" + machine.string() + "\" cannot be used: " + fault), std::string::npos)
            << log();
    }
    ::unsetenv("VNTR_MACHINE");
}

// A description naming a drive folder of another user: the DVD-RAM tests cannot open their drive,
// and root writes nothing there.
TEST_F(HeadlessProgram, ADriveFolderOfAnotherUserIsRefusedAndNothingIsWrittenThere) {
    REQUIRE_ROOT();
    std::string machine = vntrtest::readFile(installation / "Machines/sample-machine.xml");
    const std::string module = "program=\"Modules/vntrdvdramdrive/vntrdvdramdrive\">";
    auto at = machine.find(module);
    ASSERT_NE(at, std::string::npos);
    const fs::path theirs = work / "theirs";
    fs::create_directories(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    machine.insert(at + module.size(), "\n    <setting name=\"dvdram.driveFolder\" value=\"" + theirs.string() + "\"/>");
    vntrtest::writeFile(state / "machine.xml", machine);
    fs::copy_file(vntrtest::sourceDir() / "src/cmdline/tests/data/dvdram.xml", work / "dvdram.xml");
    ::setenv("VNTR_MACHINE", (state / "machine.xml").c_str(), 1);
    Ended ended = simulate({}, {"-s", "dvdram.xml"});
    ::unsetenv("VNTR_MACHINE");
    const std::string results = vntrtest::readFile(work / "results.xml");
    EXPECT_NE(results.find("DVD-RAM"), std::string::npos) << ended.output;
    EXPECT_FALSE(std::regex_search(results, std::regex("<TEST DESC=\"DVD-RAM [^\"]*\" [^>]*RESULT=\"Passed\""))) << results;
    EXPECT_TRUE(fs::is_empty(theirs));
}

// The card's three tests through the whole program on the sample machine, as
// `./scripts/run-sample.sh src/cmdline/tests/data/video.xml` runs them: the video memory module with
// the 3D test library beside it, on both displays.
TEST_F(HeadlessProgram, TheVideoScriptPassesOnTheSampleMachine) {
    REQUIRE_ROOT();
    fs::copy_file(vntrtest::sourceDir() / "src/cmdline/tests/data/video.xml", work / "video.xml");
    Ended ended = simulate({}, {"-s", "video.xml"});
    EXPECT_EQ(ended.code, 0) << ended.output;
    const std::string results = vntrtest::readFile(work / "results.xml");
    for (const char* name : {"Video Memory Test", "Fixed Pipeline Test", "Fixed Pipeline Wireframe Test"})
        EXPECT_TRUE(std::regex_search(results, std::regex(std::string("<TEST DESC=\"") + name +
                                                          "\" [^>]*RESULT=\"Passed\"")))
            << name << "\n" << results;
}

// A user's environment aimed at root through the headless run of the card's tests: the loader's
// search path with an empty element (the working folder, holding a user's libraries under ICU's
// names) while the script's name, not ASCII, makes the program open ICU; a cache folder whose
// mesa_shader_cache links into a folder of root's while the pipeline tests draw; the bus, the
// configuration, the home folder and the zone file. Nothing of the user's runs, is read or is
// written through, and the tests pass as before.
TEST_F(HeadlessProgram, AUsersEnvironmentReachesNothingOfTheRun) {
    REQUIRE_ROOT();
    vntrtest::TempDir spyFolder;
    vntrtest::UserSpies spies(spyFolder.path());
    std::vector<std::string> libraries;
    for (const auto& entry : fs::directory_iterator(VNTR_LIBRARY_SPY_DIR)) {
        const fs::path copy = work / entry.path().filename().string();
        fs::copy_file(entry.path(), copy);
        ASSERT_EQ(::chown(copy.c_str(), 65534, 65534), 0);
        libraries.push_back(entry.path().filename());
    }
    ASSERT_EQ(libraries.size(), 2u);
    const std::string script = "vid\xc3\xa9o.xml";
    fs::copy_file(vntrtest::sourceDir() / "src/cmdline/tests/data/video.xml", work / script);
    // The program alone gets them: the simulator starts it through env.
    vntrtest::awaitFreeProgramLock();
    std::vector<std::string> argv = {FRONTEND_SIMULATOR, "--quiet", "--mask-times", "--timeout",
                                     vntrtest::programTimeLimitText(), "--work", work.path().string(), "/usr/bin/env"};
    for (const auto& [name, value] : spies.environment()) argv.push_back(name + "=" + value);
    argv.push_back("LD_LIBRARY_PATH=:/opt/vendor/lib");
    for (const std::string& a : program({"-s", script})) argv.push_back(a);
    Ended ended = capture(argv, work.path(), false);
    for (const std::string& library : libraries)
        EXPECT_FALSE(fs::exists(work / (library + ".ran"))) << library << " ran as user " << vntrtest::readFile(work / (library + ".ran"));
    EXPECT_EQ(spies.reached(), "");
    EXPECT_EQ(ended.code, 0) << ended.output;
    const std::string results = vntrtest::readFile(work / "results.xml");
    for (const char* name : {"Video Memory Test", "Fixed Pipeline Test", "Fixed Pipeline Wireframe Test"})
        EXPECT_TRUE(std::regex_search(results, std::regex(std::string("<TEST DESC=\"") + name + "\" [^>]*RESULT=\"Passed\"")))
            << name << "\n" << results;
}

// The video memory module through the whole program, on the sample machine's card with a display
// configuration of the test's own: a stuck bit fails the card, a clean configuration passes.
TEST_F(HeadlessProgram, TheVideoMemoryModuleRunsThroughTheFrontEnd) {
    REQUIRE_ROOT();
    const fs::path module = vntrtest::installTree() / "Modules/vntr2d3dvideo/vntr2d3dvideo";
    const std::string card = "device card0-DVI-I-1 {D3E5A0C1-7B2F-4C8A-9E11-000000000013} Corvane GX 7600 PCI Express\n"
                             "desktop 1280 1024 32\nmode 640 480 16\nlocalmemory 1048576\n";
    for (const auto& [faults, expected] : {std::pair<std::string, std::string>{"fault stuck surface=2 pixel=5 bit=4 value=1\n", "Failed"},
                                           std::pair<std::string, std::string>{"", "Passed"}}) {
        SCOPED_TRACE(expected);
        vntrtest::writeFile(state / "display.cfg", card + faults);
        vntrtest::writeFile(state / "machine.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<machine name="video">
  <module guid="vntr2d3dvideo" name="2D/3D Video Tests" version="5.0.0" program=")" + module.string() + R"(">
    <setting name="videomemory.config" value=")" + (state / "display.cfg").string() + R"("/>
  </module>
  <test guid="vm.memory" module="vntr2d3dvideo" key="VideoMemoryTest" name="Video Memory Test"/>
  <device guid="card" name="Corvane GX 7600 PCI Express" type="VideoCard" capabilities="VideoCard|VideoMemoryTest|FixedPipelineTest"
          hwLocator="PCI\VEN_10DE&amp;DEV_0391&amp;SUBSYS_04561028&amp;REV_A1\4&amp;10A54ABB&amp;0&amp;0008">
    <property key="AttachedDisplays" type="STRINGARRAY"><value>card0-DVI-I-1</value></property>
    <test ref="vm.memory"/>
  </device>
</machine>
)");
        vntrtest::writeFile(work / "video.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<script description=\"video.xml\">\n"
                                                "\t<testSet>\n\t\t<device capabilities=\"VideoCard\" hwLocator=\"*\"/>\n"
                                                "\t\t\t<test key=\"VideoMemoryTest\" module=\"vntr2d3dvideo\"/>\n"
                                                "\t\t\t<parameter key=\"LargestMemoryTestDimension\" value=\"256\"/>\n\t</testSet>\n</script>\n");
        ::setenv("VNTR_MACHINE", (state / "machine.xml").c_str(), 1);
        Ended ended = simulate({}, {"-s", "video.xml"});
        EXPECT_NE(ended.output.find("DESC=\"Video Memory Test\" DEV=\"Corvane GX 7600 PCI Express\" PERCENT=\"100\" RESULT=\"" +
                                    expected + "\""),
                  std::string::npos)
            << ended.output;
    }
    ::unsetenv("VNTR_MACHINE");
}

// A machine description the engine cannot read is a failed enumeration: the run ends before the
// script is loaded, with the error results, an empty event log, the reason in the log and exit -7.
TEST_F(HeadlessProgram, AFailedEnumerationEndsTheRunWithTheErrorResults) {
    REQUIRE_ROOT();
    vntrtest::writeFile(state / "machine.xml", "<machine><bogus/></machine>");
    ::setenv("VNTR_MACHINE", (state / "machine.xml").c_str(), 1);
    vntrtest::writeFile(work / "VNTrEventLog.txt", "an earlier run's events");
    Ended ended = simulate({});
    ::unsetenv("VNTR_MACHINE");
    EXPECT_EQ(ended.code, 256 - 7) << ended.output;
    auto head = resultsHead(vntrtest::readFile(work / "results.xml"));
    EXPECT_EQ(head["TEST_NAME"], "frontend");
    EXPECT_EQ(head["STATUS"], "Done");
    EXPECT_EQ(head["LINE1"], COULD_NOT_RUN);
    EXPECT_EQ(vntrtest::readFile(work / "VNTrEventLog.txt"), "");
    const std::string text = log();
    const std::size_t failed = text.find("Engine Enumeration Failed.  ");
    ASSERT_NE(failed, std::string::npos) << text;
    EXPECT_NE(text.substr(failed, text.find('\n', failed) - failed).find("machine.xml"), std::string::npos) << text;
}

// An event log that cannot be written (a folder in its place) is logged and passed over: the run
// ends with the code it had, whether it finished or its enumeration failed.
TEST_F(HeadlessProgram, AnEventLogThatCannotBeWrittenLeavesTheExitCode) {
    REQUIRE_ROOT();
    vntrtest::writeFile(state / "broken.xml", "<machine><bogus/></machine>");
    const struct {
        const char* name;
        fs::path machine;
        std::vector<std::string> boxes;
        int code;
    } rows[] = {
        {"finished", vntrtest::installTree() / "Machines/sample-machine.xml", {"0", "1"}, 0},
        {"enumeration failed", state / "broken.xml", {}, 256 - 7},
    };
    fs::create_directories(work / "VNTrEventLog.txt/held");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(state / "vantrel.log");
        ::setenv("VNTR_MACHINE", row.machine.c_str(), 1);
        Ended ended = simulate(row.boxes);
        EXPECT_EQ(ended.code, row.code) << ended.output;
        EXPECT_TRUE(fs::is_directory(work / "VNTrEventLog.txt/held"));
        EXPECT_NE(log().find("Writing the event log: "), std::string::npos) << log();
    }
    ::setenv("VNTR_MACHINE", (vntrtest::installTree() / "Machines/sample-machine.xml").c_str(), 1);
}

namespace {

// A sync or rename the traced program made: the paths the kernel gives its descriptors
// (/proc/TID/fd) and names at the call, and what the call returned.
struct FileCall {
    std::string what;  // "fsync", "fdatasync" or "rename"
    fs::path path;     // the synced descriptor's file or folder; a rename's source
    fs::path to;       // a rename's target
    long long result = -1;
};

std::string describe(const std::vector<FileCall>& calls) {
    std::string text;
    for (const auto& c : calls)
        text += c.what + " " + c.path.string() + (c.to.empty() ? "" : " -> " + c.to.string()) + " = " +
                std::to_string(c.result) + "\n";
    return text;
}

fs::path descriptorPath(pid_t tid, long long fd) {
    std::error_code ec;
    const fs::path p = fs::read_symlink("/proc/" + std::to_string(tid) + (fd == AT_FDCWD ? "/cwd" : "/fd/" + std::to_string(fd)), ec);
    return ec ? fs::path("<fd " + std::to_string(fd) + ">") : p;
}

// A NUL-ended text of the tracee's memory, read a page's piece at a time.
std::string tracedText(pid_t tid, uint64_t address) {
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    std::string text;
    while (text.size() < 4096) {
        char chunk[256];
        const size_t want = std::min<uint64_t>(sizeof chunk, page - address % page);
        iovec local{chunk, want}, remote{reinterpret_cast<void*>(address), want};
        const ssize_t n = ::process_vm_readv(tid, &local, 1, &remote, 1, 0);
        if (n <= 0) break;
        if (const void* end = std::memchr(chunk, 0, static_cast<size_t>(n))) {
            text.append(chunk, static_cast<const char*>(end) - chunk);
            break;
        }
        text.append(chunk, static_cast<size_t>(n));
        address += static_cast<uint64_t>(n);
    }
    return text;
}

fs::path tracedPath(pid_t tid, long long folderFd, uint64_t address) {
    const fs::path name = tracedText(tid, address);
    return name.is_absolute() ? name : (descriptorPath(tid, folderFd) / name).lexically_normal();
}

// The call a syscall-entry stop begins, when it is one the trace keeps.
std::optional<FileCall> fileCall(pid_t tid, const __ptrace_syscall_info& info) {
    const auto nr = static_cast<long>(info.entry.nr);
    const auto arg = [&](int i) { return static_cast<long long>(static_cast<int>(info.entry.args[i])); };
    if (nr == SYS_fsync || nr == SYS_fdatasync)
        return FileCall{nr == SYS_fsync ? "fsync" : "fdatasync", descriptorPath(tid, arg(0)), {}};
#ifdef SYS_rename
    if (nr == SYS_rename)
        return FileCall{"rename", tracedPath(tid, AT_FDCWD, info.entry.args[0]), tracedPath(tid, AT_FDCWD, info.entry.args[1])};
#endif
#ifdef SYS_renameat
    if (nr == SYS_renameat)
        return FileCall{"rename", tracedPath(tid, arg(0), info.entry.args[1]), tracedPath(tid, arg(2), info.entry.args[3])};
#endif
    if (nr == SYS_renameat2)
        return FileCall{"rename", tracedPath(tid, arg(0), info.entry.args[1]), tracedPath(tid, arg(2), info.entry.args[3])};
    return std::nullopt;
}

struct TracedRun {
    int code = -1;
    std::vector<FileCall> calls;  // in the order the tracer saw them end
    bool inTime = true;
};

// Runs the program to its end in a folder with every thread (and any child) stopped at each system
// call, and keeps its syncs and renames. Ended after the case's time limit.
TracedRun traceFileCalls(const std::vector<std::string>& argv, const fs::path& folder) {
    const fs::path outputFile = folder / "program-output.txt";
    const pid_t pid = vntrtest::startTraced(argv, folder, outputFile);
    TracedRun run;
    // The time limit: the program is killed, which ends every stop and the loop below.
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!ended.wait_for(lock, std::chrono::seconds(vntrtest::programTimeLimit()), [&] { return done; })) {
            run.inTime = false;
            ::kill(pid, SIGKILL);
        }
    });
    std::map<pid_t, std::optional<FileCall>> entered;  // per thread, the call it is in
    std::set<pid_t> known;
    for (;;) {
        int status = 0;
        const pid_t tid = ::waitpid(-1, &status, __WALL);
        if (tid < 0) {
            if (errno == EINTR) continue;
            break;  // no traced process is left
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (tid == pid) run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            entered.erase(tid);
            continue;
        }
        if (!WIFSTOPPED(status)) continue;
        const int signal = WSTOPSIG(status);
        int pass = 0;
        if (tid == pid && known.empty()) {
            // Stopped after the exec: from here on every system call, thread and child.
            ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                     PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK |
                         PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
        } else if (signal == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid, reinterpret_cast<void*>(sizeof info), &info) > 0) {
                if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                    entered[tid] = fileCall(tid, info);
                } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
                    if (auto it = entered.find(tid); it != entered.end() && it->second) {
                        it->second->result = info.exit.rval;
                        run.calls.push_back(*it->second);
                    }
                    entered.erase(tid);
                }
            }
        } else if ((status >> 16) != 0) {
            // A clone, fork or exec event: nothing to deliver.
        } else if (signal == SIGSTOP && !known.count(tid)) {
            // A new thread's or child's first stop.
        } else {
            pass = signal;
        }
        known.insert(tid);
        ::ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
    }
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    ended.notify_all();
    watchdog.join();
    return run;
}

}  // namespace

// The run's last results and its event log reach the disk before the program ends: each file's
// temporary file is synced before it is renamed to the file's name, and the folder after the rename
// (else a power cut can leave the old file or none). Seen in the program's system calls, each sync
// tied to its descriptor's file.
TEST_F(HeadlessProgram, TheLastResultsAndTheEventLogAreSyncedWithTheirFolder) {
    REQUIRE_ROOT();
    vntrtest::writeFile(work / "synced.xml",
                        "<script description=\"synced.xml\"><testSet><device capabilities=\"PCIExpress\" hwLocator=\"*\"/>"
                        "<test key=\"PCIExpressConfigTest\" module=\"vntrpciexpress\"/></testSet></script>");
    vntrtest::awaitFreeProgramLock();
    const TracedRun run = traceFileCalls(program({"-s", "synced.xml"}), work.path());
    ASSERT_TRUE(run.inTime) << "the traced run did not end within " << vntrtest::programTimeLimit() << " s\n"
                            << describe(run.calls);
    EXPECT_EQ(run.code, 0) << vntrtest::readFile(work / "program-output.txt");
    const fs::path folder = fs::canonical(work.path());
    for (const char* name : {"results.xml", "VNTrEventLog.txt"}) {
        SCOPED_TRACE(name);
        const auto& calls = run.calls;
        const auto renamed = std::find_if(calls.rbegin(), calls.rend(), [&](const FileCall& c) {
            return c.what == "rename" && c.to == folder / name && c.result == 0;
        });
        ASSERT_NE(renamed, calls.rend()) << "never renamed into place\n" << describe(calls);
        const fs::path temporary = renamed->path;
        EXPECT_EQ(temporary.parent_path(), folder) << describe(calls);
        const auto synced = [](const FileCall& c, const fs::path& path) {
            return (c.what == "fsync" || c.what == "fdatasync") && c.path == path && c.result == 0;
        };
        EXPECT_TRUE(std::any_of(renamed + 1, calls.rend(), [&](const FileCall& c) { return synced(c, temporary); }))
            << "the temporary file " << temporary << " was not synced before its rename\n" << describe(calls);
        EXPECT_TRUE(std::any_of(calls.rbegin(), renamed, [&](const FileCall& c) { return synced(c, folder); }))
            << "the folder was not synced after the rename\n" << describe(calls);
    }
}
