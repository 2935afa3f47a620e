// What the modules rely on of Common and the test-module API without an engine: the one hex text
// form, texts, the resource format, the clock, log entries, handles by name, rendering and values.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "Containers.h"
#include "KuvoSorvexInterface.h"
#include "TestSupport.h"
#include "kuvo5/Kuvo5.h"
#include "tarnby/Tarnby.h"
#include "vnt/Common.h"

namespace {

namespace fs = std::filesystem;

TEST(Common, HexTextHasOneForm) {
    EXPECT_EQ(vnt::VNTValue(0x10de).toHexString(false), vnt::String("10DE"));
    EXPECT_EQ(vnt::VNTValue(0x0a).toHexString(false), vnt::String("A"));
    EXPECT_EQ(vnt::VNTValue(0x10de).toHexString(true), vnt::String("0x10DE"));
    EXPECT_EQ(vnt::VNTValue(1234).toString(), vnt::String("1234"));
    const unsigned char bytes[] = {0x00, 0xab, 0x7f};
    vnt::Array<unsigned char> a(bytes, 3);
    EXPECT_EQ(vnt::String::toHex(a), vnt::String("00AB7F"));
}

// Reals show every digit they need and no more: a frame rate or a share is not cut to its whole part.
TEST(Common, NumberTexts) {
    const struct {
        vnt::VNTValue value;
        const char* text;
    } cases[] = {
        {vnt::VNTValue(1234u), "1234"},
        {vnt::VNTValue(vnt::VNTValue::NIL), ""},
        {vnt::VNTValue(29.97), "29.97"},
        {vnt::VNTValue(1.0 / 3.0), "0.3333333333333333"},
        {vnt::VNTValue(0.0), "0"},
        {vnt::VNTValue(40.0), "40"},
        {vnt::VNTValue(33.3f), "33.3"},
        {vnt::VNTValue(12.25f), "12.25"},
        {vnt::VNTValue(1e20), "100000000000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.toString(), vnt::String(c.text)) << c.text;
    EXPECT_EQ(vnt::VNTValue(4096.75).toHexString(false), vnt::String("1000"));
    EXPECT_EQ(vnt::VNTValue(-2.5).toHexString(false), vnt::String("0"));
}

TEST(Common, Texts) {
    vnt::String s("Grüße \xF0\x9F\x98\x80 X");
    EXPECT_EQ(s.size(), 9u);
    EXPECT_EQ(s.getUCS2Buffer().size(), 10u);  // the emoji is a surrogate pair
    EXPECT_EQ(vnt::String(s.getUCS2Buffer().c_str()), s);
    EXPECT_STREQ(s.getLowerByteString().c_str(), "Gr\xfc\xdf" "e ? X");
    EXPECT_EQ(vnt::String("ABC").compareNoCase("abc"), 0);
    EXPECT_EQ(vnt::String(" A( S tring ) ").condense(), vnt::String("A(String)"));
    auto parts = vnt::String("a,,b;c").tokenize(",;");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[2], vnt::String("c"));
    EXPECT_EQ(vnt::nativePath(".\\textures\\a.bmp"), "./textures/a.bmp");
}

TEST(Common, ResourceFilesInTheBundleFormat) {
    auto p = vnt::Properties::parse("# comment\nkey = Value {x}\nde=Geh\\u00f6rt \xfc\nlong=one \\\n    two\na\\=b:c\n");
    EXPECT_EQ(p.get("key").value_or("-"), "Value {x}");
    EXPECT_EQ(p.get("de").value_or("-"), "Gehört ü");
    EXPECT_EQ(p.get("long").value_or("-"), "one two");
    EXPECT_EQ(p.get("a=b").value_or("-"), "c");
    EXPECT_FALSE(p.get("missing"));
}

// A module reads its settings and texts as plain files within a bound: a link (to /dev/zero), a
// pipe or a huge file gives no entries at once instead of hanging or filling memory.
TEST(Common, PropertiesFilesAreReadOnlyAsPlainFilesWithinTheBound) {
    vntrtest::TempDir dir;
    vntrtest::writeFile(dir / "plain", "Passes=2\n");
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_symlink(dir / "plain", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    {
        std::ofstream big(dir / "big");
        big << "Passes=3\n";
        // One byte over the bound of 1 MiB, written as a number: a bound raised far beyond it fails here.
        big.seekp(static_cast<std::streamoff>(1 << 20));
        big << "\n";
    }
    struct Case {
        const char* name;
        const char* passes;
    };
    for (const Case& c : {Case{"plain", "2"}, Case{"zero", "-"}, Case{"link", "-"}, Case{"pipe", "-"}, Case{"big", "-"}}) {
        EXPECT_EQ(vnt::Properties::read(dir / c.name).get("Passes").value_or("-"), c.passes) << c.name;
    }
}

TEST(Common, VirtualClockMovesOnSleepsAndReadings) {
    vnt::Clock::useVirtual(2);
    uint64_t t0 = vnt::Clock::tickCount();
    vnt::Clock::sleep(32000);
    EXPECT_EQ(vnt::Clock::tickCount() - t0, 32002u);
    EXPECT_EQ(vnt::Clock::sleeps(), std::vector<uint64_t>{32000});
    vnt::Stopwatch w;
    int loops = 0;
    while (w.getElapsed() < 1.0) ++loops;  // a loop bounded by time ends
    EXPECT_EQ(loops, 499);  // 2 ms a reading, the first one at the start
    vnt::Clock::useReal();
}

TEST(Common, LogEntriesCarryPriorityAndLine) {
    vntrtest::TempDir dir;
    {
        vnt::Logger logger("vntrtest", (dir / "vntrtest.log").string());
        VNT_LOG(logger, WARN) << "value " << 7;
        VNT_TRACE(logger, "Class::method");
    }
    std::string text = vntrtest::readFile(dir / "vntrtest.log");
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\d\d:\d\d:\d\d WARN  vntrtest \(\d+\)value 7\n)"))) << text;
    EXPECT_NE(text.find(")enter Class::method [CommonTest.cpp]"), std::string::npos) << text;
    EXPECT_NE(text.find(")leave Class::method"), std::string::npos) << text;
}

// A log that reaches its bound is started anew with a line saying so; it never grows past it.
TEST(Common, ALogFileStaysWithinItsBound) {
    vntrtest::TempDir dir;
    const fs::path file = dir / "vntrtest.log";
    {
        std::ofstream full(file);
        full << "old line\n";
        full.seekp(vnt::Logger::MAX_FILE_BYTES);
        full << "last old\n";
    }
    const std::string line(1000, 'z');
    {
        vnt::Logger logger("vntrtest", file.string());
        VNT_LOG(logger, INFO) << "first new";
        // Up to the bound and past it once more.
        for (long written = 0; written < vnt::Logger::MAX_FILE_BYTES; written += static_cast<long>(line.size()))
            VNT_LOG(logger, INFO) << line;
        VNT_LOG(logger, INFO) << "after the second start";
    }
    std::string text = vntrtest::readFile(file);
    EXPECT_LT(text.size(), static_cast<std::size_t>(vnt::Logger::MAX_FILE_BYTES));
    EXPECT_NE(text.find("after the second start"), std::string::npos);
    EXPECT_EQ(text.find("first new"), std::string::npos);
    EXPECT_EQ(text.find("old line"), std::string::npos);
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(^\S+ \S+ WARN  vntrtest the log reached 16 MiB and was started anew\n)")))
        << text.substr(0, 200);
}

// vntr.log.folder may name a folder a user can write: what is planted under a logger's file name is
// never written into, and the module's own log is 0640, an earlier one narrowed to it.
TEST(Common, LogNeverWritesThroughWhatIsPlantedInTheLogFolder) {
    namespace fs = std::filesystem;
    auto modeOf = [](const fs::path& file) {
        struct stat st {};
        return ::lstat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    enum class Planted { Nothing, LinkToFile, HardLink, Pipe, UsersFile, OwnWideFile, FolderIsLink };
    struct Case {
        const char* name;
        Planted planted;
        bool written;
    };
    const Case cases[] = {
        {"nothing there", Planted::Nothing, true},
        {"a link to another file", Planted::LinkToFile, false},
        {"a hard link to another file", Planted::HardLink, false},
        {"a named pipe", Planted::Pipe, false},
        {"a user's own file", Planted::UsersFile, false},
        {"an earlier log with a wide mode", Planted::OwnWideFile, true},
        {"the folder is a link to a user's folder", Planted::FolderIsLink, false},
    };
    for (const Case& c : cases) {
        if (c.planted == Planted::UsersFile && ::geteuid() != 0) continue;  // only root gives a file away
        vntrtest::TempDir dir;
        vntrtest::writeFile(dir / "victim", "victim\n");
        ::chmod((dir / "victim").c_str(), 0644);
        fs::create_directories(dir / "users");
        fs::path folder = dir / "logs", file = folder / "vntrtest.log";
        int pipeReader = -1;
        if (c.planted == Planted::FolderIsLink) {
            fs::create_directory_symlink(dir / "users", folder);
        } else {
            fs::create_directories(folder);
        }
        switch (c.planted) {
        case Planted::LinkToFile: fs::create_symlink(dir / "victim", file); break;
        case Planted::HardLink: fs::create_hard_link(dir / "victim", file); break;
        case Planted::Pipe:
            ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0);
            // A reader, so that a wrong open does not block but shows in what arrives.
            pipeReader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            break;
        case Planted::UsersFile:
            vntrtest::writeFile(file, "");
            ::chmod(file.c_str(), 0666);
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
            break;
        case Planted::OwnWideFile:
            vntrtest::writeFile(file, "earlier\n");
            ::chmod(file.c_str(), 0644);
            break;
        default: break;
        }
        {
            vnt::Logger logger("vntrtest", file.string());
            VNT_LOG(logger, WARN) << "secret";
        }
        EXPECT_EQ(vntrtest::readFile(dir / "victim"), "victim\n") << c.name;
        EXPECT_EQ(modeOf(dir / "victim"), 0644u) << c.name;
        EXPECT_TRUE(fs::is_empty(dir / "users")) << c.name;
        if (c.planted == Planted::UsersFile) {
            EXPECT_EQ(vntrtest::readFile(file), "") << c.name;
            EXPECT_EQ(modeOf(file), 0666u) << c.name;
        }
        if (pipeReader >= 0) {
            char byte;
            EXPECT_LE(::read(pipeReader, &byte, 1), 0) << c.name;
            ::close(pipeReader);
        }
        if (c.written) {
            EXPECT_NE(vntrtest::readFile(file).find("secret"), std::string::npos) << c.name;
            EXPECT_EQ(modeOf(file), 0640u) << c.name;
        }
        if (c.planted == Planted::OwnWideFile) {
            EXPECT_EQ(vntrtest::readFile(file).rfind("earlier\n", 0), 0u) << c.name;
        }
    }
}

// A module's texts may hold any bytes: the log stays UTF-8 and a NUL does not cut the entry short.
TEST(Common, LogEntriesAreUtf8AndKeepWhatFollowsANul) {
    vntrtest::TempDir dir;
    {
        vnt::Logger logger("vntrtest", (dir / "vntrtest.log").string());
        logger.write(vnt::Logger::Priority::INFO(), std::string("\0first\xFF", 7));
    }
    std::string text = vntrtest::readFile(dir / "vntrtest.log");
    EXPECT_NE(text.find(std::string(" INFO  vntrtest \0first\xEF\xBF\xBD\n", 26)), std::string::npos) << text;
}

TEST(Common, AssertionNamesTheCondition) {
    try {
        VNT_ASSERT(1 > 2);
        GTEST_FAIL();
    } catch (const vnt::Exception& e) {
        EXPECT_NE(e.getMessage().utf8().find("1 > 2"), std::string::npos);
        EXPECT_NE(e.getMessage().utf8().find("CommonTest.cpp"), std::string::npos);
    }
}

TEST(ModuleApi, HandlesByNameAndRendering) {
    kuvo5::Event& a = kuvo5::DiagModule::createEvent("errorNoMode");
    EXPECT_EQ(&kuvo5::DiagModule::createEvent("errorNoMode"), &a);
    kuvo5::LocalizedString& s = kuvo5::DiagModule::createLocalizedString("status");
    EXPECT_EQ(&kuvo5::DiagModule::createLocalizedString("status"), &s);
    s.setVariable("n", 3);
    s.setVariable("what", "disc");
    s.setVariable("n", 4);
    EXPECT_EQ(s.localizedString().vntString(), vnt::String("status n=4 what=disc"));  // no resource entry
}

TEST(ModuleApi, ValuesAndParameters) {
    EXPECT_EQ(kuvo5::Value("0x20").valueUint32(), 32u);
    EXPECT_EQ(kuvo5::Value("17").valueUint32(), 17u);
    EXPECT_TRUE(kuvo5::Value("TRUE").valueBool());
    kuvo5::Value list(std::vector<kuvo5::KuvoString>{"a", "b"});
    auto array = kuvo5::KuvoSorvexInterface::makeStringArrayFromValue(list);
    ASSERT_EQ(array.size(), 2u);
    EXPECT_EQ(array[1], vnt::String("b"));
    kuvo5::Parameter& p = kuvo5::DiagModule::createParameter("Passes", kuvo5::DataType::UINT32(), "", false, false);
    EXPECT_TRUE(p.valueSource() == kuvo5::ParameterSource::NOTSET());
    EXPECT_EQ(p.value().valueUint32(), 0u);
    EXPECT_EQ(kuvo5::TestResult::EXITEDABNORMALLY().value(), 20);
    EXPECT_EQ(kuvo5::TestResult::PASS().toString().vntString(), vnt::String("PASS"));
}

TEST(ModuleApi, WindowAndDevices) {
    tarnby::GenericWindows w(nullptr, 0, "Test", 0);
    EXPECT_NE(w.handle, 0u);
    w.post(15);
    unsigned m = 0;
    EXPECT_TRUE(w.pump(m));
    EXPECT_EQ(m, 15u);
    EXPECT_FALSE(w.pump(m));
    w.close();
    EXPECT_TRUE(w.closed);
    EXPECT_TRUE(tarnby::activeDesktopRestore());
    EXPECT_EQ(tarnby::WinNameManager::instance().openDevice("/nonexistent/drive", tarnby::WinNameManager::GENERIC_READ, 0),
              tarnby::INVALID_DEVICE_HANDLE);
}

}  // namespace
