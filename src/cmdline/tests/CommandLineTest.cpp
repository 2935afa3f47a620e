// The headless mode's command line and its start-up: the options and the help, the paths taken
// from the registry, and the start-up checks that end the process before a run.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "FakeSystem.h"
#include "HeadlessTestSupport.h"
#include "cmdline/MCCommandLineParser.h"
#include "cmdline/MCCommandOptionEnum.h"
#include "cmdline/SorvexMCEngine.h"
#include "runtime/Msg.h"
#include "runtime/ProcessExit.h"
#include "runtime/UILockFileEnum.h"
#include "runtime/WindowsRegistry.h"

using namespace vntrinc;
using namespace headlesstest;

namespace {

// The shipped bundles and engine configuration in a staged installation; the engine library from
// the built installation; the lock and the exchange files in folders of the test's own.
class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(vntrtest::installTree() / "Configuration/sorvex.properties", staged / "Configuration/sorvex.properties");
        machinetest::copyShippedBundles(staged);
        staged.writeConfig({{"vntrinc.customer", "linux"}, {"vntrinc.language", "en"}});
        Settings::set("vntrinc.registry.store", (staged / "registry.xml").string());
        Settings::set("vntrinc.lib.path", vntrtest::installTree().string());
        Settings::set("java.io.tmpdir", lockDir.path().string());
        ::unsetenv("XDG_RUNTIME_DIR");
        ExchangeFolder::setFolder(work.path());
        vntrtest::writeFile(script, "<script/>");
        Msg::initialise();
        ProcessExit::throwOnExit();
    }
    void TearDown() override { syslib::setSystemProvider(nullptr); }

    // Runs the mode; the exit code it ends with.
    static int runMode(const std::vector<std::string>& args) {
        try {
            SorvexMCEngine::main(args);
        } catch (const ExitRequested& exit) {
            return exit.code;
        }
    }
    std::vector<std::string> logLines(const std::string& fragment) const {
        return machinetest::logLines(staged.logFile(), fragment);
    }

    vntrtest::StagedInstallation staged;
    vntrtest::TempDir work, lockDir, elsewhere;
    fs::path script = elsewhere / "Hard Disk.xml";
};

}  // namespace

TEST_F(StartUp, CommandLinesOtherThanTheSwitchAndAnExistingScriptAreRefused) {
    const std::string file = script.string();
    const std::string help = MCCommandOptionEnum::getHelp();
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{}, "Argument: , not supported.\n" + help},
        {{"-s"}, "Argument: -s, not supported.\n" + help},
        {{"-s", file, "extra"}, "Argument: -s, " + file + ", extra, not supported.\n" + help},
        {{"-S", file}, "Script Option: -S, not supported."},
        {{file, "-s"}, "Script Option: " + file + ", not supported."},
        {{"-s", "missing.xml"}, "Script File: missing.xml, doesn't exist."},
        {{"-s", ""}, "Script File: , doesn't exist."},
    };
    for (const auto& row : refused)
        EXPECT_EQ(textOfFailure([&] { MCCommandLineParser parser(row.first); }), "IllegalArgumentException: " + row.second);
    MCCommandLineParser parser({"-s", file});
    EXPECT_EQ(parser.getScriptFile(), script);
    EXPECT_EQ(&parser.getOption(), &MCCommandOptionEnum::SCRIPT_OPTION());
    EXPECT_EQ(help,
              "Vantrel Diagnostics: the script mode without a window.\n"
              "Version: 1.00.000\n\n"
              "Command-line options:\n\n"
              "-s -- runs a test script without a window\n"
              "vntr5qelw32 -s\n\n"
              "\tRuns the tests of the script file and reports them to the front end through results.xml and the other "
              "exchange files in the working folder.\n\n");
}

// A bad command line ends the mode at once: nothing is written or deleted.
TEST_F(StartUp, ABadCommandLineEndsTheModeAndTouchesNothing) {
    vntrtest::writeFile(work / "results.xml", "an earlier run's results");
    EXPECT_EQ(runMode({"-s", (elsewhere / "missing.xml").string()}), ReturnCodeEnums::BAD_ARGS.getValue());
    EXPECT_EQ(vntrtest::readFile(work / "results.xml"), "an earlier run's results");
    EXPECT_EQ(logLines("Script File: " + (elsewhere / "missing.xml").string() + ", doesn't exist.").size(), 1u);
}

// Without administrator rights: the error results file, an empty event log, the request files
// removed, exit -3.
TEST_F(StartUp, AUserWithoutAdministratorRightsGetsTheErrorResults) {
    vntrtest::fakeAdministrator(false);
    vntrtest::writeFile(work / "cancel.xml", "");
    vntrtest::writeFile(work / "messageboxresponse.xml", "<r>0</r>");
    EXPECT_EQ(runMode({"-s", script.string()}), ReturnCodeEnums::UNAUTHORIZED.getValue());
    auto results = parseResults(vntrtest::readFile(work / "results.xml"));
    EXPECT_EQ(results.head["TEST_NAME"], "Hard Disk");
    EXPECT_EQ(results.head["STATUS"], "Done");
    EXPECT_EQ(results.head["LINE1"], "You must be logged in as an administrator (root) to run the diagnostics.");
    EXPECT_TRUE(results.tests.empty());
    EXPECT_TRUE(fs::exists(work / "VNTrEventLog.txt"));
    EXPECT_EQ(vntrtest::readFile(work / "VNTrEventLog.txt"), "");
    EXPECT_FALSE(fs::exists(work / "cancel.xml"));
    EXPECT_FALSE(fs::exists(work / "messageboxresponse.xml"));
    EXPECT_EQ(logLines("User does not have administrative privileges.").size(), 1u);
    EXPECT_EQ(logLines("Couldn't get event log.  Returning \"\" string.").size(), 1u);
    // The run's last results, and its event log, outlive a power cut.
    EXPECT_EQ(logLines("Synced " + (work / "results.xml").string() + " to the disk.").size(), 1u);
    EXPECT_EQ(logLines("Synced " + (work / "VNTrEventLog.txt").string() + " to the disk.").size(), 1u);
}

namespace {

// Not an administrator; the first time it is asked, it first does what a user who may change the
// working folder's parent can: the folder renamed away and a link to another folder put in its place.
class SwappingSystem final : public syslib::SystemProvider {
public:
    SwappingSystem(fs::path folder, fs::path opened, fs::path target)
        : folder(std::move(folder)), opened(std::move(opened)), target(std::move(target)) {}
    uid_t effectiveUserId() const override { return ::geteuid(); }
    bool userIsAdministrator() const override {
        if (!fs::exists(opened)) {
            fs::rename(folder, opened);
            fs::create_directory_symlink(target, folder);
        }
        return false;
    }

private:
    fs::path folder, opened, target;
};

std::map<std::string, std::string> folderContents(const fs::path& dir) {
    std::map<std::string, std::string> contents;
    for (const auto& e : fs::directory_iterator(dir)) contents[e.path().filename().string()] = vntrtest::readFile(e.path());
    return contents;
}

}  // namespace

// The working folder swapped for a link to another folder after the mode took it: the close's error
// results and event log are written, and the request files deleted, in the folder that was opened;
// in the link's target nothing is read, made or deleted.
TEST_F(StartUp, AWorkingFolderSwappedForALinkChangesNothingWhereTheLinkLeads) {
    const fs::path folder = work / "run", opened = work / "opened", target = work / "target";
    fs::create_directories(folder);
    fs::create_directories(target);
    for (const char* file : {"cancel.xml", "navigation.xml", "messagebox.xml", "messageboxresponse.xml"})
        vntrtest::writeFile(folder / file, "");
    std::map<std::string, std::string> planted;
    for (const char* file :
         {"cancel.xml", "navigation.xml", "messagebox.xml", "messageboxresponse.xml", "results.xml", "VNTrEventLog.txt"})
        planted[file] = std::string("theirs: ") + file;
    for (const auto& [file, text] : planted) vntrtest::writeFile(target / file, text);
    ExchangeFolder::setFolder(folder);
    syslib::setSystemProvider(std::make_shared<SwappingSystem>(folder, opened, target));

    EXPECT_EQ(runMode({"-s", script.string()}), ReturnCodeEnums::UNAUTHORIZED.getValue());
    ASSERT_TRUE(fs::is_symlink(folder));
    EXPECT_EQ(folderContents(target), planted);
    auto files = folderContents(opened);
    ASSERT_EQ(files.size(), 2u) << "only the results and the event log are left";
    EXPECT_EQ(parseResults(files["results.xml"]).head["LINE1"],
              "You must be logged in as an administrator (root) to run the diagnostics.");
    EXPECT_EQ(files["VNTrEventLog.txt"], "");
}

// A second copy leaves the running copy's files alone: only its own error results are written.
TEST_F(StartUp, ASecondCopyWritesItsErrorResultsAndNothingElse) {
    // The lock's folder is chosen at its first use: the test's own, as for a user; the running
    // copy is this test holding the lock.
    vntrtest::fakeAdministrator(false);
    fs::path lock = lockDir / "VNTR_QEL.lock";
    vntrtest::writeFile(lock, "");
    int holder = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(UILockFileEnum::QEL_LOCK_FILE().getFile(), lock.string());
    vntrtest::fakeAdministrator(true);
    for (const char* file : {"cancel.xml", "messagebox.xml", "VNTrEventLog.txt"}) vntrtest::writeFile(work / file, file);

    EXPECT_EQ(runMode({"-s", script.string()}), ReturnCodeEnums::ALREADY_RUNNING.getValue());
    EXPECT_EQ(parseResults(vntrtest::readFile(work / "results.xml")).head["LINE1"], "Vantrel Diagnostics is already running.");
    for (const char* file : {"cancel.xml", "messagebox.xml", "VNTrEventLog.txt"}) EXPECT_EQ(vntrtest::readFile(work / file), file);
    EXPECT_TRUE(fs::exists(lock));
    ::close(holder);
}

namespace {

// The installation folder that the registry names: taken only as an absolute, existing folder.
struct RegistryRow {
    const char* name;
    std::string installPath;  // relative to the test's "elsewhere" folder when it starts with "@"
    bool taken;
};

class RegistryFolder : public StartUp, public ::testing::WithParamInterface<RegistryRow> {};

void PrintTo(const RegistryRow& row, std::ostream* out) { *out << row.name; }

}  // namespace

TEST_P(RegistryFolder, BecomesTheHomeFolderOnlyWhenAbsoluteAndExisting) {
    const RegistryRow& row = GetParam();
    fs::create_directories(elsewhere / "install");
    std::string value = row.installPath;
    if (!value.empty() && value[0] == '@') value = (elsewhere / value.substr(1)).string();
    ASSERT_TRUE(WindowsRegistry::setStringValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Vantrel 5 for Linux", "InstallPath", value));
    const std::string userDir = *Settings::get("user.dir");
    vntrtest::fakeAdministrator(false);

    EXPECT_EQ(runMode({"-s", script.string()}), ReturnCodeEnums::UNAUTHORIZED.getValue());
    const std::string home = row.taken ? value : userDir;
    EXPECT_EQ(Settings::get("user.dir"), home);
    EXPECT_EQ(Settings::get("vntrinc.home").has_value(), row.taken);
    EXPECT_EQ(Settings::get("mc.scripts.path"), home + "/scripts/media_center");
    EXPECT_EQ(logLines("Setting Vantrel home and user home path to: ").size(), row.taken ? 1u : 0u);
    // The exchange files stay in the working folder.
    EXPECT_TRUE(fs::exists(work / "results.xml"));
    EXPECT_FALSE(fs::exists(elsewhere / "install/results.xml"));
}

INSTANTIATE_TEST_SUITE_P(Values, RegistryFolder,
                         ::testing::Values(RegistryRow{"AbsoluteFolder", "@install", true},
                                           RegistryRow{"RelativeFolder", "install", false},
                                           RegistryRow{"MissingFolder", "@gone", false},
                                           RegistryRow{"AFile", "@Hard Disk.xml", false},
                                           RegistryRow{"Empty", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartUp, AScriptsPathAlreadySetIsKept) {
    Settings::set("mc.scripts.path", "/srv/front-end/scripts");
    vntrtest::fakeAdministrator(false);
    EXPECT_EQ(runMode({"-s", script.string()}), ReturnCodeEnums::UNAUTHORIZED.getValue());
    EXPECT_EQ(Settings::get("mc.scripts.path"), "/srv/front-end/scripts");
    EXPECT_EQ(logLines("Dorar Ozirad scripts path set to: /srv/front-end/scripts").size(), 1u);
}
