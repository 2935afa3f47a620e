// The video memory test run and pattern test on the simulated display, with the virtual clock:
// results per fault, bounded retries, the display and the live objects as they were after every
// run, the status text on the primary surface against a golden image, and the forwarders' refusal
// of a library in the working folder.

#include <gtest/gtest.h>

#include <stb/stb_image.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "DirectDrawDevices.h"
#include "PipelineForwarding.h"
#include "TestFiles.h"
#include "VideoMemoryTestDX3.h"
#include "vnt/Clock.h"
#include "vntr/videomemory/SimulatedDisplay.h"

using namespace vntmodule;
using kuvo5::TestResult;
namespace fs = std::filesystem;

namespace {

// One simulated output: a 1024x768x32 desktop that every run must leave in place, one 640x480x16
// mode to test in, and 262144 bytes of local memory. The allocation test fills that memory with
// two 256x256x16 surfaces of 131072 bytes each.
const char* const kCard = R"(device card0-HDMI-A-1 {11111111-2222-3333-4444-555555555555} Corvane GX 7600
desktop 1024 768 32
mode 640 480 16
localmemory 262144
)";

VideoMemorySettings settings() {
    VideoMemorySettings s;
    // Every status item is drawn, so the status text test finds text on the primary surface.
    s.displayStatus = s.displayDimensions = s.displayTotal = s.displayMode = s.displayPattern =
        s.displaySurfaceNumber = true;
    // Test surfaces range from 256 down to 16 on a side.
    s.largestMemoryTestDimension = 256;
    s.smallestMemoryTestDimension = 16;
    // The wait bounds the retries in the fault cases: a mode refused twice or a surface busy three
    // times still passes within it, while a fault that lasts for ever gives CANNOTRUN.
    s.waitTimeout = 500;
    s.busySurfaceWaitTimeout = 10;
    return s;
}

// The module's texts: the API reads them from the working folder, named after the program. Its
// reports go to a socket whose other end is drained here (without one the API takes the engine
// for gone and every test for stopped).
struct ModuleFolder {
    // Restored on destruction, because the constructor changes the process's working folder.
    fs::path before = fs::current_path();
    int ends[2] = {-1, -1};
    std::thread drain;
    ModuleFolder() {
        fs::current_path(vntrtest::installTree() / "Modules/vntr2d3dvideo");
        // ends[0] goes to the module as its report descriptor, and ends[1] is read here.
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::abort();
        // The drain reads and drops everything, so the module's writes never fill the socket
        // buffer and block. It stops when read returns 0 or an error.
        drain = std::thread([fd = ends[1]] {
            char buffer[65536];
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
        });
        // Static storage keeps argv and its strings alive after the constructor returns.
        static char program[] = "vntr2d3dvideo";
        static std::string fd;
        fd = std::to_string(ends[0]);
        static char* argv[] = {program, fd.data(), nullptr};
        kuvo5::DiagModule::setCmdLineArgs(2, argv);
    }
    ~ModuleFolder() {
        fs::current_path(before);
        ::shutdown(ends[1], SHUT_RDWR);
        // The shutdown just above makes the drain's read return, so this join finishes.
        drain.join();
        ::close(ends[1]);
    }
};

struct RunTest : ::testing::Test {
    ModuleFolder folder;
    std::unique_ptr<SimulatedDisplay> display;
    // Set when the fixture is built, before any display exists; TearDown checks the count is back
    // to it.
    int64_t liveAtStart = SimulatedDisplay::liveObjects();
    tarnby::GenericWindows window;

    void SetUp() override {
        // The virtual clock lets the timeout paths run without real waiting.
        vnt::Clock::useVirtual(1);
        window.initialize(nullptr, 0, "VNTR2D3DVideo_MemoryTest", 0x90000000u);
        // Drops devices that an earlier test enumerated.
        directDrawDevices().clear();
    }
    // Fault lines are appended to the card configuration, so every case starts from the same card.
    void use(const std::string& extra, const char* base = kCard) {
        display = std::make_unique<SimulatedDisplay>(DisplayConfig::parse(base + extra, "card.cfg"));
        installBackend(display.get());
    }
    void TearDown() override {
        // Once the backend is removed, every object the test made must have been released.
        installBackend(nullptr);
        EXPECT_EQ(SimulatedDisplay::liveObjects(), liveAtStart);
        vnt::Clock::useReal();
    }
};

TEST_F(RunTest, ResultsOfFaultsWithTheDisplayAsItWasAfterEveryRun) {
    struct Case {
        const char* name;
        std::string faults;
        void (*adjust)(VideoMemorySettings&);
        std::string expected;
    } cases[] = {
        {"clean", "", nullptr, "PASS"},
        {"mode refused twice, set within the wait", "fault moderefused 640 480 16 times=2\n", nullptr, "PASS"},
        {"mode refused for the whole wait", "fault moderefused 640 480 16\n", nullptr, "CANNOTRUN"},
        {"no primary surface", "fault primary\n", nullptr, "CANNOTRUN"},
        {"screen mode given: nothing to test", "", [](VideoMemorySettings& s) { s.screenModeGiven = true; }, "CANNOTRUN"},
        {"busy three times", "fault busy blits=3\n", nullptr, "PASS"},
        {"busy for ever", "fault busy blits=1000000\n", nullptr, "CANNOTRUN"},
        {"busy for ever, wait 0: one retry", "fault busy blits=1000000\n",
         [](VideoMemorySettings& s) { s.waitTimeout = 0; }, "CANNOTRUN"},
        {"test surfaces lost for good", "fault lost blit=5\n", nullptr, "CANNOTRUN"},
        {"no device context", "fault fail GetDC\n", nullptr, "CANNOTRUN"},
        {"stuck bit", "fault stuck surface=0 pixel=7 bit=3 value=1\n", nullptr, "FAIL"},
        {"stuck bit, stop on error", "fault stuck surface=1 pixel=7 bit=3 value=0\n",
         [](VideoMemorySettings& s) { s.stopOnError = true; }, "FAIL"},
        {"no video memory, smallest side 0: only the primary", "",
         [](VideoMemorySettings& s) { s.smallestMemoryTestDimension = 0; }, "PASS"},
        {"no DirectDraw object", "fault fail SetCooperativeLevel\n", nullptr, "FAIL"},
        {"no DirectDraw hardware", "fault fail DirectDrawCreate\n", nullptr, "NOTSUPPORTED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string faults = c.faults;
        const char* base = kCard;
        std::string small;
        // Cases whose name starts with "no video memory" swap in 100 bytes of local memory. 18 is
        // the length of "localmemory 262144".
        if (std::string(c.name).find("no video memory") == 0) {
            small = std::string(kCard);
            small.replace(small.find("localmemory 262144"), 18, "localmemory 100");
            base = small.c_str();
        }
        use(faults, base);
        // Counted after the display is made, so the check below covers only what the run itself
        // creates.
        const int64_t live = SimulatedDisplay::liveObjects();
        VideoMemorySettings s = settings();
        if (c.adjust) c.adjust(s);
        {
            // The enclosing scope ends the test object before the checks, so its destruction is
            // part of what they cover.
            VideoMemoryTestDX3 test(DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE, s);
            test.setProgressRange(0, 100);
            EXPECT_EQ(test.run("card0-HDMI-A-1", window).toString().vntString().utf8(), c.expected);
        }
        // After every outcome, the desktop mode from kCard must be current, not the 640x480x16
        // test mode.
        EXPECT_EQ(display->currentMode(0).width, 1024u);
        EXPECT_EQ(display->currentMode(0).bitCount, 32u);
        EXPECT_EQ(SimulatedDisplay::liveObjects(), live);
        EXPECT_EQ(window.cursorCount(), 0);
        // Reset for each case, so the next case's faults apply to a fresh display.
        installBackend(nullptr);
        display.reset();
    }
}

TEST_F(RunTest, TheAllocationLoopEndsWhenNothingFitsAndFillsTheFreeMemory) {
    struct Case {
        uint64_t memory;
        uint32_t smallest;
        size_t surfaces;
    } cases[] = {
        {262144, 16, 2},   // two surfaces of 256 x 256 x 16
        {200000, 16, 6},   // 256, 128, 128, 32, 16, 16: then 8 is below the smallest side
        {100, 0, 3},       // three of 4 x 4 (rows padded to 8 bytes), then nothing fits down to side 0
        {0, 0, 0},
    };
    // Worked for 200000 bytes: 256x256x2 takes 131072, leaving 68928. Two of 128x128x2 leave 3392,
    // 64x64x2 no longer fits, 32x32x2 leaves 1344, and two of 16x16x2 leave 320. Side 8 is below
    // the smallest, so the loop ends at six surfaces.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memory);
        std::string config = kCard;
        config.replace(config.find("localmemory 262144"), 18, "localmemory " + std::to_string(c.memory));
        use("", config.c_str());
        VideoMemorySettings s = settings();
        s.smallestMemoryTestDimension = c.smallest;
        VideoMemoryTestDX3 test(DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE, s);
        // The DirectDraw object and the 640x480x16 mode are set up first, the state a run reaches
        // before it allocates.
        ASSERT_EQ(test.adapter().intitializeDirectDraw(reinterpret_cast<HWND>(window.handle), nullptr, 17), DD_OK);
        DisplayMode m;
        m.width = 640;
        m.height = 480;
        m.pixelFormat = pixelFormatFor(16);
        ASSERT_EQ(test.adapter().setDisplayMode(m, 0), DD_OK);
        uint64_t allocated = 0;
        // The surfaces stay held until releaseSurfaces, which runs before the next case replaces
        // the display.
        EXPECT_TRUE(test.createSurfaceList_DX3(true, allocated));
        EXPECT_EQ(test.surfaces().size(), c.surfaces);
        test.releaseSurfaces();
    }
}

// The stuck bit in pixel 0 of surface 0 makes the first pattern fail, and the primary's picture is
// compared with a golden image.
TEST_F(RunTest, TheStatusTextIsCentredOnThePrimarySurface) {
    use("fault stuck surface=0 pixel=0 bit=0 value=0\n");
    VideoMemorySettings s = settings();
    s.stopOnError = true;  // the first pattern fails and ends the list: the text of pattern 1 stays
    VideoMemoryTestDX3 test(DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE, s);
    ASSERT_EQ(test.adapter().intitializeDirectDraw(reinterpret_cast<HWND>(window.handle), nullptr, 17), DD_OK);
    DisplayMode m;
    m.width = 640;
    m.height = 480;
    m.pixelFormat = pixelFormatFor(16);
    ASSERT_EQ(test.adapter().setDisplayMode(m, 0), DD_OK);
    ASSERT_EQ(test.adapter().createPrimarySurface(), DD_OK);
    uint64_t allocated = 0;
    test.createSurfaceList_DX3(true, allocated);
    ASSERT_EQ(test.surfaces().size(), 2u);
    uint32_t errors = 0;
    EXPECT_EQ(test.testSurfaceList(window, allocated, errors), TestResult::FAIL());
    EXPECT_EQ(errors, 1u);

    const fs::path golden = vntrtest::sourceDir() / "src/modules/videomemory/tests/data/status-primary.png";
    vntrtest::TempDir dir;
    // With VNTR_UPDATE_GOLDEN set, the picture overwrites the golden image, so the comparison is
    // against itself.
    const fs::path dump = std::getenv("VNTR_UPDATE_GOLDEN") ? golden : dir.path() / "primary.png";
    ASSERT_TRUE(display->writePrimaryPng(0, dump.string()));
    int w = 0, h = 0, n = 0, gw = 0, gh = 0;
    // Both images are loaded with 3 channels, so pixel i sits at byte 3*i in each.
    unsigned char* actual = stbi_load(dump.c_str(), &w, &h, &n, 3);
    unsigned char* expected = stbi_load(golden.c_str(), &gw, &gh, &n, 3);
    ASSERT_NE(actual, nullptr);
    ASSERT_NE(expected, nullptr) << golden;
    ASSERT_EQ(w, gw);
    ASSERT_EQ(h, gh);
    // Glyph shapes may move by a pixel between FreeType versions: a few differing pixels pass.
    int differing = 0, lit = 0, litOutsideCentre = 0;
    for (int i = 0; i < w * h; ++i) {
        const unsigned char* a = actual + 3 * i;
        // A pixel counts as differing when its summed channel distance exceeds 24; fewer than 1 in
        // 200 pixels may differ.
        if (std::abs(a[0] - expected[3 * i]) + std::abs(a[1] - expected[3 * i + 1]) + std::abs(a[2] - expected[3 * i + 2]) > 24)
            ++differing;
        if (a[0] | a[1] | a[2]) {
            ++lit;
            const int x = i % w, y = i / w;
            // Text must stay within x 160-479 and y 160-319 of the 640x480 primary.
            if (x < 160 || x >= 480 || y < 160 || y >= 320) ++litOutsideCentre;
        }
    }
    stbi_image_free(actual);
    stbi_image_free(expected);
    EXPECT_LT(differing, w * h / 200);
    // More than 500 lit pixels keeps a blank primary from passing against a blank golden image.
    EXPECT_GT(lit, 500);
    EXPECT_EQ(litOutsideCentre, 0);
}

// The cases give the order INTERNALERROR over CANNOTRUN over USERABORTED over NOTSUPPORTED over
// PASS, with FAIL above USERABORTED and PASS. Argument order does not change the result.
TEST(MostSevere, OrdersTheResultsOfSeveralDisplays) {
    struct Case {
        const TestResult& a;
        const TestResult& b;
        const TestResult& expected;
    } cases[] = {
        {TestResult::FAIL(), TestResult::PASS(), TestResult::FAIL()},
        {TestResult::PASS(), TestResult::FAIL(), TestResult::FAIL()},
        {TestResult::FAIL(), TestResult::USERABORTED(), TestResult::FAIL()},
        {TestResult::NOTSUPPORTED(), TestResult::PASS(), TestResult::NOTSUPPORTED()},
        {TestResult::CANNOTRUN(), TestResult::INTERNALERROR(), TestResult::INTERNALERROR()},
        {TestResult::USERABORTED(), TestResult::CANNOTRUN(), TestResult::CANNOTRUN()},
        {TestResult::NOTSUPPORTED(), TestResult::USERABORTED(), TestResult::USERABORTED()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mostSevere(c.a, c.b), c.expected) << c.a.toString().c_str() << " " << c.b.toString().c_str();
}

TEST(Forwarding, TheLibraryComesFromTheProgramsFolderOnly) {
    const std::string path = fixedPipelineLibraryPath();
    char exe[4096];
    // readlink does not terminate the buffer, so the name is built from the n bytes it returned.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(path, (fs::path(std::string(exe, size_t(n))).parent_path() / "libvntr2d3dvideodx9.so").string());
    // A library in the working folder and on the search path is not taken.
    vntrtest::TempDir dir;
    // A stub library under the expected name sits in both the working folder and LD_LIBRARY_PATH.
    // Both forwarders still give INTERNALERROR.
    fs::copy_file(fs::path(VNTR_PIPELINE_STUB_DIR) / "libvntrpipelinestub.so", dir.path() / "libvntr2d3dvideodx9.so");
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    ::setenv("LD_LIBRARY_PATH", dir.path().c_str(), 1);
    kuvo5::DiagDevice device;
    EXPECT_EQ(fixedTLPipelineTest(device), TestResult::INTERNALERROR());
    EXPECT_EQ(fixedTLPipelineWireframeTest(device), TestResult::INTERNALERROR());
    fs::current_path(before);
}

}  // namespace
