#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

#include "ChildProcess.h"
#include "FakeSystem.h"
#include "TestSupport.h"
#include "runtime/MultipleRunChecker.h"
#include "runtime/Settings.h"
#include "runtime/UILockFileEnum.h"

using namespace vntrinc;
namespace fs = std::filesystem;

namespace {

int countLines(const fs::path& file, std::string_view fragment) {
    int n = 0;
    for (const auto& line : vntrtest::readLines(file))
        if (line.find(fragment) != std::string::npos) ++n;
    return n;
}

// Whether a lock could be taken on the file through a descriptor of our own.
bool lockable(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return ok;
}

// One copy of the program in this process, with its lock in a folder of the test's own.
class SingleInstanceLock : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("XDG_RUNTIME_DIR");
        Settings::set("java.io.tmpdir", lockDir.path().string());
        vntrtest::fakeAdministrator(false);
    }
    fs::path lockFile() const { return lockDir / "VNTR_QEL.lock"; }

    vntrtest::StagedInstallation staged;
    vntrtest::TempDir lockDir;
};

}  // namespace

TEST_F(SingleInstanceLock, FirstCopyHoldsAnEmptyLockedFileUntilCleared) {
    vntrtest::writeFile(lockFile(), "left by a killed copy");
    EXPECT_FALSE(MultipleRunChecker::isMultipleRuns());
    EXPECT_EQ(UILockFileEnum::QEL_LOCK_FILE().getFile(), lockFile().string());
    EXPECT_EQ(vntrtest::readFile(lockFile()), "");
    EXPECT_FALSE(lockable(lockFile()));
    EXPECT_EQ(countLines(staged.logFile(), "ERROR"), 0);
    EXPECT_EQ(countLines(staged.logFile(), "WARN"), 0);

    UILockFileEnum::clearLocks();
    EXPECT_FALSE(fs::exists(lockFile()));
    MultipleRunChecker::clearLock();
    EXPECT_EQ(countLines(staged.logFile(), "Clearing Lock Files..."), 2);
    EXPECT_EQ(countLines(staged.logFile(), "ERROR"), 0);
}

TEST_F(SingleInstanceLock, CopyThatCannotLockLeavesTheHoldersFileAsItIs) {
    vntrtest::writeFile(lockFile(), "holder");
    int holder = ::open(lockFile().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    EXPECT_TRUE(MultipleRunChecker::isMultipleRuns());
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "Attempted to run multiple instances. File " +
                                                             lockFile().string() + " is locked"));
    UILockFileEnum::clearLocks();
    EXPECT_EQ(vntrtest::readFile(lockFile()), "holder");
    ::close(holder);
}

// Root's lock folder must be root's and writable by nobody else: anyone who could write there could
// plant a link or hold the lock to keep the program from starting. The product's folder is fixed, so
// the check is run on folders of the test's own.
TEST_F(SingleInstanceLock, RootsLockFolderMustBeRootsAndWritableByNoOneElse) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder that is root's";
    vntrtest::TempDir base;
    fs::create_directories(base / "target");
    vntrtest::writeFile(base / "file", "");
    struct Row {
        const char* name;
        std::function<void(const fs::path&)> make;  // makes the folder
        bool taken;
        std::string why = "";  // when refused
    };
    auto folder = [](unsigned mode, uid_t owner) {
        return [mode, owner](const fs::path& f) {
            fs::create_directory(f);
            ASSERT_EQ(::chmod(f.c_str(), mode), 0);
            ASSERT_EQ(::chown(f.c_str(), owner, 0), 0);
        };
    };
    const std::vector<Row> rows = {
        {"root-0755", folder(0755, 0), true},
        {"root-0700", folder(0700, 0), true},
        {"missing", [](const fs::path&) {}, true},  // made for root, 0755
        {"group-writable", folder(0775, 0), false, "users other than root can write it"},
        {"world-writable", folder(0757, 0), false, "users other than root can write it"},
        {"sticky-world-writable", folder(01777, 0), false, "users other than root can write it"},
        {"of-nobody", folder(0755, 65534), false, "it is not root's"},
        {"link-to-a-good-folder", [&](const fs::path& f) { fs::create_directory_symlink(base / "target", f); }, false,
         "it is not a folder"},
        {"a-file", [&](const fs::path& f) { fs::copy_file(base / "file", f); }, false, "it is not a folder"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::path dir = base / row.name;
        row.make(dir);
        std::string file = (dir / "VNTR_QEL.lock").string();
        UILockFileEnum lock(std::string("VNTR_QEL.lock"), dir, true);
        EXPECT_EQ(lock.getFile(), file);
        std::string refusal = "ERROR com.vntrinc.common.utility.UILockFileEnum - The lock folder " + dir.string() +
                              " cannot be used, so this copy will not start: " + row.why;
        if (row.taken) {
            EXPECT_NE(lock.getFileLock(), nullptr);
            EXPECT_FALSE(lockable(file));
            struct stat st {};
            ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_EQ(st.st_mode & 022, 0u);
            EXPECT_FALSE(vntrtest::containsLine(staged.logFile(), "The lock file " + file));
            EXPECT_FALSE(lock.getFailure());
        } else {
            EXPECT_EQ(lock.getFileLock(), nullptr);
            ASSERT_TRUE(lock.getFailure());
            EXPECT_EQ(lock.getFailure()->folder, dir.string());
            EXPECT_EQ(lock.getFailure()->reason, row.why);
            EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), refusal)) << vntrtest::readFile(staged.logFile());
            EXPECT_FALSE(fs::exists(fs::symlink_status(file)));  // nothing made in a folder it refused
        }
    }
    EXPECT_TRUE(fs::is_empty(base / "target"));
}

// The lock file is emptied once it is locked, so what stands under its name in root's folder must be
// root's own plain file with that one name: a hard link planted there would have its target emptied,
// a file that others own or can write is not the program's. Each is refused before it is locked and
// left as it was, and the copy does not start, saying why through the lock folder's text.
TEST_F(SingleInstanceLock, RootsLockFileMustBeItsOwnPlainFileWithOneName) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder and files that are root's";
    vntrtest::TempDir base;
    fs::create_directories(base / "elsewhere");
    struct Row {
        const char* name;
        std::function<void(const fs::path&)> make;  // puts something under the lock's name
        std::string why;                            // "" when the lock is taken
    };
    auto file = [](unsigned mode, uid_t owner) {
        return [mode, owner](const fs::path& f) {
            vntrtest::writeFile(f, "left as it was");
            ASSERT_EQ(::chmod(f.c_str(), mode), 0);
            ASSERT_EQ(::chown(f.c_str(), owner, 0), 0);
        };
    };
    const std::vector<Row> rows = {
        {"roots-own", file(0644, 0), ""},
        {"hard-link", [&](const fs::path& f) {
             vntrtest::writeFile(base / "elsewhere" / "precious", "left as it was");
             fs::create_hard_link(base / "elsewhere" / "precious", f);
         }, "has other names (hard links)"},
        {"of-nobody", file(0644, 65534), "is owned by user 65534, not by this program's user"},
        {"group-writable", file(0664, 0), "is writable by group or others"},
        {"world-writable", file(0646, 0), "is writable by group or others"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path dir = base / row.name;
        fs::create_directory(dir);
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
        const fs::path file = dir / "VNTR_QEL.lock";
        row.make(file);
        UILockFileEnum lock(std::string("VNTR_QEL.lock"), dir, true);
        if (row.why.empty()) {
            EXPECT_NE(lock.getFileLock(), nullptr);
            EXPECT_FALSE(lock.getFailure());
            EXPECT_EQ(vntrtest::readFile(file), "");
            continue;
        }
        EXPECT_EQ(vntrtest::readFile(file), "left as it was");
        EXPECT_EQ(lock.getFileLock(), nullptr);
        EXPECT_TRUE(lockable(file));
        EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "ERROR com.vntrinc.common.utility.UILockFileEnum - The lock file " +
                                                                 file.string() + " could not be checked, so this copy will not start"))
            << vntrtest::readFile(staged.logFile());
        EXPECT_TRUE(lock.getFailure());
        if (lock.getFailure()) {
            EXPECT_EQ(lock.getFailure()->folder, dir.string());
            EXPECT_EQ(lock.getFailure()->reason, "the lock file " + file.string() + " " + row.why);
        }
    }
    EXPECT_EQ(vntrtest::readFile(base / "elsewhere" / "precious"), "left as it was");
}

// Where the lock file lives, asked of separate processes since the lock is taken once per process.
TEST(SingleInstanceLockFolder, RootUsesItsOwnFolderOthersTheirRuntimeOrTemporaryFolder) {
    vntrtest::TempDir tmp, runtime;
    std::string tmpSetting = "-Djava.io.tmpdir=" + tmp.path().string();
    struct Row {
        bool admin;
        std::optional<std::string> runtimeDir;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {false, std::nullopt, (tmp / "VNTR_QEL.lock").string()},
        {false, runtime.path().string(), (runtime / "VNTR_QEL.lock").string()},
        {false, "relative/run", (tmp / "VNTR_QEL.lock").string()},
        {true, runtime.path().string(), "/run/vantrel/VNTR_QEL.lock"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {"-Dvntrinc.logger=none", tmpSetting};
        if (row.admin) args.push_back("--admin");
        args.insert(args.end(), {"lock", "where"});
        vntrtest::ChildProcess child(args, {{"XDG_RUNTIME_DIR", row.runtimeDir}});
        EXPECT_EQ(child.readLine(), row.expected) << "admin " << row.admin;
        EXPECT_EQ(child.wait(), 0);
    }
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(SingleInstanceLockProcesses, OnlyOneCopyRunsPerLockFolder) {
    vntrtest::TempDir lockDir, logs, elsewhere, outside;
    fs::path lockFile = lockDir / "VNTR_QEL.lock";
    vntrtest::writeFile(logs / "log4j.properties",
                        "log4j.rootLogger=DEBUG, logfile\n"
                        "log4j.appender.logfile=org.apache.log4j.FileAppender\n"
                        "log4j.appender.logfile.layout=org.apache.log4j.PatternLayout\n"
                        "log4j.appender.logfile.layout.ConversionPattern=%-5p %c - %m%n\n");
    // Each copy logs into a folder of its own: logs/<name>/vantrel.log.
    auto copy = [&](const std::string& name, const std::string& action, const fs::path& tmp) {
        fs::create_directories(logs / name);
        return std::make_unique<vntrtest::ChildProcess>(
            std::vector<std::string>{"-Dvntrinc.log4j.configuration.file=" + (logs / "log4j.properties").string(),
                                     "-Dvntrinc.log.output=" + (logs / name).string(),
                                     "-Djava.io.tmpdir=" + tmp.string(), "lock", action},
            vntrtest::ChildProcess::Environment{{"XDG_RUNTIME_DIR", std::nullopt}});
    };
    auto log = [&](const std::string& name) { return logs / name / "vantrel.log"; };

    auto a = copy("a", "hold", lockDir.path());
    ASSERT_EQ(a->readLine(), "RUNNING");

    // B is refused, names the lock file, and its clean-up leaves A's lock in force.
    auto b = copy("b", "check", lockDir.path());
    EXPECT_EQ(b->readLine(), "REFUSED");
    EXPECT_EQ(b->wait(), 2);
    EXPECT_TRUE(vntrtest::containsLine(
        log("b"), "Attempted to run multiple instances. File " + lockFile.string() + " is locked"));
    EXPECT_TRUE(fs::exists(lockFile));
    auto c = copy("c", "check", lockDir.path());
    EXPECT_EQ(c->readLine(), "REFUSED");
    EXPECT_EQ(c->wait(), 2);

    // Another lock folder is another exclusion.
    auto other = copy("other", "check", elsewhere.path());
    EXPECT_EQ(other->readLine(), "RUNNING");
    EXPECT_EQ(other->wait(), 0);

    // A normal end removes the file.
    a->closeInput();
    EXPECT_EQ(a->wait(), 0);
    EXPECT_FALSE(fs::exists(lockFile));

    // A killed copy leaves the file, but not the lock.
    auto d = copy("d", "hold", lockDir.path());
    ASSERT_EQ(d->readLine(), "RUNNING");
    d->kill(SIGKILL);
    EXPECT_EQ(d->wait(), 128 + SIGKILL);
    EXPECT_TRUE(fs::exists(lockFile));
    auto e = copy("e", "check", lockDir.path());
    EXPECT_EQ(e->readLine(), "RUNNING");
    EXPECT_EQ(e->wait(), 0);
    EXPECT_FALSE(fs::exists(lockFile));

    // A link planted at the lock path is neither followed nor removed, and the copy does not run.
    fs::path target = outside / "precious";
    vntrtest::writeFile(target, "precious");
    fs::create_symlink(target, lockFile);
    auto f = copy("f", "check", lockDir.path());
    EXPECT_EQ(f->readLine(), "REFUSED");
    EXPECT_EQ(f->wait(), 2);
    EXPECT_EQ(vntrtest::readFile(target), "precious");
    EXPECT_TRUE(fs::is_symlink(lockFile));
    // Its own reason, and no word of the UI opening.
    EXPECT_FALSE(vntrtest::containsLine(log("f"), "Allowing UI to open"));
    EXPECT_TRUE(vntrtest::containsLine(log("f"), "so this copy will not start"));
    EXPECT_TRUE(vntrtest::containsLine(log("f"), "is a symbolic link"));
}
