// The built-in tests with injected faults: a stuck bit in the memory buffer, EIO at a block range,
// sense answers of a fake SCSI transport, a network interface without carrier or switched off,
// refused and vanished nodes, and stops.

#include <sched.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <deque>
#include <functional>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BuiltinTests.h"
#include "SafeOpen.h"
#include "ScriptValues.h"
#include "TestFiles.h"

namespace {

using namespace vntr::live;
using namespace vntr::engine;
using vntr::machine::DeviceDescription;
using vntr::machine::PropertyDescription;

struct Recorder : TestHost {
    std::vector<std::string> events;  // "ERR: message"
    int32_t lastPercent = 0;
    bool percentWentDown = false;
    std::function<bool()> stop = [] { return false; };
    bool stopRequested() override { return stop(); }
    void percent(int32_t p) override {
        percentWentDown = percentWentDown || p < lastPercent;
        lastPercent = p;
    }
    void progress(const std::string&) override {}
    void event(int32_t type, const std::string& m) override { event(type, m, ""); }
    void event(int32_t type, const std::string& m, const std::string& code) override {
        events.push_back(eventTypeName(type) + ": " + m);
        codes.push_back(code);
    }
    void covered(const std::string& text) override {
        events.push_back("COVERED: " + text);
        codes.push_back("");
    }
    std::vector<std::string> codes;  // of each event, "" for none
    std::string all() const {
        std::string s;
        for (const auto& e : events) s += e + "\n";
        return s;
    }
};

DeviceDescription deviceWith(std::vector<std::pair<std::string, std::string>> props) {
    DeviceDescription d;
    for (auto& [k, v] : props) {
        PropertyDescription p;
        p.key = k;
        p.values = {v};
        d.properties.push_back(p);
    }
    return d;
}

// A block device in memory with unreadable ranges.
struct FakeBlocks : BlockDevice {
    uint64_t bytes;
    std::vector<std::pair<uint64_t, uint64_t>> bad;  // [from, to)
    int error = EIO;                                 // what reads of them answer
    uint64_t ends;                                   // where reads end: the size, or earlier
    bool fill = true;                                // whether reads write the buffer
    std::atomic<uint64_t> reads{0};
    explicit FakeBlocks(uint64_t b) : bytes(b), ends(b) {}
    uint64_t size() const override { return bytes; }
    int64_t read(uint64_t offset, void* buffer, size_t length) override {
        ++reads;
        for (auto [from, to] : bad)
            if (offset < to && offset + length > from) return -error;
        size_t n = offset < ends ? static_cast<size_t>(std::min<uint64_t>(length, ends - offset)) : 0;
        if (fill) std::memset(buffer, 0, n);
        return static_cast<int64_t>(n);
    }
};

TEST(BuiltinTests, MemoryPatternFindsAStuckBitAndPassesWithout) {
    BuiltinEnvironment env;
    env.settings["live.memory.bufferBytes"] = std::to_string(4 << 20);
    {
        Recorder host;
        EXPECT_EQ(runBuiltinTest("vntrmemory/MemoryPatternTest", {}, env, host), RESULT_PASS) << host.all();
        EXPECT_EQ(host.lastPercent, 100);
        EXPECT_FALSE(host.percentWentDown);
        EXPECT_NE(host.all().find("INFORMATIVE: 4 MiB given to this program were tested"), std::string::npos) << host.all();
    }
    // Bit 3 of the word at offset 0x1000 stuck at one.
    env.afterPatternWrite = [](uint64_t* words, size_t) { words[0x1000 / 8] |= 0x8; };
    Recorder host;
    EXPECT_EQ(runBuiltinTest("vntrmemory/MemoryPatternTest", {}, env, host), RESULT_FAIL);
    EXPECT_NE(host.all().find("ERR: Pattern solid zeros: at offset 0x0000000000001000 of the test buffer expected "
                              "0x0000000000000000, found 0x0000000000000008."),
              std::string::npos)
        << host.all();
}

// Faults that show only when the walking bit reaches a given position of a given word: one pass
// with the bit fixed per address would never put bit 40 into word 3.
TEST(BuiltinTests, WalkingPatternsMoveTheBitThroughEveryPositionOfEveryWord) {
    struct Case {
        const char* name;
        std::function<void(uint64_t*, size_t)> fault;
        std::string expected;
    };
    constexpr uint64_t bit40 = uint64_t(1) << 40;
    Case cases[] = {
        {"bit 40 of word 3 cannot be the only one",
         [](uint64_t* w, size_t) {
             if (w[3] == bit40) w[3] = 0;
         },
         "ERR: Pattern walking ones (pass 38 of 64): at offset 0x0000000000000018 of the test buffer expected "
         "0x0000010000000000, found 0x0000000000000000."},
        {"bit 40 of word 3 cannot be the only zero",
         [](uint64_t* w, size_t) {
             if (w[3] == ~bit40) w[3] = ~uint64_t(0);
         },
         "ERR: Pattern walking zeros (pass 38 of 64): at offset 0x0000000000000018 of the test buffer expected "
         "0xFFFFFEFFFFFFFFFF, found 0xFFFFFFFFFFFFFFFF."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuiltinEnvironment env;
        env.settings["live.memory.bufferBytes"] = std::to_string(1 << 20);
        env.afterPatternWrite = c.fault;
        Recorder host;
        EXPECT_EQ(runBuiltinTest("vntrmemory/MemoryPatternTest", {}, env, host), RESULT_FAIL);
        ASSERT_FALSE(host.events.empty());
        EXPECT_EQ(host.events.front(), c.expected) << host.all();
        EXPECT_EQ(host.lastPercent, 100);
        EXPECT_FALSE(host.percentWentDown);
    }
}

// What the host sees, in order: each pattern's progress text (once per series), the step after
// its write, the faults found in it, the step after its check. A fault in the last word of a
// buffer of three 4 KiB pieces, on some patterns only, is named under its own pattern.
TEST(BuiltinTests, MemoryPatternReportsEachFaultBetweenTheWriteAndTheCheckOfItsPattern) {
    struct Log : TestHost {
        std::vector<std::string> lines;
        bool stopRequested() override { return false; }
        void percent(int32_t p) override { lines.push_back("%" + std::to_string(p)); }
        void progress(const std::string& t) override { lines.push_back(t); }
        void event(int32_t type, const std::string& m) override { lines.push_back(eventTypeName(type) + ": " + m); }
    };
    const std::set<int> faulty = {0, 4, 131, 133};
    BuiltinEnvironment env;
    env.settings["live.memory.bufferBytes"] = "12288";
    int written = 0;
    env.afterPatternWrite = [&](uint64_t* words, size_t count) {
        EXPECT_EQ(count, 12288u / 8);
        if (faulty.count(written++)) words[count - 1] ^= 1;
    };
    Log host;
    EXPECT_EQ(runBuiltinTest("vntrmemory/MemoryPatternTest", {}, env, host), RESULT_FAIL);
    EXPECT_EQ(written, 134);

    std::vector<std::string> want = {"Preparing the test buffer"};
    const std::map<int, std::string> series = {{0, "solid zeros"},   {1, "solid ones"},    {2, "checkerboard"},
                                               {3, "inverse checkerboard"}, {4, "walking ones"}, {68, "walking zeros"},
                                               {132, "address in address"}, {133, "seeded random"}};
    for (int k = 0; k < 134; ++k) {
        if (series.count(k)) want.push_back("Pattern: " + series.at(k));
        want.push_back("%" + std::to_string((2 * k + 1) * 100 / 268));
        if (faulty.count(k)) {
            std::string name = k < 4      ? series.at(k)
                               : k < 68   ? "walking ones (pass " + std::to_string(k - 3) + " of 64)"
                               : k < 132  ? "walking zeros (pass " + std::to_string(k - 67) + " of 64)"
                                          : series.at(k);
            want.push_back("ERR: Pattern " + name + ": at offset 0x0000000000002FF8 of the test buffer expected ");
        }
        want.push_back("%" + std::to_string((2 * k + 2) * 100 / 268));
    }
    want.push_back("INFORMATIVE: 0 MiB given to this program were tested; the rest of the machine's memory was not.");
    ASSERT_EQ(host.lines.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(host.lines[i].substr(0, want[i].size()), want[i]) << "line " << i;
    EXPECT_EQ(host.lines[want.size() - 1], want.back());
}

TEST(BuiltinTests, SurfaceScanNamesTheUnreadableBlocksAndTheRangeRead) {
    struct Case {
        const char* name;
        uint64_t size;
        std::vector<std::pair<uint64_t, uint64_t>> bad;
        int error;
        int32_t result;
        std::vector<std::string> expected;
    };
    const uint64_t MiB = 1 << 20;
    Case cases[] = {
        {"clean", 8 * MiB, {}, EIO, RESULT_PASS, {"INFORMATIVE: Read bytes 0 to 8388608 of 8388608 of /dev/fake."}},
        {"EIO in the third block",
         8 * MiB,
         {{2 * MiB + 512, 2 * MiB + 1024}},
         EIO,
         RESULT_FAIL,
         {"ERR: Unreadable blocks at bytes 2097152 to 3145727 (block size 1048576): Input/output error.",
          "INFORMATIVE: Read bytes 0 to 8388608 of 8388608 of /dev/fake."}},
        // A card reader without a card opens and has no bytes: nothing read is no pass.
        {"no bytes at all", 0, {}, EIO, RESULT_NOMEDIA, {"ERR: There is no medium in /dev/fake."}},
        {"the medium taken out while reading", 8 * MiB, {{3 * MiB, 8 * MiB}}, ENOMEDIUM, RESULT_NOMEDIA,
         {"ERR: There is no medium in /dev/fake."}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuiltinEnvironment env;
        env.openBlock = [&](const std::string&, int&) {
            auto f = std::make_unique<FakeBlocks>(c.size);
            f->bad = c.bad;
            f->error = c.error;
            return f;
        };
        Recorder host;
        auto d = deviceWith({{"DeviceNode", "/dev/fake"}});
        EXPECT_EQ(runBuiltinTest("vntrdisk/DiskLinearReadTest", d, env, host), c.result);
        EXPECT_EQ(host.events, c.expected);
        if (c.result == RESULT_PASS || c.result == RESULT_FAIL) {
            EXPECT_EQ(host.lastPercent, 100);
        }
        // Every failure names the test's error code for the results and the event log.
        for (size_t i = 0; i < host.events.size(); ++i)
            EXPECT_EQ(host.codes[i], host.events[i].rfind("ERR:", 0) == 0 ? "HDD-0200" : "") << host.events[i];
    }
    // More unreadable ranges than events: a bounded number, then one summary.
    BuiltinEnvironment env;
    env.settings["live.disk.blockSize"] = "4096";
    env.openBlock = [](const std::string&, int&) {
        auto f = std::make_unique<FakeBlocks>(1 << 20);
        f->bad = {{0, 1 << 19}};
        return f;
    };
    Recorder host;
    EXPECT_EQ(runBuiltinTest("vntrdisk/DiskLinearReadTest", deviceWith({{"DeviceNode", "/dev/fake"}}), env, host), RESULT_FAIL);
    ASSERT_EQ(host.events.size(), 22u);
    EXPECT_EQ(host.events[20], "ERR: 128 unreadable ranges in all.");
}

// The quick disk test reads a fixed sample spread over the whole disk: one read in each of its equal
// stretches, never more than the sample's bytes, each read on a 4 KiB boundary; a disk smaller than
// the sample is read whole. Unreadable reads fail it as they fail the scan, with its own code.
TEST(BuiltinTests, RandomReadsSampleTheWholeDiskInABoundedNumberOfReads) {
    const uint64_t MiB = 1 << 20;
    struct Case {
        const char* name;
        uint64_t size;
        std::vector<std::pair<uint64_t, uint64_t>> bad;
        int32_t result;
        uint64_t reads;  // how many
        std::string last;  // the last event
    } cases[] = {
        {"a disk of 500,107,862,016 bytes", 500107862016, {}, RESULT_PASS, RANDOM_READS, "COVERED: 16 MiB of 466 GiB tested"},
        {"a disk of 10 MiB and 3 bytes", 10 * MiB + 3, {}, RESULT_PASS, 161,
         "INFORMATIVE: Read 161 blocks at random positions across the 10485763 bytes of /dev/fake."},
        {"a disk of 4 KiB", 4096, {}, RESULT_PASS, 1, "INFORMATIVE: Read 1 blocks at random positions across the 4096 bytes of /dev/fake."},
        {"a disk whose first 64 MiB cannot be read", 1024 * MiB, {{0, 64 * MiB}}, RESULT_FAIL, RANDOM_READS,
         "INFORMATIVE: Read 256 blocks at random positions across the 1073741824 bytes of /dev/fake."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<uint64_t, size_t>> reads;
        struct Logged : FakeBlocks {
            std::vector<std::pair<uint64_t, size_t>>* log;
            Logged(uint64_t size, std::vector<std::pair<uint64_t, size_t>>* l) : FakeBlocks(size), log(l) {}
            int64_t read(uint64_t offset, void* buffer, size_t length) override {
                log->emplace_back(offset, length);
                return FakeBlocks::read(offset, buffer, length);
            }
        };
        BuiltinEnvironment env;
        env.openBlock = [&](const std::string&, int&) {
            auto f = std::make_unique<Logged>(c.size, &reads);
            f->bad = c.bad;
            return f;
        };
        Recorder host;
        EXPECT_EQ(runBuiltinTest("vntrdisk/DiskRandomSeekTest", deviceWith({{"DeviceNode", "/dev/fake"}}), env, host), c.result)
            << host.all();
        ASSERT_EQ(reads.size(), c.reads);
        EXPECT_EQ(host.lastPercent, 100);
        ASSERT_FALSE(host.events.empty());
        EXPECT_EQ(host.events.back(), c.last) << host.all();
        // In order of offset: one read in each stretch of the disk, none overlapping the next.
        std::sort(reads.begin(), reads.end());
        uint64_t bytes = 0;
        const uint64_t pages = (c.size + 4095) / 4096;
        for (size_t i = 0; i < reads.size(); ++i) {
            const auto [offset, length] = reads[i];
            EXPECT_EQ(offset % 4096, 0u) << i;
            EXPECT_EQ(length % 4096, 0u) << i;
            EXPECT_LE(length, RANDOM_READ_BYTES) << i;
            EXPECT_LT(offset, c.size) << i;
            EXPECT_GE(offset / 4096, pages * i / reads.size()) << i;
            EXPECT_LT(offset / 4096, pages * (i + 1) / reads.size()) << i;
            if (i + 1 < reads.size()) {
                EXPECT_LE(offset + length, reads[i + 1].first) << i;
            }
            bytes += std::min<uint64_t>(length, c.size - offset);
        }
        EXPECT_LE(bytes, RANDOM_READS * RANDOM_READ_BYTES);
        if (c.size <= RANDOM_READS * RANDOM_READ_BYTES) {
            EXPECT_EQ(bytes, c.size);
        }
        for (size_t i = 0; i < host.events.size(); ++i)
            EXPECT_EQ(host.codes[i], host.events[i].rfind("ERR:", 0) == 0 ? "HDD-0201" : "") << host.events[i];
        if (c.result == RESULT_FAIL) {
            EXPECT_NE(host.all().find("ERR: Unreadable blocks at bytes "), std::string::npos) << host.all();
        }
    }
}

// A captured tree stands for a machine: its disk is the tree's own node (here a file), found
// inside the tree even through a link that names an absolute path, never a node of the machine
// the test runs on. Both disk tests read it and leave it as it was.
TEST(BuiltinTests, TheDiskTestsOfACapturedTreeReadItsOwnNodeOnly) {
    vntrtest::TempDir tree;
    std::string content(3 * (1 << 20) + 5, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 % 251);
    const auto image = tree.path() / "images/disk.img";
    vntrtest::writeFile(image, content);
    std::filesystem::create_directories(tree.path() / "dev");
    std::filesystem::create_symlink("/images/disk.img", tree.path() / "dev/vda");
    // Named like a file of every machine, missing in the tree.
    std::filesystem::create_symlink("/etc/hostname", tree.path() / "dev/vdb");
    std::filesystem::create_symlink("vdc", tree.path() / "dev/vdc");
    struct stat before{};
    ASSERT_EQ(::stat(image.c_str(), &before), 0);
    BuiltinEnvironment env;
    env.root = tree.path();
    // The quick test first: were the machine's own disk read, its size would end the test before
    // the scan read all of that disk.
    const std::pair<const char*, const char*> tests[] = {
        {"vntrdisk/DiskRandomSeekTest", "across the 3145733 bytes of /dev/vda."},
        {"vntrdisk/DiskLinearReadTest", "Read bytes 0 to 3145733 of 3145733 of /dev/vda."}};
    for (const auto& [test, read] : tests) {
        SCOPED_TRACE(test);
        Recorder host;
        EXPECT_EQ(runBuiltinTest(test, deviceWith({{"DeviceNode", "/dev/vda"}}), env, host), RESULT_PASS) << host.all();
        ASSERT_NE(host.all().find(read), std::string::npos) << host.all();
        // Nodes of the tree that cannot be opened: the missing one, and a link to itself.
        const struct {
            const char* node;
            int32_t result;
            const char* events;
        } unopened[] = {
            {"/dev/vdb", RESULT_NODEVICE, "ERR: Cannot open /dev/vdb: No such file or directory.\n"},
            {"/dev/vdc", RESULT_CANNOTRUN, "ERR: Cannot open /dev/vdc: Too many levels of symbolic links.\n"},
        };
        for (const auto& u : unopened) {
            Recorder outside;
            EXPECT_EQ(runBuiltinTest(test, deviceWith({{"DeviceNode", u.node}}), env, outside), u.result) << outside.all();
            EXPECT_EQ(outside.all(), u.events);
        }
    }
    EXPECT_TRUE(vntrtest::readFile(image) == content);
    struct stat after{};
    ASSERT_EQ(::stat(image.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// A node in a disk's place that is neither a disk nor a file standing for one ends both disk tests
// at once, saying what it is: a pipe is opened without waiting for a writer (else the test would
// wait for ever and no stop would end it), a socket, a folder or a character device is not read.
// In a captured tree (its own nodes) and on the machine itself alike.
TEST(BuiltinTests, ANodeThatIsNeitherADiskNorAFileEndsTheDiskTestsSayingWhatItIs) {
    vntrtest::TempDir tree;
    const auto dev = tree.path() / "dev";
    std::filesystem::create_directories(dev / "vdc");
    ASSERT_EQ(::mkfifo((dev / "vda").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dev / "vdb").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    // A character device of the tree's own where this process may make one (not in every container).
    const bool characterDevice = ::mknod((dev / "vdd").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
    struct Case {
        const char* name;
        std::filesystem::path root;
        std::string node;
        const char* kind;
        bool available;
    } cases[] = {
        {"a pipe in a captured tree", tree.path(), "/dev/vda", "a pipe (FIFO)", true},
        {"a socket in a captured tree", tree.path(), "/dev/vdb", "a socket", true},
        {"a folder in a captured tree", tree.path(), "/dev/vdc", "a folder", true},
        {"a character device in a captured tree", tree.path(), "/dev/vdd", "a character device", characterDevice},
        {"a pipe on the machine itself", "/", (dev / "vda").string(), "a pipe (FIFO)", true},
        {"a socket on the machine itself", "/", socketPath, "a socket", true},
        {"a character device on the machine itself", "/", "/dev/null", "a character device", true},
    };
    for (const auto& c : cases) {
        if (!c.available) {
            std::printf("not here: %s (no device node can be made)\n", c.name);
            continue;
        }
        for (const char* test : {"vntrdisk/DiskRandomSeekTest", "vntrdisk/DiskLinearReadTest"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + test);
            BuiltinEnvironment env;
            env.root = c.root;
            Recorder host;
            EXPECT_EQ(runBuiltinTest(test, deviceWith({{"DeviceNode", c.node}}), env, host), RESULT_CANNOTRUN);
            EXPECT_EQ(host.all(), "ERR: Cannot read " + c.node + ": it is " + c.kind +
                                      ", neither a block device nor a regular file.\n");
            ASSERT_EQ(host.codes.size(), 1u);
            EXPECT_EQ(host.codes[0], errorCodeOf(test));
        }
    }
    ::close(sock);
}

// The readiness test of a captured tree asks the tree's own node, as the disk tests read theirs,
// never a drive of the machine it runs on: /dev/null, which every machine has, is missing from a
// tree that lacks it, also where a link of the tree names it. The tree's node is opened without
// waiting (a pipe has no writer), and one that is no drive (neither a block nor a character device)
// is asked nothing: the test cannot run, as the disk tests cannot on a node that is no disk. Nor can
// it on a character device that takes no drive command (the tree's own with /dev/null's numbers),
// nor on a node that cannot be opened (a link to itself).
TEST(BuiltinTests, TheOpticalTestOfACapturedTreeAsksItsOwnNodeOnly) {
    vntrtest::TempDir tree;
    const auto dev = tree.path() / "dev";
    vntrtest::writeFile(dev / "sr0", "no drive");
    ASSERT_EQ(::mkfifo((dev / "sr1").c_str(), 0600), 0);
    std::filesystem::create_directories(dev / "sr2");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dev / "sr3").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    std::filesystem::create_symlink("/dev/null", dev / "cdrom");
    std::filesystem::create_symlink("sr5", dev / "sr5");
    // A character device of the tree's own where this process may make one (not in every container).
    const bool characterDevice = ::mknod((dev / "sr4").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
    struct Case {
        const char* name;
        const char* node;
        int32_t result;
        const char* events;
        bool available = true;
    } cases[] = {
        {"a node the tree lacks, though the machine has it", "/dev/null", RESULT_NODEVICE,
         "ERR: Cannot open /dev/null: No such file or directory.\n"},
        {"a link naming the machine's node, resolved in the tree", "/dev/cdrom", RESULT_NODEVICE,
         "ERR: Cannot open /dev/cdrom: No such file or directory.\n"},
        {"the tree's own node, a file", "/dev/sr0", RESULT_CANNOTRUN,
         "ERR: Cannot send a command to /dev/sr0: it is a regular file, neither a block device nor a character "
         "device, so no drive.\n"},
        {"the tree's own node, a pipe", "/dev/sr1", RESULT_CANNOTRUN,
         "ERR: Cannot send a command to /dev/sr1: it is a pipe (FIFO), neither a block device nor a character "
         "device, so no drive.\n"},
        {"the tree's own node, a folder", "/dev/sr2", RESULT_CANNOTRUN,
         "ERR: Cannot send a command to /dev/sr2: it is a folder, neither a block device nor a character "
         "device, so no drive.\n"},
        {"the tree's own node, a socket", "/dev/sr3", RESULT_CANNOTRUN,
         "ERR: Cannot send a command to /dev/sr3: it is a socket, neither a block device nor a character "
         "device, so no drive.\n"},
        {"the tree's own node, a character device that is no drive", "/dev/sr4", RESULT_CANNOTRUN,
         "ERR: Cannot send a command to /dev/sr4: it takes no drive commands (Inappropriate ioctl for device), so "
         "no drive.\n",
         characterDevice},
        {"the tree's own node, a link to itself", "/dev/sr5", RESULT_CANNOTRUN,
         "ERR: Cannot open /dev/sr5: Too many levels of symbolic links.\n"},
    };
    for (const auto& c : cases) {
        if (!c.available) {
            std::printf("not here: %s (no device node can be made)\n", c.name);
            continue;
        }
        SCOPED_TRACE(c.name);
        BuiltinEnvironment env;
        env.root = tree.path();
        env.administrator = [] { return false; };
        Recorder host;
        EXPECT_EQ(runBuiltinTest("vntroptical/OpticalReadyTest", deviceWith({{"DeviceNode", c.node}}), env, host), c.result);
        EXPECT_EQ(host.all(), c.events);
    }
    ::close(sock);
}

// A module program of a captured tree is handed the tree's own node as a path of this machine,
// found as the built-in tests find theirs: links are resolved inside the tree, so the path handed
// has none left below the tree's folder, and a node the tree lacks is none, though this machine has
// it (/dev/null), also where a link of the tree names it. A pipe is found without being opened. On
// the machine itself the node is as named.
TEST(BuiltinTests, AModuleIsHandedACapturedTreesOwnNode) {
    vntrtest::TempDir tree;
    const auto dev = tree.path() / "dev";
    vntrtest::writeFile(dev / "sr0", "<dvdramDrive blocks=\"16\"/>");
    ASSERT_EQ(::mkfifo((dev / "sr1").c_str(), 0600), 0);
    vntrtest::writeFile(tree.path() / "drives/dvd.xml", "<dvdramDrive blocks=\"16\"/>");
    std::filesystem::create_symlink("/drives/dvd.xml", dev / "dvd");
    std::filesystem::create_symlink("../dev/sr0", dev / "cdrw");
    std::filesystem::create_symlink("/dev/null", dev / "cdrom");
    std::filesystem::create_symlink("loop", dev / "loop");
    std::filesystem::create_directories(dev / "dri");
    std::filesystem::create_symlink("/dev/dri/renderD128", dev / "dri/renderD128");
    struct Case {
        const char* name;
        std::filesystem::path root;
        std::string node;
        std::string path;  // empty: none
        int error;
    } cases[] = {
        {"the tree's file", tree.path(), "/dev/sr0", (dev / "sr0").string(), 0},
        {"the tree's pipe", tree.path(), "/dev/sr1", (dev / "sr1").string(), 0},
        {"an absolute link, resolved in the tree", tree.path(), "/dev/dvd", (tree.path() / "drives/dvd.xml").string(), 0},
        {"a relative link", tree.path(), "/dev/cdrw", (dev / "sr0").string(), 0},
        {"a node the tree lacks, though the machine has it", tree.path(), "/dev/null", "", ENOENT},
        {"a link naming the machine's node", tree.path(), "/dev/cdrom", "", ENOENT},
        {"a link naming itself", tree.path(), "/dev/dri/renderD128", "", ELOOP},
        {"a loop", tree.path(), "/dev/loop", "", ELOOP},
        {"the machine itself", "/", "/dev/sr0", "/dev/sr0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int error = -1;
        const auto found = nodeIn(c.root, c.node, error);
        EXPECT_EQ(found ? found->string() : std::string(), c.path);
        EXPECT_EQ(error, c.error) << std::strerror(error);
    }
}

// Run as root, the built-in tests read entries of a captured tree that its enumeration never read
// (the disk's node): before anything is read the whole tree is checked, and a tree another user
// could change is refused with its fault, rather than the entry being read.
TEST(BuiltinTests, ACapturedTreeAnotherUserCouldChangeIsRefusedBeforeATestReadsIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "the check guards root's rights";
    vntrtest::TempDir tree, engine;
    const auto node = tree.path() / "dev/vda", image = tree.path() / "images/disk.img";
    vntrtest::writeFile(image, std::string(1 << 20, 'x'));
    std::filesystem::create_directories(node.parent_path());
    std::filesystem::create_symlink("/images/disk.img", node);
    ::setenv("VNTR_MACHINE", ("live:" + tree.path().string()).c_str(), 1);
    struct Case {
        const char* name;
        std::function<void()> change, restore;
        std::string fault;
    } cases[] = {
        {"another user's disk image behind the node", [&] { (void)!::chown(image.c_str(), 65534, 65534); },
         [&] { (void)!::chown(image.c_str(), 0, 0); }, "\"" + image.string() + "\" is owned by user 65534"},
        {"a node that is another user's link", [&] { (void)!::lchown(node.c_str(), 65534, 65534); },
         [&] { (void)!::lchown(node.c_str(), 0, 0); }, "\"" + node.string() + "\" is owned by user 65534"},
        {"a disk image others can write", [&] { ::chmod(image.c_str(), 0666); }, [&] { ::chmod(image.c_str(), 0644); },
         "\"" + image.string() + "\" is writable by group or others"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        try {
            environmentFor(engine.path());
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind("The machine tree \"" + tree.path().string() + "\" cannot be used: ", 0), 0u)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
        }
        c.restore();
    }
    // Root's own tree is the test's machine.
    const BuiltinEnvironment env = environmentFor(engine.path());
    EXPECT_EQ(env.root, tree.path());
    Recorder host;
    EXPECT_EQ(runBuiltinTest("vntrdisk/DiskRandomSeekTest", deviceWith({{"DeviceNode", "/dev/vda"}}), env, host), RESULT_PASS)
        << host.all();
    ::unsetenv("VNTR_MACHINE");
}

// A refusal means missing rights only when the program is not root; as root it is the system
// (a device cgroup, a container, a locked-down kernel) that says no, and the run says so.
TEST(BuiltinTests, RefusedAndVanishedNodesGiveTheirResults) {
    struct Case {
        int error;
        bool administrator;
        int32_t result;
        const char* text;
    };
    Case cases[] = {{EACCES, false, RESULT_INSUFFICIENTPRIVILEGE, "administrator rights (root)"},
                    {EPERM, false, RESULT_INSUFFICIENTPRIVILEGE, "administrator rights (root)"},
                    {EPERM, true, RESULT_CANNOTRUN, "The system refuses access to /dev/sr9: Operation not permitted."},
                    {EACCES, true, RESULT_CANNOTRUN, "The system refuses access to /dev/sr9: Permission denied."},
                    {ENOENT, true, RESULT_NODEVICE, "No such file"},
                    {ELOOP, true, RESULT_CANNOTRUN, "Cannot open /dev/sr9: Too many levels of symbolic links."},
                    {ENXIO, false, RESULT_NODEVICE, "No such device"},
                    {ENOMEDIUM, true, RESULT_NOMEDIA, "There is no medium in /dev/sr9."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.error) + (c.administrator ? " as root" : " as a user"));
        BuiltinEnvironment env;
        env.administrator = [&] { return c.administrator; };
        env.openBlock = [&](const std::string&, int& e) -> std::unique_ptr<BlockDevice> {
            e = c.error;
            return nullptr;
        };
        env.openScsi = [&](const std::string&, int& e) -> std::unique_ptr<vntr::scsi::Transport> {
            e = c.error;
            return nullptr;
        };
        auto d = deviceWith({{"DeviceNode", "/dev/sr9"}});
        for (const char* test : {"vntrdisk/DiskLinearReadTest", "vntroptical/OpticalReadyTest"}) {
            Recorder host;
            EXPECT_EQ(runBuiltinTest(test, d, env, host), c.result) << test;
            ASSERT_EQ(host.events.size(), 1u);
            EXPECT_NE(host.events[0].find("/dev/sr9"), std::string::npos) << host.events[0];
            EXPECT_NE(host.events[0].find(c.text), std::string::npos) << host.events[0];
            // Root is never told it needs root.
            if (c.administrator) {
                EXPECT_EQ(host.events[0].find("administrator rights"), std::string::npos);
            }
            EXPECT_EQ(host.codes[0], errorCodeOf(test));
        }
    }
}

// A transport that answers from a script of outcomes and records every CDB.
struct FakeTransport : vntr::scsi::Transport {
    std::deque<vntr::scsi::Outcome> answers;
    std::vector<uint8_t>* opcodes;
    explicit FakeTransport(std::vector<uint8_t>* ops) : opcodes(ops) {}
    vntr::scsi::Outcome send(const vntr::scsi::Command& c) override {
        opcodes->push_back(c.cdb[0]);
        if (c.cdb[0] == 0x12 && c.data) std::memcpy(c.data + 8, "LUMEN   DVD-RAM LRW-22  ", 24);
        if (c.cdb[0] == 0x46 && c.data) c.data[7] = 0x12;  // DVD-RAM
        if (answers.empty()) return {};
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

vntr::scsi::Outcome checkCondition(uint8_t key, uint8_t asc, uint8_t ascq) {
    vntr::scsi::Outcome o;
    o.status = 2;
    o.senseKey = key;
    o.asc = asc;
    o.ascq = ascq;
    return o;
}

TEST(BuiltinTests, OpticalReadinessFollowsTheSenseAnswers) {
    struct Case {
        const char* name;
        std::vector<vntr::scsi::Outcome> answers;
        int32_t result;
        const char* event;
    };
    auto becoming = checkCondition(2, 0x04, 0x01);
    vntr::scsi::Outcome busy;
    busy.status = 0x08;
    vntr::scsi::Outcome refused, notTaken, invalid, broken;
    refused.error = EACCES;
    notTaken.error = ENOTTY;
    invalid.error = EINVAL;
    broken.error = EIO;
    Case cases[] = {
        {"ready", {}, RESULT_PASS, "INFORMATIVE: LUMEN DVD-RAM LRW-22 is ready; the medium is DVD-RAM."},
        {"no medium", {checkCondition(2, 0x3A, 0)}, RESULT_NOMEDIA, "ERR: There is no medium in /dev/sr0."},
        {"becoming ready, then ready", {becoming, becoming}, RESULT_PASS, "INFORMATIVE: LUMEN DVD-RAM LRW-22 is ready; the medium is DVD-RAM."},
        {"still becoming ready", std::vector<vntr::scsi::Outcome>(10, becoming), RESULT_DEVICEBUSY,
         "ERR: The drive was still becoming ready after 10 attempts."},
        {"busy", {busy}, RESULT_DEVICEBUSY, "ERR: The drive is busy."},
        {"medium error", {checkCondition(3, 0x11, 0x05)}, RESULT_FAIL,
         "ERR: The drive is not ready: sense key 0x3, ASC 0x11, ASCQ 0x05 (status 0x02)."},
        {"ioctl refused", {refused}, RESULT_INSUFFICIENTPRIVILEGE, nullptr},
        // A node that takes no drive command is no drive; a drive whose command breaks fails.
        {"no drive commands taken", {notTaken}, RESULT_CANNOTRUN,
         "ERR: Cannot send a command to /dev/sr0: it takes no drive commands (Inappropriate ioctl for device), so no drive."},
        {"a drive command refused as invalid", {invalid}, RESULT_CANNOTRUN,
         "ERR: Cannot send a command to /dev/sr0: it takes no drive commands (Invalid argument), so no drive."},
        {"a drive command broken", {broken}, RESULT_FAIL, "ERR: Cannot send a command to /dev/sr0: Input/output error."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> opcodes;
        BuiltinEnvironment env;
        env.retryPauseMs = 1;
        env.administrator = [] { return false; };
        env.openScsi = [&](const std::string&, int& e) {
            e = 0;
            auto t = std::make_unique<FakeTransport>(&opcodes);
            t->answers.assign(c.answers.begin(), c.answers.end());
            return t;
        };
        Recorder host;
        EXPECT_EQ(runBuiltinTest("vntroptical/OpticalReadyTest", deviceWith({{"DeviceNode", "/dev/sr0"}}), env, host), c.result);
        if (c.event) {
            ASSERT_FALSE(host.events.empty());
            EXPECT_EQ(host.events.back(), c.event);
        }
        // Only commands that read: TEST UNIT READY, INQUIRY, GET CONFIGURATION.
        for (uint8_t op : opcodes) EXPECT_TRUE(op == 0x00 || op == 0x12 || op == 0x46) << int(op);
    }
}

TEST(BuiltinTests, SenseDataDecodesInBothFormats) {
    vntr::scsi::Outcome fixed, descriptor;
    const uint8_t f[18] = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0x01};
    const uint8_t d[8] = {0x72, 0x05, 0x24, 0x00};
    vntr::scsi::decodeSense(f, sizeof f, fixed);
    vntr::scsi::decodeSense(d, sizeof d, descriptor);
    EXPECT_EQ(std::tuple(fixed.senseKey, fixed.asc, fixed.ascq), std::tuple(2, 0x3A, 0x01));
    EXPECT_EQ(std::tuple(descriptor.senseKey, descriptor.asc, descriptor.ascq), std::tuple(5, 0x24, 0x00));
    vntr::scsi::Outcome truncated;
    vntr::scsi::decodeSense(f, 2, truncated);
    EXPECT_EQ(truncated.senseKey, 0);
}

TEST(BuiltinTests, NetworkLinkReadsTheInterfaceAndSendsNothing) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        int32_t result;
        const char* event;
    };
    Case cases[] = {
        {"link", {{"flags", "0x1003"}, {"carrier", "1"}, {"speed", "1000"}, {"duplex", "full"}, {"operstate", "up"}},
         RESULT_PASS, "INFORMATIVE: Link up on eth0 at 1000 Mbit/s, full duplex."},
        {"no speed known", {{"flags", "0x1003"}, {"carrier", "1"}, {"speed", "-1"}, {"duplex", "unknown"}},
         RESULT_PASS, "INFORMATIVE: Link up on eth0."},
        {"carrier 0", {{"flags", "0x1003"}, {"carrier", "0"}, {"operstate", "down"}},
         RESULT_FAIL, "ERR: No link: eth0 sees no network (operational state down)."},
        {"switched off", {{"flags", "0x1002"}, {"operstate", "down"}},
         RESULT_CANNOTRUN, "ERR: The network interface eth0 is switched off."},
        {"gone", {}, RESULT_NODEVICE, "ERR: The network interface eth0 is not there any more."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        vntrtest::TempDir root;
        if (!c.files.empty()) std::filesystem::create_directories(root / "sys/class/net/eth0");
        for (auto& [f, v] : c.files) vntrtest::writeFile(root / ("sys/class/net/eth0/" + f), v + "\n");
        BuiltinEnvironment env;
        env.root = root.path();
        Recorder host;
        EXPECT_EQ(runBuiltinTest("vntrnetwork/NetworkCableTest", deviceWith({{"InterfaceName", "eth0"}}), env, host), c.result);
        ASSERT_EQ(host.events.size(), 1u);
        EXPECT_EQ(host.events[0], c.event);
    }
}

TEST(BuiltinTests, ProcessorTestsPassOnEveryAvailableProcessor) {
    for (const char* test : {"vntrcpu/CPURegisterTest", "vntrcpu/CPUMathTest"}) {
        Recorder host;
        EXPECT_EQ(runBuiltinTest(test, {}, {}, host), RESULT_PASS) << host.all();
        EXPECT_EQ(host.lastPercent, 100);
    }
    // A processor this program may not use is reported and left out. The one it may use is the
    // first of its affinity: a run limited to some processors need not have processor 0.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed)) ++first;
    ASSERT_LT(first, CPU_SETSIZE);
    Recorder host;
    auto d = deviceWith({});
    PropertyDescription p;
    p.key = "LogicalProcessors";
    p.values = {std::to_string(first), "4000"};
    d.properties.push_back(p);
    EXPECT_EQ(runBuiltinTest("vntrcpu/CPURegisterTest", d, {}, host), RESULT_PASS) << host.all();
    EXPECT_NE(host.all().find("Logical processor 4000 is not available"), std::string::npos);
}

// A passed test that tested only part of its device says what it covered, last; one that tested
// all of it says nothing more. "N of N" means every byte: where whole units would round a part to
// all of its device, both sizes are given in a smaller unit.
TEST(BuiltinTests, APartialPassSaysWhatItCovered) {
    vntrtest::TempDir tree;
    vntrtest::writeFile(tree.path() / "proc/meminfo", "MemTotal:       25165824 kB\nMemAvailable:   20971520 kB\n");
    vntrtest::TempDir small;
    vntrtest::writeFile(small.path() / "proc/meminfo", "MemTotal:       12292 kB\n");
    vntrtest::TempDir bare;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed)) ++first;
    auto processors = [](std::vector<std::string> numbers) {
        DeviceDescription d;
        PropertyDescription p;
        p.key = "LogicalProcessors";
        p.values = std::move(numbers);
        d.properties.push_back(p);
        return d;
    };
    const uint64_t MiB = 1 << 20, GiB = MiB << 10;
    struct Case {
        const char* name;
        const char* test;
        DeviceDescription device;
        std::map<std::string, std::string> settings;
        std::filesystem::path root;
        uint64_t diskBytes;
        std::string covered;  // empty: no coverage event
        uint64_t diskEnds = 0;  // where its reads end, when before its size
    } cases[] = {
        {"memory of a 24 GiB machine", "vntrmemory/MemoryPatternTest", {}, {{"live.memory.bufferBytes", "4194304"}},
         tree.path(), 0, "4 MiB of 24 GiB tested"},
        {"memory of a machine whose size is unknown", "vntrmemory/MemoryPatternTest", {},
         {{"live.memory.bufferBytes", "4194304"}}, bare.path(), 0, "4 MiB tested"},
        {"a processor out of reach", "vntrcpu/CPUMathTest", processors({std::to_string(first), "4000"}), {}, "/", 0,
         "1 of 2 processors tested"},
        {"every processor in reach", "vntrcpu/CPURegisterTest", processors({std::to_string(first)}), {}, "/", 0, ""},
        {"half of a disk", "vntrdisk/DiskLinearReadTest", deviceWith({{"DeviceNode", "/dev/fake"}}),
         {{"live.disk.sharePercent", "50"}}, "/", 8 * MiB, "4 MiB of 8 MiB tested"},
        {"a whole disk of 1.5 GiB in small reads", "vntrdisk/DiskLinearReadTest", deviceWith({{"DeviceNode", "/dev/fake"}}),
         {}, "/", 1536 * MiB, ""},
        {"most of a disk of 1.5 GiB", "vntrdisk/DiskLinearReadTest", deviceWith({{"DeviceNode", "/dev/fake"}}),
         {{"live.disk.sharePercent", "99"}}, "/", 1536 * MiB, "1521 MiB of 1536 MiB tested"},
        {"98 % of a disk of 12 GiB", "vntrdisk/DiskLinearReadTest", deviceWith({{"DeviceNode", "/dev/fake"}}),
         {{"live.disk.sharePercent", "98"}}, "/", 12 * GiB, "12042 MiB of 12288 MiB tested"},
        {"a disk of 12 GiB that ends one byte early", "vntrdisk/DiskLinearReadTest",
         deviceWith({{"DeviceNode", "/dev/fake"}}), {}, "/", 12 * GiB, "12287 MiB of 12288 MiB tested", 12 * GiB - 1},
        {"a disk of 10 KiB and 3 bytes that ends one byte early", "vntrdisk/DiskLinearReadTest",
         deviceWith({{"DeviceNode", "/dev/fake"}}), {}, "/", 10243, "10242 B of 10243 B tested", 10242},
        {"a whole disk of 12 GiB", "vntrdisk/DiskLinearReadTest", deviceWith({{"DeviceNode", "/dev/fake"}}), {}, "/",
         12 * GiB, ""},
        // A real disk's size, no multiple of a MiB: one byte short is still less than all of it.
        {"a disk of 500,107,862,016 bytes that ends one byte early", "vntrdisk/DiskLinearReadTest",
         deviceWith({{"DeviceNode", "/dev/fake"}}), {}, "/", 500107862016, "488386583 KiB of 488386584 KiB tested",
         500107862015},
        {"the random sample of a disk of 500,107,862,016 bytes", "vntrdisk/DiskRandomSeekTest",
         deviceWith({{"DeviceNode", "/dev/fake"}}), {}, "/", 500107862016, "16 MiB of 466 GiB tested"},
        {"the random sample of a disk smaller than the sample", "vntrdisk/DiskRandomSeekTest",
         deviceWith({{"DeviceNode", "/dev/fake"}}), {}, "/", 10 * MiB + 3, ""},
        {"memory a little short of the machine's", "vntrmemory/MemoryPatternTest", {},
         {{"live.memory.bufferBytes", std::to_string(12 * MiB)}}, small.path(), 0, "12288 KiB of 12292 KiB tested"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuiltinEnvironment env;
        env.root = c.root;
        env.settings = c.settings;
        const uint64_t bytes = c.diskBytes;
        const uint64_t ends = c.diskEnds ? c.diskEnds : bytes;
        env.openBlock = [bytes, ends](const std::string&, int&) {
            auto device = std::make_unique<FakeBlocks>(bytes);
            device->ends = ends;
            device->fill = false;
            return device;
        };
        Recorder host;
        ASSERT_EQ(runBuiltinTest(c.test, c.device, env, host), RESULT_PASS) << host.all();
        if (c.covered.empty()) {
            EXPECT_EQ(host.all().find("COVERED:"), std::string::npos) << host.all();
        } else {
            ASSERT_FALSE(host.events.empty());
            EXPECT_EQ(host.events.back(), "COVERED: " + c.covered) << host.all();
        }
    }
}

TEST(BuiltinTests, AStopEndsTheLongTestsWithinAStep) {
    BuiltinEnvironment env;
    env.settings["live.memory.bufferBytes"] = std::to_string(256 << 20);
    env.openBlock = [](const std::string&, int&) { return std::make_unique<FakeBlocks>(uint64_t(1) << 40); };
    for (const char* test : {"vntrmemory/MemoryPatternTest", "vntrdisk/DiskLinearReadTest"}) {
        SCOPED_TRACE(test);
        Recorder host;
        auto start = std::chrono::steady_clock::now();
        host.stop = [start] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(50); };
        runBuiltinTest(test, deviceWith({{"DeviceNode", "/dev/fake"}}), env, host);
        // Correctness, not speed: the test returned long before it could have finished.
        EXPECT_LT(host.lastPercent, 100);
    }
}

TEST(BuiltinTests, TheSafeOpenRefusesEveryWritingFlag) {
    vntrtest::TempDir dir;
    vntrtest::writeFile(dir / "f", "data");
    for (int flags : {O_WRONLY, O_RDWR, O_RDONLY | O_CREAT, O_RDONLY | O_TRUNC, O_RDONLY | O_APPEND}) {
        errno = 0;
        EXPECT_EQ(openForReading((dir / "f").string(), flags), -1) << flags;
        EXPECT_EQ(errno, EPERM);
    }
    EXPECT_EQ(vntrtest::readFile(dir / "f"), "data");
}

// The surface scan on a real block device: a loop device over a file, read whole with O_DIRECT,
// and the file is unchanged afterwards.
TEST(BuiltinTests, SurfaceScanOverALoopDeviceReadsItAllAndChangesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "setting up a loop device needs root";
    vntrtest::TempDir dir;
    std::string file = (dir / "disk.img").string();
    std::string content(8 << 20, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 % 251);
    vntrtest::writeFile(file, content);
    std::string cmd = "losetup --find --show --read-only " + file + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    char line[128] = {};
    bool got = p && std::fgets(line, sizeof line, p) != nullptr;
    if (p) ::pclose(p);
    std::string node = got ? std::string(line, std::strcspn(line, "\n")) : "";
    if (node.empty()) GTEST_SKIP() << "no loop device can be set up here";
    Recorder host;
    BuiltinEnvironment env;
    env.settings["live.disk.blockSize"] = "65536";
    int32_t result = runBuiltinTest("vntrdisk/DiskLinearReadTest", deviceWith({{"DeviceNode", node}}), env, host);
    std::system(("losetup -d " + node).c_str());
    EXPECT_EQ(result, RESULT_PASS) << host.all();
    EXPECT_EQ(host.events.back(), "INFORMATIVE: Read bytes 0 to 8388608 of 8388608 of " + node + ".");
    EXPECT_TRUE(vntrtest::readFile(file) == content);
}

}  // namespace
