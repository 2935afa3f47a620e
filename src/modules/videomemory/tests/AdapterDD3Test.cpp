/*
 * Tests AdapterDD3 against a SimulatedDisplay built from a text configuration, with fault lines
 * appended to make chosen calls fail. The fixture installs the display as the backend and sets a
 * virtual clock before each case. It then checks that every simulated object created was released
 * again. The cases cover restoring the desktop mode, retrying a refused mode, failed creation, and
 * loss and restoration of the primary surface.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "AdapterDD3.h"
#include "vnt/Clock.h"
#include "vnt/Exception.h"
#include "vntr/videomemory/SimulatedDisplay.h"

using namespace vntmodule;

namespace {

// A 1024x768x32 desktop and three 640x480 modes. The tests expect the restored mode to have width
// 1024 and 32 bits.
const char* const kSampleCard = R"(device card0-HDMI-A-1 {11111111-2222-3333-4444-555555555555} Sample Card
desktop 1024 768 32
mode 640 480 8
mode 640 480 16
mode 640 480 32
localmemory 2097152
)";

HWND window() { return reinterpret_cast<HWND>(0x10); }

DisplayMode mode(uint32_t w, uint32_t h, uint32_t bits) {
    DisplayMode m;
    m.width = w;
    m.height = h;
    m.pixelFormat = pixelFormatFor(bits);
    return m;
}

struct AdapterTest : ::testing::Test {
    std::unique_ptr<SimulatedDisplay> display;
    int64_t liveAtStart = SimulatedDisplay::liveObjects();

    // Each call builds a fresh display, so the cases in a loop do not share faults or call logs.
    void use(const std::string& faults) {
        display = std::make_unique<SimulatedDisplay>(DisplayConfig::parse(kSampleCard + faults, "card.cfg"));
        installBackend(display.get());
        vnt::Clock::useVirtual(1);
    }
    // Counts exact matches of a line in the display's call log, such as one SetDisplayMode result.
    size_t attempts(const std::string& line) const {
        auto log = display->callLog();
        return static_cast<size_t>(std::count(log.begin(), log.end(), line));
    }
    // The live object count must be back to where it started, which catches a leaked surface or
    // DirectDraw reference.
    void TearDown() override {
        installBackend(nullptr);
        EXPECT_EQ(SimulatedDisplay::liveObjects(), liveAtStart);
    }
};

TEST_F(AdapterTest, RestoresTheModeRecordedBeforeTheFirstSetOnly) {
    use("");
    {
        AdapterDD3 adapter;
        // Before initialisation, and before any setDisplayMode, there is no recorded mode to
        // restore.
        EXPECT_EQ(adapter.restoreDisplayMode(0), CO_E_NOTINITIALIZED);
        ASSERT_EQ(adapter.intitializeDirectDraw(window(), nullptr, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
        EXPECT_EQ(adapter.restoreDisplayMode(0), CO_E_NOTINITIALIZED);
        ASSERT_EQ(adapter.setDisplayMode(mode(640, 480, 16), 0), DD_OK);
        ASSERT_EQ(adapter.setDisplayMode(mode(640, 480, 32), 0), DD_OK);
        ASSERT_EQ(adapter.restoreDisplayMode(0), DD_OK);
        EXPECT_EQ(display->currentMode(0).width, 1024u);
        // A second restore still goes to the desktop, not to the mode before the first restore.
        ASSERT_EQ(adapter.setDisplayMode(mode(640, 480, 8), 0), DD_OK);
        ASSERT_EQ(adapter.restoreDisplayMode(0), DD_OK);
        EXPECT_EQ(display->currentMode(0).width, 1024u);
        ASSERT_EQ(adapter.setDisplayMode(mode(640, 480, 16), 0), DD_OK);
        EXPECT_EQ(adapter.getDisplayMode().bitCount(), 16u);
    }
    // The destructor restored it too.
    EXPECT_EQ(display->currentMode(0).width, 1024u);
    EXPECT_EQ(display->currentMode(0).bitCount, 32u);
}

// With a 500 wait, a mode that is always refused gives DDERR_INVALIDMODE after 100 to 501 refused
// attempts and at least 500 ticks. A wait of 0 makes exactly one attempt. A fault limited to three
// refusals gives three refusals and then one success.
TEST_F(AdapterTest, ARefusedModeIsRetriedForTheWholeWait) {
    struct Case {
        const char* fault;
        DWORD wait;
        HRESULT result;
        size_t minAttempts, maxAttempts;
    } cases[] = {
        {"fault moderefused 640 480 16\n", 500, DDERR_INVALIDMODE, 100, 501},
        {"fault moderefused 640 480 16\n", 0, DDERR_INVALIDMODE, 1, 1},
        {"fault moderefused 640 480 16 times=3\n", 500, DD_OK, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.wait) + " " + c.fault);
        use(c.fault);
        AdapterDD3 adapter;
        ASSERT_EQ(adapter.intitializeDirectDraw(window(), nullptr, 17), DD_OK);
        display->clearCallLog();
        const uint64_t start = vnt::Clock::tickCount();
        EXPECT_EQ(adapter.setDisplayMode(mode(640, 480, 16), c.wait), c.result);
        const size_t refused = attempts("SetDisplayMode 640x480x16 0x88760002");
        EXPECT_GE(refused, c.result == DD_OK ? 3u : c.minAttempts);
        EXPECT_LE(refused, c.result == DD_OK ? 3u : c.maxAttempts);
        if (c.result != DD_OK && c.wait > 0) {
            EXPECT_GE(vnt::Clock::tickCount() - start, c.wait);
        }
        EXPECT_EQ(attempts("SetDisplayMode 640x480x16 0x00000000"), c.result == DD_OK ? 1u : 0u);
    }
}

// Either failure leaves directDraw null, so later calls report CO_E_NOTINITIALIZED. A null window
// throws AssertionFailure instead of returning a code.
TEST_F(AdapterTest, FailedCreationOrCooperationLeavesNoDirectDraw) {
    struct Case {
        const char* fault;
        HRESULT result;
    } cases[] = {
        {"fault fail DirectDrawCreate\n", DDERR_NODIRECTDRAWHW},
        {"fault fail SetCooperativeLevel\n", DDERR_GENERIC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        use(c.fault);
        AdapterDD3 adapter;
        EXPECT_EQ(adapter.intitializeDirectDraw(window(), nullptr, 17), c.result);
        EXPECT_EQ(adapter.directDraw(), nullptr);
        EXPECT_EQ(adapter.setDisplayMode(mode(640, 480, 16), 0), CO_E_NOTINITIALIZED);
    }
    use("");
    AdapterDD3 adapter;
    EXPECT_THROW(adapter.intitializeDirectDraw(nullptr, nullptr, 17), vnt::AssertionFailure);
}

// Changing the mode loses the primary surface. restoreLostPrimarySurface with a wait of 0 makes no
// attempt and returns DDERR_SURFACELOST, while a wait of 100 brings the surface back.
TEST_F(AdapterTest, PrimarySurfaceFollowsTheModeAndIsRestoredWhenLost) {
    use("");
    AdapterDD3 adapter;
    EXPECT_EQ(adapter.restoreLostPrimarySurface(100), E_NOTIMPL);
    ASSERT_EQ(adapter.intitializeDirectDraw(window(), nullptr, 17), DD_OK);
    ASSERT_EQ(adapter.setDisplayMode(mode(640, 480, 8), 0), DD_OK);
    ASSERT_EQ(adapter.createPrimarySurface(), DD_OK);  // with its palette
    ASSERT_EQ(adapter.setDisplayMode(mode(640, 480, 16), 0), DD_OK);
    ASSERT_EQ(adapter.createPrimarySurface(), DD_OK);
    RECT r = adapter.getPrimarySurfaceRectangle();
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(r.bottom, 480);
    EXPECT_EQ(adapter.restoreLostPrimarySurface(100), DD_OK);  // not lost: IsLost's answer

    // Another mode loses the primary surface; wait 0 makes no attempt.
    ASSERT_EQ(adapter.setDisplayMode(mode(640, 480, 32), 0), DD_OK);
    EXPECT_EQ(adapter.restoreLostPrimarySurface(0), DDERR_SURFACELOST);
    EXPECT_EQ(adapter.primarySurface()->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(adapter.restoreLostPrimarySurface(100), DD_OK);
    EXPECT_EQ(adapter.primarySurface()->IsLost(), DD_OK);
}

// A refused primary surface leaves primarySurface null and an empty rectangle.
TEST_F(AdapterTest, APrimarySurfaceRefusedIsReported) {
    use("fault primary\n");
    AdapterDD3 adapter;
    ASSERT_EQ(adapter.intitializeDirectDraw(window(), nullptr, 17), DD_OK);
    ASSERT_EQ(adapter.setDisplayMode(mode(640, 480, 16), 0), DD_OK);
    EXPECT_EQ(adapter.createPrimarySurface(), DDERR_UNSUPPORTED);
    EXPECT_EQ(adapter.primarySurface(), nullptr);
    RECT r = adapter.getPrimarySurfaceRectangle();
    EXPECT_EQ(r.right, 0);
}

}  // namespace
