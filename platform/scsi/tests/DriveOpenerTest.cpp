// Which back end a DeviceNode gives, and the SCSI address text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "DriveOpener.h"

namespace fs = std::filesystem;
using namespace vntr::scsi;

// "2:0:1:255" must give host 2, target 1 and lun 255; the second field is not checked here. The
// bad list expects a refusal for a wrong field count, a last field of 256, letters, a trailing
// space, a minus or plus sign and an empty field. So only four plain decimal fields pass.
TEST(ScsiAddressText, ParsesFourNumbersAndNothingElse) {
    auto a = parseScsiAddress("2:0:1:255");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->host, 2);
    EXPECT_EQ(a->target, 1);
    EXPECT_EQ(a->lun, 255);
    for (const char* bad : {"", "1:2:3", "1:2:3:4:5", "1:2:3:256", "a:0:0:0", "1:2:3:4 ", "-1:0:0:0", "1::3:4", "1:+2:3:4"})
        EXPECT_FALSE(parseScsiAddress(bad)) << bad;
}

TEST(DriveOpener, PicksTheBackEndOrSaysWhyNot) {
    // mkdtemp writes the unique name into tmpl in place, so tmpl has to be a writable array rather
    // than a string literal.
    char tmpl[] = "/tmp/scsi_open_XXXXXX";
    fs::path dir = ::mkdtemp(tmpl);
    fs::create_directories(dir / "module");
    std::ofstream(dir / "module" / "sample.xml") << "<dvdramDrive blocks=\"64\"/>";
    std::ofstream(dir / "module" / "broken.xml") << "<dvdramDrive>\n<tray medium=\"x\"/></dvdramDrive>";

    // A relative description resolves against the module's folder; its image goes to the state folder.
    OpenedDrive d = openDrive("sample.xml", (dir / "module").string(), (dir / "state").string());
    ASSERT_TRUE(d.transport) << d.error;
    ASSERT_TRUE(d.emulated);
    ScsiDrive drive(d.transport);
    DeviceCapacity cap;
    EXPECT_EQ(drive.ReadCapacity(cap), 0u);
    // 64 blocks in the description give last block 63, since the capacity reports the index of the
    // final block.
    EXPECT_EQ(cap.lastBlock, 63u);
    int images = 0;
    // Each entry adds a bool, 0 or 1, so images counts the .img files the open created in the
    // state folder.
    for (auto& e : fs::directory_iterator(dir / "state")) images += e.path().extension() == ".img";
    EXPECT_EQ(images, 1);
    for (auto& e : fs::directory_iterator(dir / "module")) EXPECT_NE(e.path().extension(), ".img");

    struct Case {
        std::string node;
        std::string message;
    };
    // Each case must give no transport and an error holding its text. The module folder itself
    // stands for a path that is a folder.
    const Case cases[] = {
        {"", "no DeviceNode"},
        {"missing.xml", "No such file"},
        {(dir / "module").string(), "neither a device node nor a drive description"},
        {"broken.xml", "broken.xml:1: missing attribute blocks"},
    };
    for (const Case& c : cases) {
        OpenedDrive bad = openDrive(c.node, (dir / "module").string(), (dir / "state").string());
        EXPECT_FALSE(bad.transport) << c.node;
        EXPECT_NE(bad.error.find(c.message), std::string::npos) << bad.error;
    }

    // A character device opens through SG_IO behind the guard: /dev/null is no drive, so nothing
    // is written and every command fails to reach a drive.
    OpenedDrive null = openDrive("/dev/null", "/", (dir / "state").string());
    ASSERT_TRUE(null.transport) << null.error;
    EXPECT_FALSE(null.emulated);
    ScsiDrive nd(null.transport);
    uint8_t block[2048] = {};
    // 0x10000 + EPERM is the errno form of a status: the guard refuses the write itself.
    EXPECT_EQ(nd.WriteBlocksEx(block, sizeof block, 0, 1), 0x10000u + EPERM);
    // A status above 0xFFFF is neither good nor a plain asc/ascq pair, which fit in 16 bits.
    EXPECT_GT(nd.TestUnitReady(), 0xFFFFu);
    fs::remove_all(dir);
}

// With an empty folder argument the image goes to defaultDriveStateFolder(), which the test
// expects to be VNTR_STATE_FOLDER with "drives" appended.
TEST(DriveOpener, WithoutAFolderTheImageGoesToTheStateFolderMadeOnFirstUse) {
    char tmpl[] = "/tmp/scsi_state_XXXXXX";
    fs::path dir = ::mkdtemp(tmpl);
    // mkdtemp makes the folder with mode 0700; it is set to 0755 before the state folders are made
    // beneath it.
    fs::permissions(dir, fs::perms(0755));
    std::ofstream(dir / "sample.xml") << "<dvdramDrive blocks=\"64\"/>";
    // No level of var/lib/vantrel exists yet, so the open must create every one.
    const fs::path state = dir / "var" / "lib" / "vantrel";
    ::setenv("VNTR_STATE_FOLDER", state.c_str(), 1);
    EXPECT_EQ(defaultDriveStateFolder(), (state / "drives").string());

    OpenedDrive d = openDrive((dir / "sample.xml").string(), dir.string(), "");
    ASSERT_TRUE(d.transport) << d.error;
    // Every level created on first use must come out with mode 0755.
    for (const fs::path& p : {dir / "var", state, state / "drives"})
        EXPECT_EQ(fs::status(p).permissions(), fs::perms(0755)) << p;
    int images = 0;
    for (auto& e : fs::directory_iterator(state / "drives")) images += e.path().extension() == ".img";
    EXPECT_EQ(images, 1);
    // Assigning an empty OpenedDrive drops the first drive before the folder's mode is changed and
    // the description is opened again.
    d = {};

    // A state folder that others can write holds no image of root's.
    fs::permissions(state, fs::perms(0777));
    OpenedDrive refused = openDrive((dir / "sample.xml").string(), dir.string(), "");
    EXPECT_FALSE(refused.transport);
    EXPECT_NE(refused.error.find("The state folder \"" + state.string() + "\" cannot be used"), std::string::npos)
        << refused.error;
    ::unsetenv("VNTR_STATE_FOLDER");
    fs::remove_all(dir);
}

// Run as root, what a machine names for the drive must be root's alone: a drive folder of another
// user's, a drives/ of theirs in the state folder and a description of theirs are refused with the
// path and the reason, and nothing is written into their folders.
TEST(DriveOpener, RootWritesNothingWhereAnotherUserCouldChangeIt) {
    // Giving files to uid 65534 with chown needs root, so the test is skipped for other users.
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
    char tmpl[] = "/tmp/scsi_trust_XXXXXX";
    fs::path dir = ::mkdtemp(tmpl);
    fs::permissions(dir, fs::perms(0755));
    std::ofstream(dir / "sample.xml") << "<dvdramDrive blocks=\"64\"/>";
    std::ofstream(dir / "theirs.xml") << "<dvdramDrive blocks=\"64\"/>";
    // 65534 serves only as a uid other than root's, and the expected messages name it.
    ASSERT_EQ(::chown((dir / "theirs.xml").c_str(), 65534, 65534), 0);
    const fs::path theirs = dir / "theirs", state = dir / "state";
    fs::create_directories(theirs);
    fs::create_directories(state / "drives");
    // Both theirs and state/drives now belong to that uid, while state itself stays root's.
    for (const fs::path& p : {theirs, state / "drives"}) ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    ::setenv("VNTR_STATE_FOLDER", state.c_str(), 1);

    struct Case {
        const char* name;
        std::string node, folder;
        std::string message;
    };
    // In the first case the drives folder does not exist, and the message names its parent theirs
    // as the owned path. The empty folder in the third case falls back to the state folder from
    // the environment.
    const Case cases[] = {
        {"a drive folder of theirs", "sample.xml", (theirs / "drives").string(),
         "The folder \"" + (theirs / "drives").string() + "\" cannot be used: \"" + theirs.string() + "\" is owned by user 65534"},
        {"their drive folder itself", "sample.xml", theirs.string(), "\"" + theirs.string() + "\" is owned by user 65534"},
        {"their drives/ in the state folder", "sample.xml", "",
         "The state folder \"" + state.string() + "\" cannot be used: \"" + (state / "drives").string() + "\" is owned by user 65534"},
        {"their description", "theirs.xml", (dir / "mine").string(),
         "The drive \"" + (dir / "theirs.xml").string() + "\" is refused: \"" + (dir / "theirs.xml").string() + "\" is owned by user 65534"},
    };
    for (const Case& c : cases) {
        // dir is the module folder, so the relative names sample.xml and theirs.xml resolve
        // against it.
        OpenedDrive d = openDrive(c.node, dir.string(), c.folder);
        EXPECT_FALSE(d.transport) << c.name;
        EXPECT_NE(d.error.find(c.message), std::string::npos) << c.name << ": " << d.error;
    }
    // None of the refused opens may leave a file in another user's folder, nor create the folder
    // mine for their description.
    EXPECT_TRUE(fs::is_empty(theirs));
    EXPECT_TRUE(fs::is_empty(state / "drives"));
    EXPECT_FALSE(fs::exists(dir / "mine"));
    ::unsetenv("VNTR_STATE_FOLDER");
    fs::remove_all(dir);
}
