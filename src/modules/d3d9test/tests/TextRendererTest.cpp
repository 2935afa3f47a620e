// The statistics overlay: the font and sprite of the module-wide setting, and the GDI text when no
// font could be made.

#include <cstdlib>

#include "AdapterD3D9.h"
#include "D3D9TestSupport.h"
#include "GoldenImage.h"
#include "TextRenderer.h"
#include "vnt/Exception.h"

namespace fs = std::filesystem;

namespace {

using d3d9testing::LayerTest;
using namespace d3d9test;

// As for the layer's frames: a pixel differs when a channel is off by more than 24; at most 2 % of
// the pixels may differ.

// The stress test's overlay font.
FontSetting defaultSetting() {
    // Height 15 is the line step the first test relies on: its second line starts at 10 + 15 + 1 =
    // 26, which is where its two whiteIn bands meet.
    FontSetting s;
    s.height = 15;
    s.width = 0;
    s.weight = 700;
    s.charSet = 1;
    s.pitchAndFamily = 0;
    s.faceName = "Arial";
    s.colour = 0xFFFFFFFF;
    return s;
}

// TextRenderer's state is static, shared by the whole module, so every test goes through this
// fixture and TearDown releases it before the adapter is cleaned up; otherwise a font made in one
// test would still be there in the next.
class Overlay : public LayerTest {
protected:
    // The faults string goes to openAdapter unchanged; the GDI test passes fontFails="true" to
    // make font creation fail. The early return keeps Clear from running on a device that was
    // never made. The grey 0x7F fill is what the GDI test later checks outside the text.
    void open(const std::string& faults = "") {
        openAdapter(adapter, device, 320, 80, faults);
        if (HasFatalFailure()) return;
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF7F7F7F, 1.0f, 0);
    }
    void TearDown() override {
        TextRenderer::release();
        adapter.cleanup();
        LayerTest::TearDown();
    }
    // A failed read-back is only an expectation failure, so the test goes on with whatever the
    // image holds.
    d3d9layer::Image frame() {
        d3d9layer::Image image;
        EXPECT_TRUE(d3d9layer::readBackBuffer(device, image));
        return image;
    }
    // Rows and columns holding pixels near white.
    static bool whiteIn(const d3d9layer::Image& image, UINT x0, UINT y0, UINT x1, UINT y1) {
        // The scan covers the half-open box [x0,x1) × [y0,y1), cut to the image size. "Near white"
        // means all three channels are above 200. For example, whiteIn(image, 10, 10, 100, 26)
        // looks at rows 10 to 25.
        for (UINT y = y0; y < y1 && y < image.height; ++y)
            for (UINT x = x0; x < x1 && x < image.width; ++x) {
                auto p = image.at(x, y);
                if (p.r > 200 && p.g > 200 && p.b > 200) return true;
            }
        return false;
    }
    void expectGolden(const d3d9layer::Image& image, const std::string& name) {
        // The golden path is relative, so the tests must run from the repository root for the
        // reference images to be found.
        vntrtest::expectGoldenImage(image, fs::path("src/modules/d3d9test/tests/golden") / name);
    }

    AdapterD3D9 adapter;
    IDirect3DDevice9* device = nullptr;
};

TEST_F(Overlay, TwoStatisticsLinesThroughTheFont) {
    open();
    ASSERT_TRUE(TextRenderer::configureFont(device, defaultSetting()));
    EXPECT_TRUE(TextRenderer::hasFont());
    EXPECT_EQ(TextRenderer::setting().faceName, vnt::String("Arial"));
    RECT rect{10, 10, 320, 80};
    device->BeginScene();
    EXPECT_TRUE(TextRenderer::draw(device, "FPS: 59.94", rect));
    // The next line goes down by the font height plus one, so top becomes 26. The band at y 10–25
    // then holds the first line and the band at 26–41 holds the second.
    rect.top += 15 + 1;
    EXPECT_TRUE(TextRenderer::draw(device, "Vertex 40% Pixel 30% Other 20% Idle 10%", rect));
    device->EndScene();
    d3d9layer::Image image = frame();
    EXPECT_TRUE(whiteIn(image, 10, 10, 100, 26));
    EXPECT_TRUE(whiteIn(image, 10, 26, 300, 42));
    // Rows 0 to 8 lie above the rectangle's top of 10, so any white there would mean text was
    // drawn outside it.
    EXPECT_FALSE(whiteIn(image, 0, 0, 320, 9));  // nothing above the rectangle
    // A successful font draw must write no log line at all; the log text is printed only when this
    // fails.
    EXPECT_TRUE(lines().empty()) << logText();
    expectGolden(image, "overlay.png");
}

TEST_F(Overlay, ALineLongerThanTheRectangleWrapsAndIsNotClipped) {
    open();
    ASSERT_TRUE(TextRenderer::configureFont(device, defaultSetting()));
    // Word break: the second word goes to the next line; the first, wider than the rectangle, is
    // drawn whole past its right edge.
    RECT rect{10, 10, 60, 20};
    EXPECT_TRUE(TextRenderer::draw(device, "Statistically significant", rect));
    d3d9layer::Image image = frame();
    // Columns from 60 on lie right of the rectangle, so white there shows the first word ran past
    // the edge.
    EXPECT_TRUE(whiteIn(image, 60, 10, 200, 26)) << "clipped at the right edge";
    // Rows 27 to 43 are under the 10-row rectangle, so white there shows both the wrap and that
    // the bottom did not clip.
    EXPECT_TRUE(whiteIn(image, 10, 27, 200, 44)) << "not wrapped (or clipped at the bottom)";
}

TEST_F(Overlay, ConfiguringAgainReplacesTheFontAndReleaseLeavesNothing) {
    open();
    // The live object counts taken before and after the first font are the baseline: configuring
    // again must free the old font, and release must return to the count before any font.
    const long before = d3d9layer::liveObjects();
    ASSERT_TRUE(TextRenderer::configureFont(device, defaultSetting()));
    const long withFont = d3d9layer::liveObjects();
    FontSetting bigger = defaultSetting();
    bigger.height = 30;
    // The colour is ARGB, so 0xFFFF0000 is opaque red. The loop below looks for one strongly red
    // pixel in the box where the 30-pixel "FPS" is drawn.
    bigger.colour = 0xFFFF0000;
    ASSERT_TRUE(TextRenderer::configureFont(device, bigger));
    EXPECT_EQ(d3d9layer::liveObjects(), withFont);
    EXPECT_EQ(TextRenderer::setting().height, 30);
    EXPECT_TRUE(TextRenderer::draw(device, "FPS", RECT{10, 10, 320, 80}));
    d3d9layer::Image image = frame();
    bool red = false;
    for (UINT y = 10; y < 45; ++y)
        for (UINT x = 10; x < 80; ++x) {
            auto p = image.at(x, y);
            if (p.r > 200 && p.g < 60 && p.b < 60) red = true;
        }
    EXPECT_TRUE(red) << "the setting's colour";
    TextRenderer::release();
    // The second release must do nothing. The count check after it shows that it does not free
    // anything twice.
    TextRenderer::release();
    EXPECT_EQ(d3d9layer::liveObjects(), before);
    EXPECT_FALSE(TextRenderer::hasFont());
}

TEST_F(Overlay, WithoutADeviceAssertionFailures) {
    // No open() is called here, so both members get a null device and must throw AssertionFailure.
    EXPECT_THROW(TextRenderer::configureFont(nullptr, defaultSetting()), vnt::AssertionFailure);
    EXPECT_THROW(TextRenderer::draw(nullptr, "FPS", RECT{0, 0, 10, 10}), vnt::AssertionFailure);
}

}  // namespace

namespace {

TEST_F(Overlay, WithoutAFontTheTextIsWhiteOnBlackThroughGdi) {
    open("fontFails=\"true\"");
    EXPECT_FALSE(TextRenderer::configureFont(device, defaultSetting()));
    EXPECT_FALSE(TextRenderer::hasFont());
    std::vector<std::string> errors;
    // Only lines starting with "ERROR" are kept. The failing font must produce exactly two of
    // them, in this order.
    for (const auto& l : lines())
        if (l.rfind("ERROR", 0) == 0) errors.push_back(l);
    ASSERT_EQ(errors.size(), 2u) << logText();
    EXPECT_EQ(errors[0].rfind("ERROR D3DXCreateFont fails with error code -", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1], "ERROR Configure font fails");

    // The GDI path draws through the back buffer. An unchanged live object count shows it let go
    // of the buffer it took.
    const long before = d3d9layer::liveObjects();
    RECT rect{10, 10, 80, 20};
    EXPECT_TRUE(TextRenderer::draw(device, "FPS: 59.94 and more", rect));
    EXPECT_EQ(d3d9layer::liveObjects(), before) << "back buffer released";
    d3d9layer::Image image = frame();
    // White text on black boxes, over the grey that was there; it wraps below the rectangle and
    // runs past its right edge unclipped.
    bool black = false;
    // A black box is found when a pixel has both red and green below 20, in the band of the first
    // line.
    for (UINT y = 10; y < 26; ++y)
        for (UINT x = 10; x < 60; ++x)
            if (image.at(x, y).r < 20 && image.at(x, y).g < 20) black = true;
    EXPECT_TRUE(black);
    EXPECT_TRUE(whiteIn(image, 10, 10, 80, 26));
    EXPECT_TRUE(whiteIn(image, 10, 27, 80, 60)) << "not wrapped";
    // The points (5,5) and (300,70) lie far from the text, so they must keep the grey set by
    // open().
    EXPECT_EQ(image.at(5, 5).r, 0x7F) << "the rest of the frame kept";
    EXPECT_EQ(image.at(300, 70).g, 0x7F);
    expectGolden(image, "overlay-gdi.png");
}

}  // namespace
