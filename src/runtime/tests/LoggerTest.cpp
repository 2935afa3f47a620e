/*
 * Checks how the program's loggers behave. With the logger setting "none", every name shares one
 * disabled logger and no file is made. Any other setting is rewritten to log4j, with one wrapper
 * per name, and the log file location is chosen by the program rather than by its properties. Text
 * bytes are checked both when valid and when invalid, standard error can be sent to a file in the
 * log folder, and a configuration that cannot be read falls back to the console. As root, both
 * files are checked against what a user could plant in a writable log folder. Each such case runs
 * in a forked child, because logging set-up happens only once per process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "TestSupport.h"
#include "runtime/Exceptions.h"
#include "runtime/Settings.h"
#include "runtime/VntrCategory.h"

using namespace vntrinc;

TEST(Logger, NoneDiscardsEverythingAndCreatesNoFile) {
    vntrtest::StagedInstallation staged;
    Settings::set("vntrinc.logger", "none");
    Logger& a = VntrCategory::getInstance("com.vntrinc.A");
    Logger& b = VntrCategory::getInstance("com.vntrinc.B");
    // Both names give the same object, so the disabled logger is shared rather than made per name.
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(a.getName(), "Disabled");
    a.error("nothing");
    EXPECT_FALSE(std::filesystem::exists(staged.logFile()));
}

TEST(Logger, ProgramDecidesTheLogFileAndKeepsOneWrapperPerName) {
    vntrtest::StagedInstallation staged;  // its properties name "elsewhere.log"
    Settings::set("vntrinc.logger", "anything");
    Logger& a = VntrCategory::getInstance("com.vntrinc.A");
    // Any value other than "none" is replaced by "log4j" once the first logger is fetched.
    EXPECT_EQ(Settings::get("vntrinc.logger"), "log4j");
    EXPECT_EQ(&a, &VntrCategory::getInstance("com.vntrinc.A"));
    EXPECT_EQ(a.getName(), "com.vntrinc.A");
    a.info("first line");
    a.error("with failure", IOException("disk full"));
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "INFO  com.vntrinc.A - first line"));
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "IOException: disk full"));
    // The staged properties name this file. It must appear neither under the staging folder nor
    // relative to the working directory, because the program picks the log path itself.
    EXPECT_FALSE(std::filesystem::exists(staged / "Logging/elsewhere.log"));
    EXPECT_FALSE(std::filesystem::exists("elsewhere.log"));
}

// Texts from the German bundles and device names reach the file as written, whatever the C locale.
TEST(Logger, WritesUtf8TextsUnchanged) {
    vntrtest::StagedInstallation staged;
    Logger& log = VntrCategory::getInstance("com.vntrinc.A");
    log.info("Ger\xC3\xA4te werden gelesen");
    log.warn("\xE2\x82\xAC", IOException("Datentr\xC3\xA4ger voll"));
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "INFO  com.vntrinc.A - Ger\xC3\xA4te werden gelesen"));
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "WARN  com.vntrinc.A - \xE2\x82\xAC"));
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "IOException: Datentr\xC3\xA4ger voll"));
}

// A garbled display configuration or device name quoted into the log leaves the file UTF-8.
TEST(Logger, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    vntrtest::StagedInstallation staged;
    VntrCategory::getInstance("com.vntrinc.A").warn("device \xFF\xFEname\xC3 ok");
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "WARN  com.vntrinc.A - device \xEF\xBF\xBD\xEF\xBF\xBDname\xEF\xBF\xBD ok"));
}

TEST(Logger, StandardErrorRedirectedIntoTheLogFolder) {
    vntrtest::StagedInstallation staged;
    // The old content must be gone afterwards, so turning on the redirection empties the file
    // before standard error is written to it.
    vntrtest::writeFile(staged / "Logging/standard-error.log", "old content\n");
    Settings::set("vntrinc.redirect.standard.error", "true");
    VntrCategory::getInstance("com.vntrinc.A");
    std::fprintf(stderr, "to the file\n");
    std::fflush(stderr);
    EXPECT_EQ(vntrtest::readFile(staged / "Logging/standard-error.log"), "to the file\n");
}

TEST(Logger, UnreadableConfigurationFallsBackToTheConsoleAndSaysSo) {
    vntrtest::StagedInstallation staged;
    // A property value that cannot be parsed makes the whole configuration unreadable. The
    // complaint then lands in the redirected standard error, and no log file is made.
    vntrtest::writeFile(staged / "Logging/log4j.properties", "log4j.rootLogger=\\uXYZW\n");
    Settings::set("vntrinc.redirect.standard.error", "true");
    VntrCategory::getInstance("com.vntrinc.A").info("goes to the console");
    std::fflush(stderr);
    EXPECT_TRUE(vntrtest::containsLine(staged / "Logging/standard-error.log", "could not be read"));
    EXPECT_FALSE(std::filesystem::exists(staged.logFile()));
}

namespace {

namespace fs = std::filesystem;

unsigned permissionsOf(const fs::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Runs the logging set-up in a child of its own (the set-up happens once per process) and waits.
template <class F>
void inChild(F&& body) {
    // Flushing before fork keeps buffered output from being written twice, once by the parent and
    // once by the child.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        VntrCategory::shutdown();
        // _exit skips the exit handlers and static destructors the child inherited from the test
        // process. That is why shutdown and the stdio flush happen here first.
        std::fflush(nullptr);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child ended by a signal or with a non-zero status fails the test in the parent.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// What a user left in a log folder before root's run.
enum class Planted { Nothing, LinkToFile, UsersFile, FolderIsLink, OwnWideFiles, HardLink, Pipe };

struct LogFolder {
    vntrtest::TempDir tmp;
    // Mutable because plant is const yet opens the pipe's reader. The destructor closes it.
    mutable int pipeReader = -1;
    ~LogFolder() {
        if (pipeReader >= 0) ::close(pipeReader);
    }
    fs::path folder() const { return tmp / "logs"; }
    fs::path victim() const { return tmp / "victim"; }
    fs::path usersFolder() const { return tmp / "users"; }

    // The victim is left at 0644 and the user's folder empty, so expectUsersFilesUntouched can
    // compare against these. The log folder is made sticky and world-writable in the way of a
    // shared temporary folder.
    void plant(Planted what, const std::string& name) const {
        fs::create_directories(usersFolder());
        vntrtest::writeFile(victim(), "victim\n");
        ::chmod(victim().c_str(), 0644);
        if (what == Planted::FolderIsLink) {
            // Here the whole log folder is a link to the user's folder, so any file made through
            // it would show up in usersFolder.
            fs::create_directory_symlink(usersFolder(), folder());
            return;
        }
        fs::create_directories(folder());
        ::chmod(folder().c_str(), 01777);
        const fs::path file = folder() / name;
        switch (what) {
        case Planted::LinkToFile: fs::create_symlink(victim(), file); break;
        case Planted::HardLink: fs::create_hard_link(victim(), file); break;
        case Planted::Pipe:
            ::mkfifo(file.c_str(), 0666);
            // A reader, so that a wrong open does not block but shows in what arrives.
            pipeReader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            break;
        case Planted::UsersFile:
            vntrtest::writeFile(file, "");
            ::chmod(file.c_str(), 0666);
            // Giving the file to another user needs root, which is why the planted tests are
            // skipped for other users.
            if (::chown(file.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "cannot give the file away";
            break;
        case Planted::OwnWideFiles:
            // Root's own earlier log at 0644 and an older copy at 0666. The program log is
            // expected to keep the first and narrow the copy to 0640.
            vntrtest::writeFile(file, "earlier run\n");
            ::chmod(file.c_str(), 0644);
            vntrtest::writeFile(folder() / (name + ".1"), "older run\n");
            ::chmod((folder() / (name + ".1")).c_str(), 0666);
            break;
        default: break;
        }
    }
};

struct PlantedCase {
    const char* name;
    Planted planted;
    bool written;  // the line reaches the file under the log folder
};

// Only the Nothing and OwnWideFiles rows expect the line to be written. Every other row must be
// refused without touching what was planted.
const PlantedCase plantedCases[] = {
    {"nothing there", Planted::Nothing, true},
    {"a link to another file", Planted::LinkToFile, false},
    {"a user's own empty file", Planted::UsersFile, false},
    {"the folder is a link to a user's folder", Planted::FolderIsLink, false},
    {"root's earlier files with a wide mode", Planted::OwnWideFiles, true},
    {"a hard link to another file", Planted::HardLink, false},
    {"a named pipe", Planted::Pipe, false},
};

// The user's side is as it was: the link's target, the user's file and the user's folder.
void expectUsersFilesUntouched(const LogFolder& f, const PlantedCase& c, const std::string& name) {
    EXPECT_EQ(vntrtest::readFile(f.victim()), "victim\n") << c.name;
    EXPECT_EQ(permissionsOf(f.victim()), 0644u) << c.name;
    EXPECT_TRUE(fs::is_empty(f.usersFolder())) << c.name;
    if (c.planted == Planted::UsersFile) {
        EXPECT_EQ(vntrtest::readFile(f.folder() / name), "") << c.name;
        EXPECT_EQ(permissionsOf(f.folder() / name), 0666u) << c.name;
    }
    if (f.pipeReader >= 0) {
        char byte;
        // A read returning 0 (no writer) or -1 (nothing to read on the non-blocking end) shows
        // that no byte arrived through the pipe.
        EXPECT_LE(::read(f.pipeReader, &byte, 1), 0) << c.name;
    }
}

}  // namespace

// -Dvntrinc.log.output may name a folder a user owns or can write, as /tmp/logs in the README.
TEST(Logger, ProgramLogNeverWritesThroughWhatAUserPlantedInTheLogFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    for (const PlantedCase& c : plantedCases) {
        // A fresh staging and log folder for each row, so nothing planted or written in one row
        // affects the next.
        vntrtest::StagedInstallation staged;
        // The shipped kind of appender, rolling.
        staged.write("Logging/log4j.properties",
                     "log4j.rootLogger=DEBUG, logfile\n"
                     "log4j.appender.logfile=org.apache.log4j.RollingFileAppender\n"
                     "log4j.appender.logfile.MaxFileSize=5MB\n"
                     "log4j.appender.logfile.MaxBackupIndex=3\n"
                     "log4j.appender.logfile.layout=org.apache.log4j.PatternLayout\n"
                     "log4j.appender.logfile.layout.ConversionPattern=%-5p %c - %m%n\n");
        LogFolder f;
        f.plant(c.planted, "vantrel.log");
        // The output folder must be set before the first getInstance, because that call runs the
        // one-time set-up that opens the file.
        inChild([&] {
            Settings::set("vntrinc.log.output", f.folder().string());
            VntrCategory::getInstance("com.vntrinc.A").info("root's secret");
        });
        expectUsersFilesUntouched(f, c, "vantrel.log");
        if (c.written) {
            EXPECT_TRUE(vntrtest::containsLine(f.folder() / "vantrel.log", "INFO  com.vntrinc.A - root's secret")) << c.name;
            EXPECT_EQ(permissionsOf(f.folder() / "vantrel.log"), 0640u) << c.name;
        }
        // The earlier run's line is still there, so the program log appends to root's existing
        // file. This differs from the standard error log, which is emptied.
        if (c.planted == Planted::OwnWideFiles) {
            EXPECT_TRUE(vntrtest::containsLine(f.folder() / "vantrel.log", "earlier run")) << c.name;
            EXPECT_EQ(permissionsOf(f.folder() / "vantrel.log.1"), 0640u) << c.name;
        }
    }
}

TEST(Logger, StandardErrorLogNeverWritesThroughWhatAUserPlantedInTheLogFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    for (const PlantedCase& c : plantedCases) {
        vntrtest::StagedInstallation staged;
        LogFolder f;
        f.plant(c.planted, "standard-error.log");
        // The redirection setting is read by the same first getInstance, so both settings come
        // before it.
        inChild([&] {
            Settings::set("vntrinc.log.output", f.folder().string());
            Settings::set("vntrinc.redirect.standard.error", "true");
            VntrCategory::getInstance("com.vntrinc.A");
            std::fprintf(stderr, "root's secret\n");
        });
        expectUsersFilesUntouched(f, c, "standard-error.log");
        if (c.written) {
            // Emptied first: an earlier run's text is gone.
            EXPECT_EQ(vntrtest::readFile(f.folder() / "standard-error.log"), "root's secret\n") << c.name;
            EXPECT_EQ(permissionsOf(f.folder() / "standard-error.log"), 0640u) << c.name;
        }
    }
}
