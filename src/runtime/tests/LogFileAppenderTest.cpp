// The program log's own file appender rolls like the library's RollingFileAppender, in a folder a
// user may write: a rename replaces a link planted under a copy's name instead of writing through it,
// and every file it makes is 0640.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <log4cxx/helpers/pool.h>
#include <log4cxx/level.h>
#include <log4cxx/simplelayout.h>
#include <log4cxx/spi/loggingevent.h>

#include "TestSupport.h"
#include "runtime/LogFileAppender.h"

namespace fs = std::filesystem;

namespace {

// Uses lstat, so a link reports its own mode bits rather than those of its target. A missing path
// gives 0, which can never equal the 0640 the tests expect.
unsigned modeOf(const fs::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Hands one INFO event straight to the appender without going through a logger, so only the
// appender's own writing, rolling and file creation are exercised.
void log(vntrinc::LogFileAppender& appender, const std::string& text) {
    log4cxx::helpers::Pool pool;
    auto event = std::make_shared<log4cxx::spi::LoggingEvent>("test", log4cxx::Level::getInfo(), text,
                                                              log4cxx::spi::LocationInfo::getLocationUnavailable());
    appender.doAppend(event, pool);
}

TEST(LogFileAppender, RollsIntoNumberedCopiesAndReplacesALinkPlantedUnderACopysName) {
    vntrtest::TempDir tmp;
    vntrtest::writeFile(tmp / "victim", "victim\n");
    fs::create_directories(tmp / "logs");
    // A link is planted under the name the second backup copy will take. Rolling must rename over
    // it, leaving the victim's text intact.
    fs::create_symlink(tmp / "victim", tmp / "logs/app.log.2");
    vntrinc::LogFileAppender appender;
    appender.setLayout(std::make_shared<log4cxx::SimpleLayout>());
    appender.setOption("File", (tmp / "logs/app.log").string());
    appender.setOption("MaxFileSize", "100");
    appender.setOption("MaxBackupIndex", "2");
    log4cxx::helpers::Pool pool;
    appender.activateOptions(pool);
    ASSERT_TRUE(appender.isOpen());
    // "INFO - entry N\n" is 15 bytes: seven fill a file past 100 bytes.
    for (int i = 1; i <= 7 * 3 + 2; ++i) log(appender, "entry " + std::to_string(i % 10));
    appender.close();

    EXPECT_EQ(vntrtest::readFile(tmp / "victim"), "victim\n");
    EXPECT_FALSE(fs::exists(tmp / "logs/app.log.3"));
    struct Copy {
        const char* name;
        size_t lines;
    };
    for (const Copy& c : {Copy{"app.log", 2}, Copy{"app.log.1", 7}, Copy{"app.log.2", 7}}) {
        EXPECT_FALSE(fs::is_symlink(tmp / "logs" / c.name)) << c.name;
        EXPECT_EQ(vntrtest::readLines(tmp / "logs" / c.name).size(), c.lines) << c.name;
        EXPECT_EQ(modeOf(tmp / "logs" / c.name), 0640u) << c.name;
    }
}

// With MaxBackupIndex 0 a roll keeps no copy. The file is emptied after the seventh line, so of
// nine lines only the last two remain.
TEST(LogFileAppender, WithoutCopiesTheFileStartsAgain) {
    vntrtest::TempDir tmp;
    vntrinc::LogFileAppender appender;
    appender.setLayout(std::make_shared<log4cxx::SimpleLayout>());
    appender.setOption("File", (tmp / "app.log").string());
    appender.setOption("MaxFileSize", "100");
    appender.setOption("MaxBackupIndex", "0");
    log4cxx::helpers::Pool pool;
    appender.activateOptions(pool);
    for (int i = 1; i <= 9; ++i) log(appender, "entry " + std::to_string(i));
    appender.close();
    EXPECT_EQ(vntrtest::readLines(tmp / "app.log").size(), 2u);
    EXPECT_FALSE(fs::exists(tmp / "app.log.1"));
}

}  // namespace
