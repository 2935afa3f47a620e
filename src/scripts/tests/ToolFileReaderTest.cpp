// The external tools reader: the shipped Linux file, the file's rules, refused and faulty files,
// and the Windows console names.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>

#include "FakeSystem.h"
#include "MachineTestSupport.h"
#include "TestSupport.h"
#include "runtime/Settings.h"
#include "scripts/ToolFileReader.h"

using namespace vntrinc;
namespace fs = std::filesystem;

namespace {

const char* const PAGES[] = {"audioPage", "storagePage", "videoPage", "otherPage", "communicationsPage", "systemPage"};

// "description: argv joined with |, image" per tool, in the reader's order.
std::string describe(const ToolFileReader& reader) {
    std::string out;
    for (const auto& d : reader.getToolDescriptionKeyArray()) {
        out += d + ":";
        for (const auto& a : reader.getCommandLine(d)) out += " [" + a + "]";
        out += ", " + reader.getExecuatbleImage(d).value_or("none") + "\n";
    }
    return out;
}

class ToolFileReaderTest : public ::testing::Test {
protected:
    void SetUp() override { vntrtest::fakeAdministrator(false); }
    void TearDown() override { syslib::setSystemProvider(nullptr); }

    fs::path toolsFile() const { return staged / "Configuration/LinuxTools.xml"; }
    void writeTools(const std::string& xml, fs::perms mode = fs::perms(0644)) const {
        vntrtest::writeFile(toolsFile(), xml);
        fs::permissions(toolsFile(), mode);
    }
    // An executable program at an absolute path of the test's own.
    fs::path program(const std::string& relative) const {
        fs::path p = programs / relative;
        vntrtest::writeFile(p, "#!/bin/sh\n");
        fs::permissions(p, fs::perms(0755));
        return p;
    }
    std::vector<std::string> logLines(const std::string& fragment) const { return machinetest::logLines(staged.logFile(), fragment); }

    vntrtest::StagedInstallation staged;
    vntrtest::TempDir programs;
};

}  // namespace

// Every tool of the shipped file names an absolute program and a plain image on one of the six
// pages; a page offers exactly the tools whose programs this machine has, and nothing else is
// complained about.
TEST_F(ToolFileReaderTest, ShippedLinuxFile) {
    fs::copy_file(vntrtest::installTree() / "Configuration/LinuxTools.xml", toolsFile());
    fs::permissions(toolsFile(), fs::perms(0644));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(toolsFile().c_str()));
    size_t missing = 0;
    for (const char* page : PAGES) {
        SCOPED_TRACE(page);
        std::map<std::string, std::string> expected;
        for (pugi::xml_node p : doc.document_element().children("page")) {
            if (std::string(p.attribute("name").value()) != page) continue;
            for (pugi::xml_node e : p.children("executable")) {
                fs::path name = e.attribute("name").value();
                EXPECT_TRUE(name.is_absolute()) << name;
                EXPECT_EQ(std::string(e.attribute("image").value()).find('/'), std::string::npos);
                if (fs::exists(name))
                    expected[e.attribute("description").value()] = name.string();
                else
                    ++missing;
            }
        }
        ToolFileReader reader(page);
        std::map<std::string, std::string> found;
        for (const auto& d : reader.getToolDescriptionKeyArray()) found[d] = *reader.getExecutable(d);
        EXPECT_EQ(found, expected);
    }
    EXPECT_EQ(logLines("WARN").size(), missing);
    EXPECT_EQ(logLines("doesn't exist.  Please check tool file.").size(), missing);
    EXPECT_TRUE(logLines("ERROR").empty());
}

// Page names ignore case and every matching page contributes; a tool needs a description and, on
// Linux, an absolute program that exists; the later of two tools of one description wins; missing
// arguments and image are empty, an image outside the images folder is the unknown picture. The
// program is one argument even with blanks in its path; the argument text is split at blanks.
TEST_F(ToolFileReaderTest, RulesOfTheFile) {
    fs::path disks = program("Disk Tools/disks"), monitor = program("monitor"), usage = program("usage");
    writeTools(R"(<?xml version="1.0"?>
<tools>
  <page name="STORAGEPAGE">
    <executable description="Disks" name=")" + disks.string() + R"(" arguments="--block-device  /dev/sda" image="harddrive.jpg"/>
    <executable name=")" + usage.string() + R"("/>
    <executable description="" name=")" + usage.string() + R"("/>
    <executable description="Relative" name="usr/bin/usage"/>
    <executable description="Gone" name=")" + (programs / "gone").string() + R"("/>
    <executable description="Nameless"/>
    <executable description="Usage" name=")" + monitor.string() + R"("/>
  </page>
  <page name="systemPage">
    <executable description="Monitor" name=")" + monitor.string() + R"("/>
  </page>
  <page>
    <executable description="No page" name=")" + monitor.string() + R"("/>
  </page>
  <page name="storagePage">
    <executable description="Usage" name=")" + usage.string() + R"(" image="../../etc/shadow"/>
  </page>
</tools>
)");
    ToolFileReader reader("storagePage");
    EXPECT_EQ(describe(reader), "Disks: [" + disks.string() + "] [--block-device] [/dev/sda], harddrive.jpg\n"
                                "Usage: [" + usage.string() + "], widget.jpg\n");
    EXPECT_EQ(reader.getExecutableArgs("Disks"), "--block-device  /dev/sda");
    EXPECT_EQ(reader.getExecutable("Monitor"), std::nullopt);
    EXPECT_EQ(reader.getExecutableArgs("Monitor"), std::nullopt);
    EXPECT_EQ(reader.getExecuatbleImage("Monitor"), std::nullopt);
    EXPECT_TRUE(reader.getCommandLine("Monitor").empty());
    EXPECT_EQ(logLines("The executable tool: usr/bin/usage, is not an absolute path.  Please check tool file.").size(), 1u);
    EXPECT_EQ(logLines("The executable tool: " + (programs / "gone").string() + ", doesn't exist.  Please check tool file.").size(), 1u);
    EXPECT_EQ(logLines("The executable tool: null, doesn't exist.  Please check tool file.").size(), 1u);
    EXPECT_EQ(logLines("WARN").size(), 4u) << "three bad tools and one image";

    EXPECT_TRUE(reader.equals(ToolFileReader("StoragePage")));
    EXPECT_FALSE(reader.equals(ToolFileReader("systemPage")));
}

// A page that is not a device page and a missing or ill-formed file give an error line and no tool.
TEST_F(ToolFileReaderTest, BadPageAndFaultyFiles) {
    program("x");
    EXPECT_TRUE(ToolFileReader("main").getToolDescriptionKeyArray().empty());
    EXPECT_EQ(logLines("The devicePage: main is not a device page type.").size(), 1u);

    EXPECT_TRUE(ToolFileReader("systemPage").getToolDescriptionKeyArray().empty());
    EXPECT_EQ(logLines("The file: " + toolsFile().string() + " doesn't exist.").size(), 1u);

    writeTools("<tools>\n<page name=\"systemPage\">\n<executable description=\"x\" name=\"/bin/sh\">\n</tools>\n");
    EXPECT_TRUE(ToolFileReader("systemPage").getToolDescriptionKeyArray().empty());
    EXPECT_EQ(logLines("Error on line 4 of document " + toolsFile().string()).size(), 1u);
    EXPECT_EQ(logLines("ERROR").size(), 3u);
}

// Running as root the tools are started with root's rights: a file that group or others can write,
// or that another user owns, is refused whole. The same file is read for an ordinary user.
TEST_F(ToolFileReaderTest, RootRefusesFilesOthersCouldHaveWritten) {
    const std::string xml = R"(<tools><page name="systemPage"><executable description="Shell" name="/bin/sh"/></page></tools>)";
    struct Case {
        bool administrator;
        fs::perms mode;
        bool read;
    } cases[] = {
        {true, fs::perms(0644), true},  {true, fs::perms(0600), true},  {true, fs::perms(0664), false},
        {true, fs::perms(0646), false}, {true, fs::perms(0666), false}, {false, fs::perms(0664), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + (c.administrator ? " as root" : " as user"));
        vntrtest::fakeAdministrator(c.administrator);
        writeTools(xml, c.mode);
        EXPECT_EQ(ToolFileReader("systemPage").getToolDescriptionKeyArray().size(), c.read ? 1u : 0u);
    }
    EXPECT_EQ(logLines("The tools file " + toolsFile().string() + " is refused: it is writable by group or others").size(), 3u);

    if (::geteuid() != 0) GTEST_SKIP() << "only root can give the file to another user";
    vntrtest::fakeAdministrator(true);
    writeTools(xml);
    ASSERT_EQ(::chown(toolsFile().c_str(), 4321, 4321), 0);
    EXPECT_TRUE(ToolFileReader("systemPage").getToolDescriptionKeyArray().empty());
    EXPECT_EQ(logLines("The tools file " + toolsFile().string() + " is refused: it is owned by user 4321").size(), 1u);
}

// Running as root a tool is started with root's rights: one whose program, or a folder above it,
// another user owns or others can write is not offered.
TEST_F(ToolFileReaderTest, RootOffersOnlyToolsWhoseProgramsRootAloneCanChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "the rule for root needs root's files";
    vntrtest::fakeAdministrator(true);
    fs::permissions(programs.path(), fs::perms(0755));
    fs::path own = program("own"), users = program("users"), wide = program("wide"), inOpen = program("open/tool");
    ASSERT_EQ(::chown(users.c_str(), 65534, 65534), 0);
    fs::permissions(wide, fs::perms(0777));
    fs::permissions(programs / "open", fs::perms(0777));
    std::string xml = "<tools><page name=\"systemPage\">";
    for (const auto& [description, p] : {std::pair{"Own", own}, {"Users", users}, {"Wide", wide}, {"In open", inOpen}})
        xml += "<executable description=\"" + std::string(description) + "\" name=\"" + p.string() + "\"/>";
    writeTools(xml + "</page></tools>");
    EXPECT_EQ(ToolFileReader("systemPage").getToolDescriptionKeyArray(), std::vector<std::string>{"Own"});
    for (const fs::path& p : {users, wide, inOpen})
        EXPECT_EQ(logLines("The executable tool: " + p.string() + ", is refused: ").size(), 1u) << p;

    // An ordinary user starts tools with no rights of root's: the same file offers them all.
    vntrtest::fakeAdministrator(false);
    EXPECT_EQ(ToolFileReader("systemPage").getToolDescriptionKeyArray().size(), 4u);
}

// On Windows the tools file of a 32-bit Windows is read, programs are not checked, and the console
// names resolve into the Windows system folder of the library path, keeping their letter case.
TEST_F(ToolFileReaderTest, WindowsConsoleNames) {
    Settings::set("os.name", "Windows XP");
    Settings::set("java.library.path", "/opt/lib:/c/WINDOWS/system32:/c/WINDOWS");
    staged.write("Configuration/LinuxTools.xml", "<not read/>");
    staged.write("Configuration/WindowsTools.xml", R"(<tools><page name="systemPage">
  <executable description="Device Manager" name="MMC.EXE" arguments="devmgmt.msc"/>
  <executable description="Defragmenter" name="dfrg.msc"/>
  <executable description="Notes" name="notepad.exe" arguments="readme.txt"/>
</page></tools>)");
    ToolFileReader reader("systemPage");
    EXPECT_EQ(describe(reader), "Defragmenter: [/c/WINDOWS/system32/dfrg.msc], \n"
                                "Device Manager: [/c/WINDOWS/system32/MMC.EXE] [/c/WINDOWS/system32/devmgmt.msc], \n"
                                "Notes: [notepad.exe] [readme.txt], \n");
}
