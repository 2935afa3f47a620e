// The SCSI layer: status encoding, the drive operations over the emulated drive (one table of
// scenarios), the description file, the write guard over a fake transport, and a read-only smoke
// test on a real optical drive where there is one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "EmulatedDrive.h"
#include "ScsiDrive.h"

namespace fs = std::filesystem;
using namespace vntr::scsi;

namespace {

// Makes a unique folder under /tmp on construction and removes it, with everything in it, on
// destruction.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/scsi_tests_XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path_); }
    fs::path path() const { return path_; }

private:
    fs::path path_;
};

// dir is declared first, so it exists before emu uses its path and is destroyed only after drive
// and emu, since members are destroyed in reverse order.
struct Emulated {
    TempDir dir;
    std::shared_ptr<EmulatedDrive> emu;
    ScsiDrive drive;
    // Each sleep the emulator asks for, in milliseconds, in the order it asked.
    std::vector<uint64_t> waits;

    explicit Emulated(EmulatedDriveSetup setup)
        : emu(std::make_shared<EmulatedDrive>(setup, (dir.path() / "d.img").string(), (dir.path() / "d.state").string())),
          drive(emu) {
        // The sleep is replaced so time-outs return at once. The lambda keeps this, so an Emulated
        // must stay where it was made.
        emu->setSleep([this](uint64_t ms) { waits.push_back(ms); });
    }
};

// Builds a setup with the given capacity in blocks, medium and tray; every other condition keeps
// its default.
EmulatedDriveSetup setupOf(uint32_t blocks, Medium medium, Tray tray = Tray::Closed) {
    EmulatedDriveSetup s;
    s.capacityBlocks = blocks;
    s.firstState.medium = medium;
    s.firstState.tray = tray;
    return s;
}

// Sends GET CONFIGURATION with 2 and feature 0x001F and reads bytes 6 and 7 of the reply as a
// big-endian profile; the FakeTransport below writes the profile to the same bytes. buf starts
// zeroed, so a reply that leaves those bytes alone gives 0, as with no medium.
uint16_t currentProfile(ScsiDrive& d, uint32_t& status) {
    uint8_t buf[200] = {};
    status = d.GetConfiguration(2, 0x001F, buf, sizeof buf);
    // For example, bytes 0x01 and 0x02 give 0x0102.
    return static_cast<uint16_t>((buf[6] << 8) | buf[7]);
}

}  // namespace

TEST(ScsiStatus, EncodesEveryKindOfOutcome) {
    struct Case {
        const char* name;
        std::function<void(Outcome&)> make;
        uint32_t status;
    };
    // The table fixes the encoding. An errno becomes 0x10000 plus errno. Status 2 with sense
    // becomes asc<<8 | ascq, so 3A/01 gives 0x3A01. A sense key with zero asc and ascq becomes
    // 0x20000 plus the key. Other host codes become 0x30000 plus the code, and a driver error
    // 0x40000 plus the code. Host 3 and driver 6 both give kStatusTimedOut, and driver status 0x08
    // alone counts as good.
    const Case cases[] = {
        {"good", [](Outcome&) {}, 0},
        {"errno", [](Outcome& o) { o.error = EACCES; }, 0x10000 + EACCES},
        {"sense", [](Outcome& o) { o.status = 2; o.senseKey = 2; o.asc = 0x3A; o.ascq = 0x01; }, 0x3A01},
        {"sense key alone", [](Outcome& o) { o.status = 2; o.senseKey = 4; }, 0x20004},
        {"busy", [](Outcome& o) { o.status = 8; }, kStatusBusy},
        {"host time-out", [](Outcome& o) { o.hostStatus = 3; }, kStatusTimedOut},
        {"driver time-out", [](Outcome& o) { o.driverStatus = 6; }, kStatusTimedOut},
        {"aborted", [](Outcome& o) { o.hostStatus = 5; }, kStatusAborted},
        {"host gone", [](Outcome& o) { o.hostStatus = 1; }, 0x30001},
        {"sense buffer only", [](Outcome& o) { o.driverStatus = 0x08; }, 0},
        {"driver error", [](Outcome& o) { o.driverStatus = 0x04; }, 0x40004},
    };
    for (const Case& c : cases) {
        // A fresh default Outcome per case, so each case sets only the fields it names.
        Outcome o;
        c.make(o);
        EXPECT_EQ(statusOf(o), c.status) << c.name;
    }
}

TEST(EmulatedDrive, Scenarios) {
    struct Case {
        const char* name;
        std::function<void(EmulatedDriveSetup&)> prepare;
        std::function<std::vector<uint32_t>(ScsiDrive&)> run;
        std::vector<uint32_t> statuses;
        std::vector<std::string> log;  // empty: not checked
    };
    // tur(n) gives a runner that sends TEST UNIT READY n times and returns the n statuses.
    auto tur = [](int n) {
        return [n](ScsiDrive& d) {
            std::vector<uint32_t> s;
            for (int i = 0; i < n; ++i) s.push_back(d.TestUnitReady());
            return s;
        };
    };
    // One buffer of 16 blocks of 2048 bytes, shared by every case that reads or writes.
    std::vector<uint8_t> buf(16 * 2048);
    // Each case edits the base setup, runs commands and expects their statuses in order; a
    // non-empty log is also matched against the commands the emulator records. A counted condition
    // fails that many commands and then lets them pass: notReadyCommands 2 gives 0x0401 twice,
    // then 0.
    const Case cases[] = {
        {"ready", [](auto&) {}, tur(1), {0}, {"TEST UNIT READY"}},
        {"empty closed tray", [](auto& s) { s.firstState.medium = Medium::None; }, tur(1), {0x3A01}, {}},
        {"open tray", [](auto& s) { s.firstState.tray = Tray::Open; }, tur(1), {0x3A02}, {}},
        {"becoming ready", [](auto& s) { s.conditions.notReadyCommands = 2; }, tur(3), {0x0401, 0x0401, 0}, {}},
        {"unit attention once", [](auto& s) { s.conditions.unitAttention = true; }, tur(2), {0x2800, 0}, {}},
        {"busy", [](auto& s) { s.conditions.busyCommands = 1; }, tur(2), {kStatusBusy, 0}, {}},
        {"time-out", [](auto& s) { s.conditions.timeoutCommands = 1; }, tur(2), {kStatusTimedOut, 0}, {}},
        {"FUA refused, plain read works", [](auto& s) { s.conditions.fuaRefused = true; },
         [&](ScsiDrive& d) {
             // The FUA read gets 0x2400 while a plain read of the same block passes; the log tells
             // the two apart.
             return std::vector<uint32_t>{d.ReadBlocksFUAEx(buf.data(), 2048, 5, 1), d.ReadBlocksEx(buf.data(), 2048, 5, 1)};
         },
         {0x2400, 0}, {"READ(10) FUA 5 1", "READ(10) 5 1"}},
        {"write protected", [](auto& s) { s.conditions.writeProtected = true; },
         [&](ScsiDrive& d) { return std::vector<uint32_t>{d.WriteBlocksEx(buf.data(), 2048, 0, 1)}; }, {0x2700}, {}},
        {"bad range hit and missed",
         [](auto& s) { s.conditions.badRanges.push_back({100, 10, 3, 0x11, 0x05}); },
         [&](ScsiDrive& d) {
             // The bad range starts at block 100 and covers 10 blocks, 100 to 109. Reading 90 to
             // 105 hits it, reading 110 to 125 misses it, and a write to 109 fails too; each hit
             // reports 0x1105.
             return std::vector<uint32_t>{d.ReadBlocksEx(buf.data(), 16 * 2048, 90, 16),
                                          d.ReadBlocksEx(buf.data(), 16 * 2048, 110, 16),
                                          d.WriteBlocksEx(buf.data(), 2048, 109, 1)};
         },
         {0x1105, 0, 0x1105}, {}},
        {"read past the end", [](auto&) {},
         [&](ScsiDrive& d) { return std::vector<uint32_t>{d.ReadBlocksEx(buf.data(), 2 * 2048, 1023, 2)}; }, {0x2100}, {}},
        {"length not count blocks", [](auto&) {},
         [&](ScsiDrive& d) { return std::vector<uint32_t>{d.ReadBlocksEx(buf.data(), 2047, 0, 1)}; }, {0x2400}, {}},
        {"a CD is read but not written", [](auto& s) { s.firstState.medium = Medium::Cd; },
         [&](ScsiDrive& d) {
             uint32_t st = 0;
             uint16_t profile = currentProfile(d, st);
             // The profile is pushed among the statuses so the CD's current profile is checked in
             // the same list; the write to the CD fails with 0x3005.
             return std::vector<uint32_t>{st, profile, d.ReadBlocksEx(buf.data(), 2048, 0, 1),
                                          d.WriteBlocksEx(buf.data(), 2048, 0, 1)};
         },
         {0, kProfileCdRom, 0, 0x3005}, {"GET CONFIGURATION 2 001F", "READ(10) 0 1", "WRITE(10) 0 1"}},
        {"a blank DVD-RAM has no capacity", [](auto& s) { s.firstState.medium = Medium::BlankDvdRam; },
         [](ScsiDrive& d) {
             DeviceCapacity c;
             uint32_t st = 0;
             uint16_t profile = currentProfile(d, st);
             // A blank DVD-RAM answers READ CAPACITY with status 0 and last block 0, while still
             // reporting the DVD-RAM profile.
             return std::vector<uint32_t>{d.ReadCapacity(c), c.lastBlock, profile};
         },
         {0, 0, kProfileDvdRam}, {}},
        {"no medium: no profile, no capacity", [](auto& s) { s.firstState.medium = Medium::None; },
         [](ScsiDrive& d) {
             DeviceCapacity c;
             uint32_t st = 0;
             uint16_t profile = currentProfile(d, st);
             // With no medium, GET CONFIGURATION passes with profile 0, but READ CAPACITY fails
             // with 0x3A01.
             return std::vector<uint32_t>{st, profile, d.ReadCapacity(c)};
         },
         {0, 0, 0x3A01}, {}},
        {"a read that keeps failing", [](auto& s) {
             // Every READ(10), FUA or not, gets sense 2/04/01, giving 0x0401 on each try, while
             // TEST UNIT READY still passes.
             s.conditions.failOpcode = 0x28;
             s.conditions.failSenseKey = 2;
             s.conditions.failAsc = 4;
             s.conditions.failAscq = 1;
         },
         [&](ScsiDrive& d) {
             // Two reads in a row show the failure does not wear off the way the counted
             // conditions do.
             return std::vector<uint32_t>{d.ReadBlocksFUAEx(buf.data(), 2048, 0, 1), d.ReadBlocksFUAEx(buf.data(), 2048, 0, 1),
                                          d.TestUnitReady()};
         },
         {0x0401, 0x0401, 0}, {}},
        {"eject then load", [](auto&) {},
         [](ScsiDrive& d) { return std::vector<uint32_t>{d.EjectMedia(), d.TestUnitReady(), d.Load(), d.TestUnitReady()}; },
         {0, 0x3A02, 0, 0}, {"EJECT", "TEST UNIT READY", "LOAD", "TEST UNIT READY"}},
    };
    for (const Case& c : cases) {
        // Every case starts from 1024 blocks of DVD-RAM in a closed tray, so 1023 is the last
        // block and reading two blocks from 1023 goes past the end.
        EmulatedDriveSetup setup = setupOf(1024, Medium::DvdRam);
        c.prepare(setup);
        // A new Emulated per case gives fresh files and fresh one-shot conditions such as the unit
        // attention.
        Emulated e(setup);
        EXPECT_EQ(c.run(e.drive), c.statuses) << c.name;
        if (!c.log.empty()) {
            EXPECT_EQ(e.emu->log(), c.log) << c.name;
        }
    }
}

// The one timed-out command must call the injected sleep once with 60000 ms, so the test takes no
// real time.
TEST(EmulatedDrive, TimeOutTakesItsTimeOnTheInjectedClock) {
    EmulatedDriveSetup setup = setupOf(64, Medium::DvdRam);
    setup.conditions.timeoutCommands = 1;
    Emulated e(setup);
    EXPECT_EQ(e.drive.StartUnit(), kStatusTimedOut);
    EXPECT_EQ(e.waits, std::vector<uint64_t>{60000});
}

TEST(EmulatedDrive, KeepsDataCapacityAndTrayInItsFiles) {
    TempDir dir;
    // The sub folder does not exist yet; the drive must create it for both files.
    std::string image = (dir.path() / "sub" / "d.img").string(), state = (dir.path() / "sub" / "d.state").string();
    std::vector<uint8_t> out(3 * 2048), in(3 * 2048);
    // Consecutive bytes differ by 7, so the pattern holds no run of zeros and a read of unwritten
    // blocks cannot match it.
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7 + 1);
    {
        // Scoped so this drive is destroyed and lets go of its files before the image size is
        // checked and a second object opens them.
        ScsiDrive d(std::make_shared<EmulatedDrive>(setupOf(4096, Medium::DvdRam), image, state));
        DeviceCapacity cap;
        ASSERT_EQ(d.ReadCapacity(cap), 0u);
        EXPECT_EQ(cap.lastBlock, 4095u);
        EXPECT_EQ(cap.blockLength, 2048u);
        // Writes the last three blocks, 4093 to 4095 of 4096.
        ASSERT_EQ(d.WriteBlocksEx(out.data(), static_cast<uint32_t>(out.size()), 4093, 3), 0u);
        ASSERT_EQ(d.EjectMedia(), 0u);
    }
    // The image spans the whole capacity, 4096 * 2048 = 8388608 bytes, though only the tail was
    // written.
    EXPECT_EQ(fs::file_size(image), 4096u * 2048u);
    // A second drive object finds the data and the open tray; a disc put in by writing the state
    // file (a smaller one) is seen at the next command.
    auto emu = std::make_shared<EmulatedDrive>(setupOf(4096, Medium::None), image, state);
    ScsiDrive d(emu);
    EXPECT_EQ(d.TestUnitReady(), 0x3A02u);
    // Closes the tray with a DVD-RAM of 4096 blocks, so the data the first object wrote can be
    // read back.
    emu->setState({Tray::Closed, Medium::DvdRam, 4096});
    ASSERT_EQ(d.ReadBlocksEx(in.data(), static_cast<uint32_t>(in.size()), 4093, 3), 0u);
    EXPECT_EQ(in, out);
    {
        // The rewrite shrinks the disc to 1000 blocks and is seen at the next command: last block
        // 999, and block 1000 lies past the end with 0x2100.
        std::ofstream f(state, std::ios::trunc);
        f << "tray=closed\nmedium=dvdram\nblocks=1000\n";
    }
    DeviceCapacity cap;
    ASSERT_EQ(d.ReadCapacity(cap), 0u);
    EXPECT_EQ(cap.lastBlock, 999u);
    EXPECT_EQ(d.ReadBlocksEx(in.data(), 2048, 1000, 1), 0x2100u);
}

// The drive keeps its state in memory between commands, yet sees every change of the state file:
// another drive object replacing it, or a rewrite in place of the same size.
TEST(EmulatedDrive, SeesEveryChangeOfItsStateFile) {
    TempDir dir;
    std::string image = (dir.path() / "d.img").string(), state = (dir.path() / "d.state").string();
    auto a = std::make_shared<EmulatedDrive>(setupOf(4096, Medium::DvdRam), image, state);
    auto b = std::make_shared<EmulatedDrive>(setupOf(4096, Medium::DvdRam), image, state);
    ScsiDrive first(a), second(b);
    // Three commands, so the first object has its state in memory before the other one changes the
    // file.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(first.TestUnitReady(), 0u);
    ASSERT_EQ(second.EjectMedia(), 0u);
    // The eject by the other object shows at this object's next command.
    EXPECT_EQ(first.TestUnitReady(), 0x3A02u);  // tray open
    EXPECT_EQ(first.TestUnitReady(), 0x3A02u);
    {
        std::ofstream f(state, std::ios::trunc);
        f << "tray=closed\nmedium=dvdram\nblocks=4096\n";
    }
    // "blocks=4096" and "blocks=1024" have the same length, so both files have the same size and
    // the change must be seen without a size difference.
    const auto size = fs::file_size(state);
    {
        std::ofstream f(state, std::ios::trunc);
        f << "tray=closed\nmedium=dvdram\nblocks=1024\n";
    }
    ASSERT_EQ(fs::file_size(state), size);
    DeviceCapacity cap;
    ASSERT_EQ(first.ReadCapacity(cap), 0u);
    // 1024 blocks give last block 1023.
    EXPECT_EQ(cap.lastBlock, 1023u);
}

TEST(DriveDescription, ReadsEveryEntry) {
    TempDir dir;
    std::string path = (dir.path() / "drive.xml").string();
    std::ofstream(path) << R"(<?xml version="1.0"?>
<dvdramDrive blocks="32768">
  <tray state="open" medium="cd" blocks="1000"/>
  <notReady commands="3"/>
  <unitAttention/>
  <fuaRefused/>
  <writeProtected/>
  <busy commands="2"/>
  <timeout commands="1"/>
  <badBlocks first="0x100" count="16" sense="3/11/05"/>
  <badBlocks first="7" count="1"/>
  <failCommand opcode="0x28" sense="2/04/01"/>
</dvdramDrive>
)";
    // blocks on the root sets the capacity; the tray's own blocks (1000) sets the disc's size,
    // below that capacity.
    EmulatedDriveSetup s = loadDriveDescription(path);
    EXPECT_EQ(s.capacityBlocks, 32768u);
    EXPECT_EQ(s.firstState.tray, Tray::Open);
    EXPECT_EQ(s.firstState.medium, Medium::Cd);
    EXPECT_EQ(s.firstState.blocks, 1000u);
    const EmulatorConditions& c = s.conditions;
    EXPECT_EQ(c.notReadyCommands, 3u);
    EXPECT_TRUE(c.unitAttention && c.fuaRefused && c.writeProtected);
    EXPECT_EQ(c.busyCommands, 2u);
    EXPECT_EQ(c.timeoutCommands, 1u);
    ASSERT_EQ(c.badRanges.size(), 2u);
    // first accepts a hex number written with 0x.
    EXPECT_EQ(c.badRanges[0].first, 0x100u);
    // The sense attribute reads as key/asc/ascq in hex, so 3/11/05 gives ascq 5.
    EXPECT_EQ(c.badRanges[0].ascq, 5);
    EXPECT_EQ(c.badRanges[1].asc, 0x11);  // the default: unrecovered read error
    EXPECT_EQ(c.failOpcode, 0x28);
    // The failCommand sense 2/04/01 gives asc 4.
    EXPECT_EQ(c.failAsc, 4);
}

// The emulated drive's description is read by root: a link (even to a good file) and a file over
// 1 MiB (even a good one) are refused like an unreadable file.
TEST(DriveDescription, OnlyAPlainFileWithinTheBoundIsRead) {
    TempDir dir;
    const std::string good = "<dvdramDrive blocks=\"100\"/>\n";
    std::ofstream(dir.path() / "good.xml") << good;
    // at-bound is exactly 1 << 20 = 1048576 bytes and is allowed; over-bound is one byte more.
    std::ofstream(dir.path() / "at-bound.xml") << good << std::string((1u << 20) - good.size(), ' ');
    std::ofstream(dir.path() / "over-bound.xml") << good << std::string((1u << 20) - good.size() + 1, ' ');
    // link.xml points at a good file, so only its being a link can get it refused.
    fs::create_symlink(dir.path() / "good.xml", dir.path() / "link.xml");
    struct Case {
        const char* file;
        bool read;
        std::string why = "";
    };
    // A refusal must come as a runtime_error reading the path, ": cannot be read (", the reason
    // and ")".
    for (const Case& c : {Case{"good.xml", true}, Case{"at-bound.xml", true}, Case{"link.xml", false, "it is a link"},
                          Case{"over-bound.xml", false, "it is larger than 1048576 bytes"}}) {
        const std::string path = (dir.path() / c.file).string();
        try {
            EXPECT_EQ(loadDriveDescription(path).capacityBlocks, 100u) << c.file;
            EXPECT_TRUE(c.read) << c.file;
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(c.read) << c.file;
            EXPECT_EQ(std::string(e.what()), path + ": cannot be read (" + c.why + ")") << c.file;
        }
    }
}

TEST(DriveDescription, RefusesMalformedFilesNamingFileAndLine) {
    struct Case {
        const char* body;
        const char* message;
        int line;
    };
    const Case cases[] = {
        {"<dvdramDrive/>", "missing attribute blocks", 1},
        {"<dvdramDrive blocks=\"0\"/>", "above 0", 1},
        {"<dvdramDrive blocks=\"12x\"/>", "bad number", 1},
        {"<dvdramDrive blocks=\"-1\"/>", "bad number", 1},
        {"<dvdramDrive blocks=\"4294967296\"/>", "bad number", 1},
        {"<dvdramDrive blocks=\"10\">\n<tray medium=\"floppy\"/></dvdramDrive>", "bad medium", 2},
        {"<dvdramDrive blocks=\"10\">\n<tray blocks=\"11\"/></dvdramDrive>", "larger", 2},
        {"<dvdramDrive blocks=\"10\">\n\n<badBlocks first=\"1\" count=\"1\" sense=\"3/11\"/></dvdramDrive>", "bad sense", 3},
        {"<dvdramDrive blocks=\"10\">\n<eject/></dvdramDrive>", "unknown element", 2},
        {"<drive blocks=\"10\"/>", "no <dvdramDrive>", 1},
        {"<dvdramDrive blocks=\"10\">\n<tray", "", 2},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string path = (dir.path() / "bad.xml").string();
        std::ofstream(path, std::ios::trunc) << c.body;
        try {
            loadDriveDescription(path);
            ADD_FAILURE() << c.body;
        } catch (const std::runtime_error& e) {
            std::string what = e.what();
            // rfind from position 0 can only match at the start, so a result of 0 means the
            // message begins with the path and line.
            EXPECT_EQ(what.rfind(path + ":" + std::to_string(c.line) + ": ", 0), 0u) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
    }
}

namespace {

// Answers INQUIRY and GET CONFIGURATION as told and records what reaches the drive.
class FakeTransport final : public Transport {
public:
    // INQUIRY byte 0 holds the SCSI peripheral device type: 5 is a CD/DVD device, and 0, used
    // below, is a disk.
    uint8_t peripheralType = 5;
    uint16_t profile = kProfileDvdRam;
    bool attentionNext = false;  // the next command reports a medium change
    // The opcode of every command that reached the fake, in order, including one answered with the
    // attention.
    std::vector<uint8_t> sent;

    // A pending attention answers the command with status 2 and sense 6/28/00, leaves its data
    // untouched and clears itself. Otherwise INQUIRY (0x12) gets the type in byte 0, GET
    // CONFIGURATION (0x46) gets the profile in bytes 6 and 7, and every command succeeds.
    Outcome send(const Command& c) override {
        sent.push_back(c.cdb[0]);
        if (attentionNext) {
            attentionNext = false;
            Outcome o;
            o.status = 0x02;
            o.senseKey = 0x06;
            o.asc = 0x28;
            return o;
        }
        if (c.cdb[0] == 0x12 && c.data && c.length > 0) c.data[0] = peripheralType;
        if (c.cdb[0] == 0x46 && c.data && c.length >= 8) {
            c.data[6] = static_cast<uint8_t>(profile >> 8);
            c.data[7] = static_cast<uint8_t>(profile);
        }
        return Outcome{};
    }
};

}  // namespace

TEST(WriteGuard, WritesOnlyToADvdRamDriveHoldingADvdRam) {
    struct Case {
        const char* name;
        uint8_t type;
        uint16_t profile;
        bool written;
    };
    // Only peripheral type 5 with the DVD-RAM profile lets the write through; a disk type claiming
    // DVD-RAM is still refused.
    const Case cases[] = {
        {"DVD-RAM drive and medium", 5, kProfileDvdRam, true},
        {"CD in an optical drive", 5, kProfileCdRom, false},
        {"no medium", 5, 0, false},
        {"a disk claiming DVD-RAM", 0, kProfileDvdRam, false},
    };
    uint8_t block[2048] = {};
    for (const Case& c : cases) {
        auto fake = std::make_shared<FakeTransport>();
        fake->peripheralType = c.type;
        fake->profile = c.profile;
        ScsiDrive d(std::make_shared<WriteGuardTransport>(fake));
        uint32_t status = d.WriteBlocksEx(block, sizeof block, 0, 1);
        // 0x2A is WRITE(10), so a refused write never reaches the fake.
        bool written = std::find(fake->sent.begin(), fake->sent.end(), 0x2A) != fake->sent.end();
        EXPECT_EQ(written, c.written) << c.name;
        // A refusal comes in the errno form, 0x10000 + EPERM.
        EXPECT_EQ(status, c.written ? 0u : 0x10000u + EPERM) << c.name;
        // Reads pass whatever the medium.
        EXPECT_EQ(d.ReadBlocksEx(block, sizeof block, 0, 1), 0u) << c.name;
    }
    auto fake = std::make_shared<FakeTransport>();
    WriteGuardTransport guard(fake);
    // Other opcodes sent straight to the guard come back with EPERM. Opcodes from 0x80 up get a
    // 16-byte CDB, the rest 10 bytes.
    for (uint8_t op : {0x04, 0x0A, 0x2E, 0x8A, 0xAA, 0xA1}) {
        Command c;
        c.cdb.assign(op >= 0x80 ? 16 : 10, 0);
        c.cdb[0] = op;
        EXPECT_EQ(guard.send(c).error, EPERM) << int(op);
    }
    // The guard refuses these without sending anything, not even the questions about the medium.
    EXPECT_TRUE(fake->sent.empty());
}

// The drive is asked once per medium, not before every write: again only after it reports a
// change or a load or eject passes, and a changed medium is then refused.
TEST(WriteGuard, AsksTheDriveOncePerMedium) {
    auto fake = std::make_shared<FakeTransport>();
    ScsiDrive d(std::make_shared<WriteGuardTransport>(fake));
    uint8_t block[2048] = {};
    using Sent = std::vector<uint8_t>;
    EXPECT_EQ(d.WriteBlocksEx(block, sizeof block, 0, 1), 0u);
    EXPECT_EQ(d.WriteBlocksEx(block, sizeof block, 1, 1), 0u);
    EXPECT_EQ(d.ReadBlocksEx(block, sizeof block, 0, 1), 0u);
    EXPECT_EQ(d.WriteBlocksEx(block, sizeof block, 2, 1), 0u);
    // The first write sends INQUIRY and GET CONFIGURATION once; the later write and the read go
    // straight through.
    EXPECT_EQ(fake->sent, (Sent{0x12, 0x46, 0x2A, 0x2A, 0x28, 0x2A}));

    // A CD put in: the drive says so at the next command; the medium is asked about again.
    fake->sent.clear();
    fake->profile = kProfileCdRom;
    fake->attentionNext = true;
    // The read meets the pending attention and fails.
    EXPECT_NE(d.ReadBlocksEx(block, sizeof block, 0, 1), 0u);
    EXPECT_EQ(d.WriteBlocksEx(block, sizeof block, 0, 1), 0x10000u + EPERM);
    EXPECT_EQ(d.WriteBlocksEx(block, sizeof block, 0, 1), 0x10000u + EPERM);
    // After the reported change the next write asks GET CONFIGURATION again, but not INQUIRY, sees
    // a CD and refuses; the second refusal sends nothing at all.
    EXPECT_EQ(fake->sent, (Sent{0x28, 0x46}));

    // Ejected and loaded again with a DVD-RAM: asked again, written.
    fake->sent.clear();
    fake->profile = kProfileDvdRam;
    Command load;
    // START STOP UNIT with byte 4 set to 0x03, the load-and-start form, sent straight to the
    // guard.
    load.cdb = {0x1B, 0, 0, 0, 0x03, 0};
    // The drive's transport is the guard it was built with, so the cast holds.
    WriteGuardTransport& guard = static_cast<WriteGuardTransport&>(d.transport());
    EXPECT_EQ(guard.send(load).error, 0);
    EXPECT_EQ(d.WriteBlocksEx(block, sizeof block, 0, 1), 0u);
    // The load passes to the fake, and the next write asks GET CONFIGURATION once before writing.
    EXPECT_EQ(fake->sent, (Sent{0x1B, 0x46, 0x2A}));

    // A change reported while the drive is asked: asked again at the next write.
    fake->sent.clear();
    fake->attentionNext = true;
    // The read's status is ignored; it only carries the reported change.
    d.ReadBlocksEx(block, sizeof block, 0, 1);
    EXPECT_EQ(d.WriteBlocksEx(block, sizeof block, 0, 1), 0u);
    EXPECT_EQ(fake->sent, (Sent{0x28, 0x46, 0x2A}));
}

TEST(SgioSmoke, ReadsCapacityConfigurationAndOneBlockWithoutWriting) {
    std::string node;
    // Probes sr0, then sr1, and takes the first that exists.
    for (const char* n : {"/dev/sr0", "/dev/sr1"})
        if (fs::exists(n)) {
            node = n;
            break;
        }
    if (node.empty()) GTEST_SKIP() << "no optical drive";
    int error = 0;
    // error receives the errno when the open fails.
    std::shared_ptr<Transport> t = SgioTransport::open(node, error);  // read-only: nothing is written
    if (!t) GTEST_SKIP() << node << ": " << std::strerror(error);
    ScsiDrive d(t);
    uint32_t st = 0;
    currentProfile(d, st);
    // A status below 0x10000 means the drive answered, whether with good status or with sense.
    EXPECT_LT(st, 0x10000u) << "GET CONFIGURATION failed to reach the drive";
    DeviceCapacity cap;
    // Skips unless the capacity reads back with a block length from 1 to 65536, which keeps the
    // buffer below bounded.
    if (d.ReadCapacity(cap) != 0 || cap.blockLength == 0 || cap.blockLength > 65536) GTEST_SKIP() << "no readable medium";
    std::vector<uint8_t> block(cap.blockLength);
    EXPECT_EQ(d.ReadBlocksEx(block.data(), cap.blockLength, 0, 1), 0u);
}

// The image and the state file lie in a folder others may reach: a link left there is never
// followed, neither to write the image nor to read or replace the state.
TEST(EmulatedDrive, NeverFollowsALinkInItsFolder) {
    TempDir dir;
    const fs::path target = dir.path() / "elsewhere";
    { std::ofstream(target) << "medium=dvdram\n"; }

    // The image's place holds a link to an existing file; the constructor must throw rather than
    // write through it.
    fs::create_symlink(target, dir.path() / "linked.img");
    EXPECT_THROW(EmulatedDrive(setupOf(16, Medium::None), (dir.path() / "linked.img").string(),
                               (dir.path() / "a.state").string()),
                 std::runtime_error);

    // A link in the state file's place refuses the drive: its target is neither read nor replaced.
    fs::create_symlink(target, dir.path() / "b.state");
    // b.img is free, yet the linked state file refuses the drive before any image is made.
    EXPECT_THROW(EmulatedDrive(setupOf(16, Medium::None), (dir.path() / "b.img").string(), (dir.path() / "b.state").string()),
                 std::runtime_error);
    EXPECT_FALSE(fs::exists(dir.path() / "b.img"));
    std::ifstream in(target);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "medium=dvdram\n");
    // The link's target keeps its bytes and its size, so it was neither rewritten nor replaced.
    EXPECT_EQ(fs::file_size(target), kept.size());
}

// Root writes the image and the state file: only plain files of its own with one name, or new
// ones. Anything else in their place (a hard link to another file, a link, another user's file, a
// pipe) refuses the drive with the file and the reason, and nothing is written: neither the file it
// stands for nor the drive's other file.
TEST(EmulatedDrive, RefusesAFileInItsFolderThatIsNotItsOwnAlone) {
    // Each case plants something at the image's or the state file's place, pointing to victim
    // where it needs a target.
    struct Case {
        const char* name;
        bool image;  // the image's place, else the state file's
        void (*plant)(const fs::path& place, const fs::path& victim);
        const char* reason;
        bool rootOnly;
    };
    const Case cases[] = {
        {"image a hard link", true, [](const fs::path& p, const fs::path& v) { fs::create_hard_link(v, p); },
         "has other names (hard links)", false},
        {"state a hard link", false, [](const fs::path& p, const fs::path& v) { fs::create_hard_link(v, p); },
         "has other names (hard links)", false},
        {"image a link", true, [](const fs::path& p, const fs::path& v) { fs::create_symlink(v, p); }, "is a link", false},
        {"image a pipe", true, [](const fs::path& p, const fs::path&) { ::mkfifo(p.c_str(), 0600); }, "not a plain file",
         false},
        {"image another user's", true,
         [](const fs::path& p, const fs::path&) {
             // The case runs only as root, where the chown takes the file away from root.
             std::ofstream(p) << "theirs";
             (void)!::chown(p.c_str(), 65534, 65534);
         },
         "belongs to user 65534", true},
        {"state another user's", false,
         [](const fs::path& p, const fs::path&) {
             std::ofstream(p) << "tray=open\n";
             (void)!::chown(p.c_str(), 65534, 65534);
         },
         "belongs to user 65534", true},
    };
    for (const Case& c : cases) {
        // Skipped without root, since giving a file to uid 65534 needs it.
        if (c.rootOnly && ::geteuid() != 0) continue;
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path image = dir.path() / "d.img", state = dir.path() / "d.state", victim = dir.path() / "victim";
        { std::ofstream(victim) << "root's own file\n"; }
        ::chmod(victim.c_str(), 0600);
        c.plant(c.image ? image : state, victim);
        try {
            EmulatedDrive drive(setupOf(32768, Medium::DvdRam), image.string(), state.string());
            ADD_FAILURE() << "the drive was made";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            // The message must name the refused path, followed by "is refused:" and the reason.
            EXPECT_NE(what.find("\"" + (c.image ? image : state).string() + "\" is refused: "), std::string::npos) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
        // The victim keeps its content, so nothing was written through the planted file.
        std::ifstream in(victim);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "root's own file\n");
        // symlink_status also catches a dangling link, so the drive's other file must not exist in
        // any form.
        EXPECT_FALSE(fs::exists(fs::symlink_status(c.image ? state : image)));
    }
}
