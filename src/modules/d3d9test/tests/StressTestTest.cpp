// The stress loop on a virtual clock: frames, ticks, the frame rate, stops and the window, the
// statistics texts and the render state it sets up, over a scene that records what it is asked.

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>

#include "D3D9TestSupport.h"
#include "ModuleChannel.h"
#include "TransformationAndLightingTestDX9.h"
#include "VirtualRealityDX9.h"
#include "vnt/Clock.h"
#include "vnt/Exception.h"

namespace {

using d3d9testing::LayerTest;
using d3d9testing::card;
using namespace d3d9test;
using kuvo5::TestAccess;

// The 160x120 current mode here is the display mode that the rectangle test checks as right 160
// and bottom 120, and the adapter name and description are what the lost-device event text must
// contain.
const std::string ONE_DISPLAY =
    "<adapter name=\"card0-DVI-I-1\" description=\"Corvane GX 7600\" vendorId=\"10DE\" deviceId=\"0391\">"
    "<current width=\"160\" height=\"120\"/></adapter>";

// The function-local static creates the parameter once per process, and it is unset again on every
// call, so each test starts with no value in the list.
kuvo5::Parameter& unsetList() {
    static kuvo5::Parameter& p =
        kuvo5::DiagModule::createParameter("IncompatibleDeviceList", kuvo5::DataType::STRINGARRAY(), "", true, false);
    TestAccess::unset(p);
    return p;
}

// Answers every call and notes, per frame drawn, the frame rate the frame shows.
class RecordingScene : public VirtualRealityDX9 {
public:
    // The scene keeps a reference to the test so that render can read the frame rate at draw time;
    // every test declares the scene after the test object, so the scene is destroyed first.
    explicit RecordingScene(const TransformationAndLightingTestDX9& t) : test(t) {}
    bool setupAnimation(IDirect3DDevice9*) override {
        ++setups;
        return true;
    }
    // Each step is recorded whatever the answer is; tests set advanceAnswer to false to drive the
    // failed-step path.
    bool advance(float step) override {
        steps.push_back(step);
        return advanceAnswer;
    }
    // One entry per drawn frame, so frameRates.size() is the frame count that every test compares
    // with the number of Present calls and with its bounds.
    bool render(IDirect3DDevice9*) override {
        frameRates.push_back(test.frameRate());
        return true;
    }
    const TransformationAndLightingTestDX9& test;
    int setups = 0;
    bool advanceAnswer = true;
    std::vector<float> steps;
    std::vector<double> frameRates;
};

class StressTest : public LayerTest {
protected:
    // The channel is cleared before the base set-up so that events from earlier tests cannot reach
    // the events() check.
    void SetUp() override {
        d3d9testing::ModuleChannel::instance().clear();
        LayerTest::SetUp();
        vnt::Clock::useVirtual(10);
    }
    // The real clock is restored before the base tear-down, so the virtual clock never outlives
    // the test.
    void TearDown() override {
        vnt::Clock::useReal();
        LayerTest::TearDown();
    }
    // The fault XML is appended after the display description. The call log is cleared after
    // initialize, so counts only see the run itself and not the initialisation calls.
    std::unique_ptr<TransformationAndLightingTestDX9> start(const std::string& faults = "") {
        configure(ONE_DISPLAY + faults);
        auto test = std::make_unique<TransformationAndLightingTestDX9>();
        EXPECT_TRUE(test->initialize("card0-DVI-I-1", card(), unsetList()));
        d3d9layer::clearCallLog();
        return test;
    }
    // Only exact matches count, so a call logged with other arguments is not included.
    static int count(const std::string& call) {
        int n = 0;
        for (const auto& l : d3d9layer::callLog())
            if (l == call) ++n;
        return n;
    }
    // Drains whatever the run left in the queue and returns how many of the posted messages were
    // taken. For example, if 10 are posted and 6 remain, the result is 4 ticks.
    static int pumped(tarnby::GenericWindows& window, int posted) {
        int left = 0;
        for (unsigned m; window.pump(m);) ++left;
        return posted - left;
    }
};

// Every reading of the virtual clock moves it 10 ms; a frame reads it three times, four at a tick.
TEST_F(StressTest, FramesTicksAndTheFrameRateFollowTheClock) {
    // minFrames and maxFrames bound the frame count, and minTicks and maxTicks bound how many of
    // the ten posted messages the run took.
    struct Case {
        const char* name;
        unsigned length, step;
        const char* result;
        int minFrames, maxFrames;
        int minTicks, maxTicks;
    } cases[] = {
        {"length 0: no frame", 0, 100, "PASS", 0, 0, 0, 0},
        {"step 1000, length 5000: four or five refreshes", 5000, 1000, "PASS", 150, 170, 4, 5},
        {"step 0: no tick, the run goes to its length", 500, 0, "PASS", 15, 18, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto test = start();
        // Ten messages give each tick one message to take, and pumped counts how many were taken.
        for (int i = 0; i < 10; ++i) test->window()->post(0x0200);  // mouse moves
        RecordingScene scene(*test);
        // Worked case: at 30 ms of clock readings per frame, 5000 ms allows about 166 frames,
        // fewer at the ticks, hence 150 to 170. With a 1000 ms step that is four or five ticks,
        // and 500 ms at step 0 gives about 16 frames.
        EXPECT_EQ(test->stressTest(scene, c.length, c.step, true, true).toString().vntString().utf8(), c.result);
        const int frames = static_cast<int>(scene.frameRates.size());
        EXPECT_GE(frames, c.minFrames);
        EXPECT_LE(frames, c.maxFrames);
        // Each drawn frame presents exactly once, including none at length 0.
        EXPECT_EQ(count("Present"), frames);
        const int ticks = pumped(*test->window(), 10);
        EXPECT_GE(ticks, c.minTicks);
        EXPECT_LE(ticks, c.maxTicks);
        EXPECT_EQ(scene.setups, 1);
        // Every advance receives the step converted to float, so step 0 passes 0.0.
        for (float s : scene.steps) EXPECT_EQ(s, static_cast<float>(c.step));
        // No refresh before the first tick: the first second (about 33 frames) shows 0, the last
        // frames a rate near 1000/30.
        for (int i = 0; i < frames; ++i)
            if (c.step == 0 || i < 30) { EXPECT_EQ(scene.frameRates[i], 0.0) << "frame " << i; }
        // After the first refresh the rate is near 1000/30, about 33.3, so it must exceed 25 by
        // the last frame.
        if (c.step != 0 && frames > 0) { EXPECT_GT(scene.frameRates.back(), 25.0); }
        // With both flags set, the window's cursor count ends at -1 after each case, including the
        // length-0 run that draws nothing.
        EXPECT_EQ(test->window()->cursorCount(), -1);
    }
}

TEST_F(StressTest, TheWindowClosedEndsTheRunAfterTheFrameInProgress) {
    auto test = start();
    // The frame readings land at 10 to 30, 40 to 60 and 70 to 90 ms, so the fourth frame reaches
    // the first tick at 100 ms and takes this message.
    test->window()->post(0x0010);  // taken at the first tick
    RecordingScene scene(*test);
    EXPECT_EQ(test->stressTest(scene, 5000, 100, false, false), kuvo5::TestResult::USERABORTED());
    // The first tick comes at 100 ms: the frame that took the message is drawn, no further one.
    EXPECT_EQ(scene.frameRates.size(), 4u);
    EXPECT_EQ(count("Present"), 4);

    // A window already closed before the run gives the same result without drawing anything.
    auto closed = start();
    closed->window()->close();
    RecordingScene none(*closed);
    EXPECT_EQ(closed->stressTest(none, 5000, 100, false, false), kuvo5::TestResult::USERABORTED());
    EXPECT_TRUE(none.frameRates.empty());
}

TEST_F(StressTest, AStopAlreadyRequestedEndsTheRunBeforeAnyFrame) {
    // The threadsafe style runs the death test in a freshly started copy of the test binary, so
    // the stop stays inside that process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a process of its own: the API takes an engine it cannot reach as a stop, for good.
    auto run = [this] {
        // These arguments are set before percentDone(0), so the stop is already requested when
        // start builds the test.
        static char program[] = "d3d9test", closed[] = "1000";
        char* argv[] = {program, closed, nullptr};
        kuvo5::DiagModule::setCmdLineArgs(2, argv);
        kuvo5::DiagModule::percentDone(0);
        auto test = start();
        RecordingScene scene(*test);
        const int result = test->stressTest(scene, 5000, 100, false, false).value();
        // The exit code carries the result only if no frame was drawn; otherwise it is 99, which
        // fails the exit-code match. _Exit skips destructors and atexit handlers.
        std::_Exit(scene.frameRates.empty() ? result : 99);
    };
    EXPECT_EXIT(run(),
        ::testing::ExitedWithCode(kuvo5::TestResult::USERABORTED().value()), "");
}

// Faults the layer injects at the third present, with the wait sleeping 10 ms between looks.
TEST_F(StressTest, LostDeviceFaults) {
    // lostPolls is far beyond what fits in the 5000 ms wait, so the device never returns.
    auto lost = start("<faults lostAfterPresents=\"2\" lostPolls=\"100000\"/>");
    for (int i = 0; i < 5; ++i) lost->window()->post(0x0200);
    RecordingScene scene(*lost);
    // Step 0: no tick takes a message, only the wait does.
    EXPECT_EQ(lost->stressTest(scene, 60000, 0, false, false), kuvo5::TestResult::INTERNALERROR());
    // The loss is injected at the third present, so exactly three frames are drawn before the run
    // ends.
    EXPECT_EQ(scene.frameRates.size(), 3u);
    // All five messages are taken by the lost-device wait, since at step 0 no tick takes one.
    EXPECT_EQ(pumped(*lost->window(), 5), 5);
    const std::vector<uint64_t> sleeps = vnt::Clock::sleeps();
    EXPECT_GE(sleeps.size(), 200u);  // 5000 ms of 10 ms sleeps and clock readings
    EXPECT_LE(sleeps.size(), 500u);
    // Every sleep in the wait has the same length, one poll interval.
    for (uint64_t ms : sleeps) EXPECT_EQ(ms, LOST_DEVICE_POLL_MS);
    EXPECT_TRUE(logged("ERROR Device card0-DVI-I-1 still lost after 5000 ms")) << logText();
    const auto events = d3d9testing::ModuleChannel::instance().events();
    // Exactly one event is sent for the whole loss, not one per poll.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 0);  // ERR
    EXPECT_EQ(events[0].name, "DeviceLost");
    EXPECT_NE(events[0].text.find("card0-DVI-I-1"), std::string::npos) << events[0].text;
    EXPECT_NE(events[0].text.find("Corvane GX 7600"), std::string::npos) << events[0].text;
    // The first test is destroyed before the next start reconfigures the layer.
    lost.reset();

    // Lost for three polls, then reset: the scene is loaded again from its file, and the
    // modifiers, the animation set-up, the render state and the font are made anew.
    const std::filesystem::path sceneFile = dir / "scene.x";
    // The scene is copied into the test directory so that the reload case can delete it without
    // touching the installed file.
    std::filesystem::copy_file(vntrtest::installTree() / "Modules/vntr2d3dvideo/vntrscene.x", sceneFile);
    {
        auto reset = start("<faults lostAfterPresents=\"2\" lostPolls=\"3\"/>");
        WireframeFillModeModifier modifier;
        reset->addModifier(&modifier);
        RecordingScene loaded(*reset);
        ASSERT_TRUE(loaded.loadVirtualReality(sceneFile.string(), reset->adapter().getDevice())) << logText();
        // The call log is cleared again after loading, so the loading calls are not counted with
        // the run's calls.
        d3d9layer::clearCallLog();
        EXPECT_EQ(reset->stressTest(loaded, 1000, 100, false, false), kuvo5::TestResult::PASS());
        EXPECT_GT(loaded.frameRates.size(), 10u);
        EXPECT_EQ(count("Reset"), 1);
        EXPECT_TRUE(logged("DEBUG Reset returns 0")) << logText();
        // Two of each, the set-up, the fill mode, dithering and the font, show that everything is
        // made once at the start and once more after the single reset.
        EXPECT_EQ(loaded.setups, 2);
        EXPECT_EQ(count("SetRenderState(FILLMODE, 2)"), 2);
        EXPECT_EQ(count("SetRenderState(DITHERENABLE, 0)"), 2);
        int fonts = 0;
        for (const auto& l : d3d9layer::callLog()) fonts += l.rfind("D3DXCreateFont(", 0) == 0;
        EXPECT_EQ(fonts, 2);
        EXPECT_NE(loaded.rootFrame(), nullptr);
    }

    // Reset, then the scene cannot be loaded again: the run ends instead of drawing a released scene.
    {
        auto reload = start("<faults lostAfterPresents=\"2\" lostPolls=\"3\"/>");
        RecordingScene empty(*reload);
        ASSERT_TRUE(empty.loadVirtualReality(sceneFile.string(), reload->adapter().getDevice()));
        // The file is removed after the first load, so only the reload after the reset fails.
        std::filesystem::remove(sceneFile);
        d3d9layer::clearCallLog();
        EXPECT_EQ(reload->stressTest(empty, 60000, 100, false, false), kuvo5::TestResult::INTERNALERROR());
        // The run stops right after the third frame, which triggered the loss, and draws no frame
        // after the failed reload.
        EXPECT_EQ(empty.frameRates.size(), 3u);
        EXPECT_EQ(count("Reset"), 1);
        EXPECT_TRUE(logged("ERROR The scene cannot be loaded again after the device reset")) << logText();
    }

    // A driver internal error fails the assertion; everything built so far is released.
    auto driver = start("<faults lostAfterPresents=\"2\" lostPolls=\"3\" driverInternalError=\"true\"/>");
    RecordingScene scene3(*driver);
    try {
        driver->stressTest(scene3, 60000, 100, false, false);
        ADD_FAILURE() << "no assertion failure";
    } catch (const vnt::AssertionFailure& e) {
        // The failure text must contain the asserted expression itself.
        EXPECT_NE(std::string(e.what()).find(
                      "lostAdapter.getDevice()->TestCooperativeLevel() != D3DERR_DRIVERINTERNALERROR"),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(StressTest, WithoutADeviceTheRunIsAnInternalError) {
    // Without initialize there is no device. setups stays 0, so the check comes before
    // setupAnimation.
    TransformationAndLightingTestDX9 test;
    RecordingScene scene(test);
    EXPECT_EQ(test.stressTest(scene, 1000, 10, false, false), kuvo5::TestResult::INTERNALERROR());
    EXPECT_TRUE(logged("ERROR GPUStressTest has not been properly initialized")) << logText();
    EXPECT_EQ(scene.setups, 0);
}

TEST_F(StressTest, AFailedAnimationStepIsLoggedAndTheFrameStillDrawn) {
    auto test = start();
    RecordingScene scene(*test);
    scene.advanceAnswer = false;
    // A 60 ms run at 30 ms per frame gives two frames, and each failed step is logged with its
    // frame count.
    EXPECT_EQ(test->stressTest(scene, 60, 10, false, false), kuvo5::TestResult::PASS());
    ASSERT_EQ(scene.frameRates.size(), 2u);
    EXPECT_TRUE(logged("ERROR VirtualReality failed at frameCount 0")) << logText();
    EXPECT_TRUE(logged("ERROR VirtualReality failed at frameCount 1")) << logText();
}

// Without the timings query only the frame-rate line is drawn and the four values read "N\A";
// with the layer's scripted query both lines are drawn with its values, fractions included. The
// frame rate is written as the decimal number it is.
TEST_F(StressTest, StatisticsLinesWithAndWithoutTheTimingsQuery) {
    struct Case {
        const char* name;
        std::string faults;
        std::string stats;
        // 2 when both the frame-rate line and the timings line are drawn each frame, otherwise 1.
        int linesPerFrame;
    } cases[] = {
        {"no query", "", "N\\A N\\A N\\A N\\A", 1},
        {"scripted query", "<faults pipelineTimings=\"40.5 30.25 20 9.25\" timingsNotReadyPolls=\"2\"/>",
         "=40.5 =30.25 =20 =9.25", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log position is marked before start, so the unsupported-query line is counted only
        // for this case.
        const size_t logAt = lines().size();
        auto test = start(c.faults);
        RecordingScene scene(*test);
        EXPECT_EQ(test->stressTest(scene, 100, 10, false, false), kuvo5::TestResult::PASS());
        const int frames = static_cast<int>(scene.frameRates.size());
        EXPECT_GT(frames, 0);
        int texts = 0;
        for (const auto& l : d3d9layer::callLog()) texts += l.rfind("DrawText(", 0) == 0;
        EXPECT_EQ(texts, frames * c.linesPerFrame);
        const std::string text = gpuStatsString()->localizedString().vntString().utf8();
        std::istringstream values(c.stats);
        // Each expected value, separated by spaces in stats, must appear somewhere in the
        // statistics text.
        for (std::string v; values >> v;) EXPECT_NE(text.find(v), std::string::npos) << text;
        const std::string fps = fpsString()->localizedString().vntString().utf8();
        std::smatch m;
        ASSERT_TRUE(std::regex_search(fps, m, std::regex("fps=([0-9.]+)$"))) << fps;
        // This guards against a whole-number rate, so the comparison below proves that the
        // fractional digits are written.
        ASSERT_NE(scene.frameRates.back(), std::floor(scene.frameRates.back()));
        EXPECT_EQ(std::stod(m[1]), scene.frameRates.back()) << fps;
        const std::vector<std::string> all = lines();
        // The missing query is logged once per run, not once per frame.
        EXPECT_EQ(std::count(all.begin() + logAt, all.end(), "DEBUG D3DQUERYTYPE_PIPELINETIMINGS not supported"),
                  c.linesPerFrame == 1 ? 1 : 0);
    }
}

TEST_F(StressTest, ATimingsQueryThatNeverGetsReadyDropsThatFramesTimings) {
    // A query that reports not ready 1000 times outlasts the one-second wait on every frame.
    auto test = start("<faults pipelineTimings=\"40 30 20 10\" timingsNotReadyPolls=\"1000\"/>");
    RecordingScene scene(*test);
    EXPECT_EQ(test->stressTest(scene, 3000, 100, false, false), kuvo5::TestResult::PASS());
    // Each frame waits its second for the timings.
    EXPECT_GE(scene.frameRates.size(), 3u);
    // About one second per frame over 3000 ms gives three or four frames.
    EXPECT_LE(scene.frameRates.size(), 4u);
    EXPECT_TRUE(logged("ERROR Pipeline timings not ready within 1000 ms, dropped at frameCount 0")) << logText();
}

TEST_F(StressTest, RenderStateOfTheSolidAndTheWireframeRuns) {
    struct Case {
        const char* name;
        bool wireframe, lineAntiAliasing;
        std::string faults;
        std::vector<std::string> calls;
        bool refusedLine;
    } cases[] = {
        {"solid",
         false,
         true,
         "",
         {"SetRenderState(ZENABLE, 1)", "SetRenderState(LIGHTING, 1)", "SetRenderState(SHADEMODE, 2)",
          "SetRenderState(SPECULARENABLE, 1)", "SetRenderState(MULTISAMPLEANTIALIAS, 1)", "SetSamplerState(0, 5, 2)",
          "SetSamplerState(0, 6, 2)", "SetRenderState(NORMALIZENORMALS, 1)", "SetRenderState(DITHERENABLE, 0)"},
         false},
        {"wireframe with antialiased lines",
         true,
         true,
         "",
         {"SetRenderState(FILLMODE, 2)", "SetRenderState(ZENABLE, 1)", "SetRenderState(LIGHTING, 1)",
          "SetRenderState(SHADEMODE, 1)", "SetRenderState(ALPHABLENDENABLE, 1)", "SetRenderState(SRCBLEND, 5)",
          "SetRenderState(DESTBLEND, 6)", "SetRenderState(ANTIALIASEDLINEENABLE, 1)",
          "SetRenderState(NORMALIZENORMALS, 1)", "SetRenderState(DITHERENABLE, 0)"},
         false},
        {"wireframe, antialiased lines refused",
         true,
         true,
         "<faults antialiasedLinesRefused=\"true\"/>",
         {"SetRenderState(FILLMODE, 2)", "SetRenderState(ZENABLE, 1)", "SetRenderState(LIGHTING, 1)",
          "SetRenderState(SHADEMODE, 1)", "SetRenderState(ALPHABLENDENABLE, 1)", "SetRenderState(SRCBLEND, 5)",
          "SetRenderState(DESTBLEND, 6)", "SetRenderState(ANTIALIASEDLINEENABLE, 1)",
          "SetRenderState(NORMALIZENORMALS, 1)", "SetRenderState(DITHERENABLE, 0)"},
         true},
        {"wireframe without antialiased lines",
         true,
         false,
         "",
         {"SetRenderState(FILLMODE, 2)", "SetRenderState(ZENABLE, 1)", "SetRenderState(LIGHTING, 1)",
          "SetRenderState(SHADEMODE, 1)", "SetRenderState(NORMALIZENORMALS, 1)", "SetRenderState(DITHERENABLE, 0)"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t logAt = lines().size();
        auto test = start(c.faults);
        WireframeFillModeModifier modifier;
        if (c.wireframe) test->addModifier(&modifier);
        RecordingScene scene(*test);
        // Length 0 draws no frame, so the call log holds only the render state that was set up,
        // and in that exact order.
        EXPECT_EQ(test->stressTest(scene, 0, 10, c.lineAntiAliasing, false), kuvo5::TestResult::PASS());
        std::vector<std::string> calls;
        for (const auto& l : d3d9layer::callLog())
            if (l.rfind("SetRenderState(", 0) == 0 || l.rfind("SetSamplerState(", 0) == 0) calls.push_back(l);
        EXPECT_EQ(calls, c.calls);
        int infoLines = 0;
        std::vector<std::string> all = lines();
        for (size_t i = logAt; i < all.size(); ++i)
            if (all[i] == "INFO Device does not support line anti aliasing") ++infoLines;
        // A refused anti-aliased line state is still attempted, as the refused case's call list
        // shows, and it is logged once.
        EXPECT_EQ(infoLines, c.refusedLine ? 1 : 0);
    }
}

TEST_F(StressTest, AChainedModifierRunsAfterTheFirst) {
    // Counts its applications so the test can check that the chained modifier ran.
    struct Counting : RenderStateModifier {
        int applied = 0;
        bool apply(IDirect3DDevice9*) override {
            ++applied;
            return true;
        }
    } counting;
    configure(ONE_DISPLAY);
    TransformationAndLightingTestDX9 test;
    ASSERT_TRUE(test.initialize("card0-DVI-I-1", card(), unsetList()));
    WireframeFillModeModifier wireframe;
    // Chaining through next makes the wireframe modifier's apply call the counting one after
    // itself.
    wireframe.next = &counting;
    EXPECT_TRUE(wireframe.apply(test.adapter().getDevice()));
    EXPECT_EQ(counting.applied, 1);
}

TEST_F(StressTest, TheStatisticsRectangleAndTheFontFollowTheDisplayMode) {
    auto test = start();
    test->setDefaultFontSetting();
    // The rectangle starts at 10,10 and extends to the display mode's 160x120.
    test->setTextRectangle();
    EXPECT_EQ(test->textRectangle().left, 10);
    EXPECT_EQ(test->textRectangle().top, 10);
    EXPECT_EQ(test->textRectangle().right, 160);
    EXPECT_EQ(test->textRectangle().bottom, 120);
    const FontSetting& f = TextRenderer::setting();
    EXPECT_EQ(f.height, 15);
    EXPECT_EQ(f.weight, 700);
    EXPECT_EQ(f.charSet, 1);
    EXPECT_EQ(f.faceName, vnt::String("Arial"));
    EXPECT_EQ(f.colour, 0xFFFFFFFFu);
    EXPECT_TRUE(TextRenderer::hasFont());
    // The font is held by TextRenderer's static state, so it is released here rather than kept for
    // later tests.
    TextRenderer::release();
}

}  // namespace
