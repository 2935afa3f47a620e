/*
 * Tests the small GDI against hand-built bitmaps. Each Canvas fills its bytes, including eight
 * padding bytes per row and sixteen past the last row, with a marker. A fill or text write that
 * strays outside its area therefore shows as a changed marker. The tests cover PatBlt fills in
 * four pixel formats, refused arguments, text measurement with line and word breaks, centred
 * drawing, clipping, and a missing font. Tests that draw text first assert that the font loads.
 * The last test swaps the font file and restores it afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vntr/videomemory/Gdi.h"

using namespace vntr::videomemory;

namespace {

// A bitmap with padding at the end of every row and a marker in every byte, so that a write
// outside the picture shows.
struct Canvas {
    static constexpr uint8_t kMarker = 0x5A;
    std::vector<uint8_t> bytes;
    GdiBitmap bitmap;
    HDC dc;

    Canvas(DWORD width, DWORD height, DWORD bits, DWORD r = 0xFF0000, DWORD g = 0x00FF00, DWORD b = 0x0000FF) {
        bitmap.width = width;
        bitmap.height = height;
        bitmap.bitCount = bits;
        // A 20-pixel row at 16 bits gives 40 + 8 = 48 bytes. At 12 bits, bits/8 is 1, so the pitch
        // is 16.
        bitmap.pitch = static_cast<LONG>(width * (bits / 8) + 8);
        bitmap.redMask = r;
        bitmap.greenMask = g;
        bitmap.blueMask = b;
        bytes.assign(static_cast<size_t>(bitmap.pitch) * height + 16, kMarker);
        bitmap.pixels = bytes.data();
        // Passes the canvas itself as the owner the context is checked against.
        dc = CreateBitmapDC(bitmap, this);
    }
    ~Canvas() { DeleteBitmapDC(dc); }

    // Copies bitCount/8 bytes of the pixel into v. For 8-, 16- and 24-bit pixels the unread bytes
    // of v stay 0.
    uint32_t pixel(DWORD x, DWORD y) const {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + static_cast<size_t>(y) * bitmap.pitch + x * (bitmap.bitCount / 8),
                    bitmap.bitCount / 8);
        return v;
    }
    // Nothing written into the row padding or past the last row.
    bool paddingIntact() const {
        const size_t row = bitmap.width * (bitmap.bitCount / 8);
        for (DWORD y = 0; y < bitmap.height; ++y)
            for (size_t i = row; i < static_cast<size_t>(bitmap.pitch); ++i)
                if (bytes[y * bitmap.pitch + i] != kMarker) return false;
        for (size_t i = static_cast<size_t>(bitmap.pitch) * bitmap.height; i < bytes.size(); ++i)
            if (bytes[i] != kMarker) return false;
        return true;
    }
};

// Always adds DT_CALCRECT, so it only measures, whatever format is passed.
int measure(HDC dc, const char16_t* text, RECT* rect, UINT format = DT_CALCRECT) {
    return DrawTextW(dc, text, -1, rect, format | DT_CALCRECT);
}

TEST(Gdi, FillsInEveryPixelFormat) {
    struct Case {
        DWORD bits, r, g, b;
        uint32_t statusColour;  // 0x007F7F: red 127, green 127, blue 0
        uint32_t white;
    };
    // Expected values for brush 0x007F7F. The 5-6-5 value is red 127>>3 = 15 at bit 11 (0x7800)
    // plus green 127>>2 = 31 at bit 5 (0x3E0), giving 0x7BE0. Index 0x6C is red 3, green 3, blue 0
    // in the 3-3-2 cube.
    const Case cases[] = {
        {32, 0xFF0000, 0x00FF00, 0x0000FF, 0x7F7F00, 0xFFFFFF},
        {24, 0xFF0000, 0x00FF00, 0x0000FF, 0x7F7F00, 0xFFFFFF},
        {16, 0xF800, 0x07E0, 0x001F, 0x7BE0, 0xFFFF},
        {8, 0, 0, 0, 0x6C, 0xFF},  // the 3-3-2 palette index
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        Canvas canvas(20, 10, c.bits, c.r, c.g, c.b);
        // Returns the previous brush colour, white by default.
        EXPECT_EQ(SetDCBrushColor(canvas.dc, 0x007F7F), RGB(255, 255, 255));
        // Fills columns 2-5 and rows 3-7. So (5,7) is the last pixel inside, while (6,7) and (5,8)
        // must keep their marker.
        EXPECT_TRUE(PatBlt(canvas.dc, 2, 3, 4, 5, PATCOPY));
        EXPECT_EQ(canvas.pixel(2, 3), c.statusColour);
        EXPECT_EQ(canvas.pixel(5, 7), c.statusColour);
        // Only the low byte is checked, so the check holds for every pixel width.
        EXPECT_EQ(canvas.pixel(6, 7) & 0xFF, Canvas::kMarker);
        EXPECT_EQ(canvas.pixel(5, 8) & 0xFF, Canvas::kMarker);
        EXPECT_TRUE(PatBlt(canvas.dc, 0, 0, 1, 1, WHITENESS));
        EXPECT_EQ(canvas.pixel(0, 0), c.white);
        // Past every edge: clipped to the bitmap.
        EXPECT_TRUE(PatBlt(canvas.dc, -5, -5, 100, 100, BLACKNESS));
        EXPECT_EQ(canvas.pixel(19, 9), 0u);
        EXPECT_TRUE(canvas.paddingIntact());
    }
}

TEST(Gdi, RefusesWhatItCannotDo) {
    Canvas canvas(8, 8, 32);
    EXPECT_FALSE(PatBlt(canvas.dc, 0, 0, 8, 8, 0x00CC0020));  // a copy needs a source
    EXPECT_FALSE(PatBlt(nullptr, 0, 0, 8, 8, BLACKNESS));
    EXPECT_EQ(SetTextColor(nullptr, 0), CLR_INVALID);
    EXPECT_EQ(SetBkColor(nullptr, 0), CLR_INVALID);
    // An unknown mode gives 0 and leaves the mode unchanged, as the next call's OPAQUE answer
    // shows.
    EXPECT_EQ(SetBkMode(canvas.dc, 7), 0);
    EXPECT_EQ(SetBkMode(canvas.dc, TRANSPARENT), OPAQUE);
    RECT r{0, 0, 8, 8};
    EXPECT_EQ(DrawTextW(nullptr, u"x", -1, &r, 0), 0);
    EXPECT_EQ(DrawTextW(canvas.dc, nullptr, -1, &r, 0), 0);
    EXPECT_EQ(DrawTextW(canvas.dc, u"x", -1, nullptr, 0), 0);
    // 12 bits is no pixel format the GDI knows, so the fill is refused.
    Canvas odd(8, 8, 12);
    EXPECT_FALSE(PatBlt(odd.dc, 0, 0, 8, 8, BLACKNESS));
}

TEST(Gdi, MeasuresLinesAndWordBreaks) {
    ASSERT_TRUE(gdiFontAvailable()) << gdiFontFile();
    Canvas canvas(8, 8, 32);
    // An empty rectangle: measuring keeps left and top and sets right and bottom.
    RECT one{10, 20, 10, 20};
    const int lineHeight = measure(canvas.dc, u"Mode 640 x 480 x 16", &one);
    EXPECT_GE(lineHeight, kGdiFontPixelHeight);
    EXPECT_EQ(one.left, 10);
    EXPECT_EQ(one.top, 20);
    EXPECT_EQ(one.bottom - one.top, lineHeight);
    EXPECT_GT(one.right - one.left, 60);

    RECT two{};
    // The carriage return adds no width, so the widest line equals the one-line measurement.
    EXPECT_EQ(measure(canvas.dc, u"Mode 640 x 480 x 16\r\nPattern 1 of 18", &two), 2 * lineHeight);
    EXPECT_EQ(two.right - two.left, one.right - one.left);  // the widest line
    RECT trailing{};
    // A trailing line feed still counts an empty second line.
    EXPECT_EQ(measure(canvas.dc, u"a\n", &trailing), 2 * lineHeight);

    RECT narrow{}, wide{};
    measure(canvas.dc, u"iii", &narrow);
    measure(canvas.dc, u"WWW", &wide);
    EXPECT_LT(narrow.right, wide.right);

    // Word breaks: every line fits, a word wider than the box stands alone.
    RECT box{0, 0, 70, 0};
    // At 70 pixels wide the seven words need more than two lines.
    const int h = measure(canvas.dc, u"one two three four five six seven", &box, DT_WORDBREAK);
    EXPECT_GT(h, 2 * lineHeight);
    EXPECT_LE(box.right, 70);
    RECT single{0, 0, 70, 0};
    EXPECT_EQ(measure(canvas.dc, u"one two three four five six seven", &single, DT_SINGLELINE), lineHeight);
    RECT tiny{0, 0, 1, 0};
    // With a 1-pixel width, each word is wider than the box and stands on its own line, giving two
    // lines.
    EXPECT_EQ(measure(canvas.dc, u"ab cd", &tiny, DT_WORDBREAK), 2 * lineHeight);

    // The count limits the text.
    RECT part{}, whole{};
    measure(canvas.dc, u"Mode", &part);
    // A count of 4 draws only "Mode", so it measures the same as "Mode" alone.
    EXPECT_EQ(DrawTextW(canvas.dc, u"Mode 640", 4, &whole, DT_CALCRECT), lineHeight);
    EXPECT_EQ(whole.right, part.right);
}

TEST(Gdi, DrawsCentredTextInsideItsBox) {
    ASSERT_TRUE(gdiFontAvailable());
    for (DWORD bits : {16u, 32u}) {
        SCOPED_TRACE(bits);
        Canvas canvas(240, 80, bits, bits == 16 ? 0xF800 : 0xFF0000, bits == 16 ? 0x07E0 : 0xFF00,
                      bits == 16 ? 0x1F : 0xFF);
        const char16_t* text = u"Local video memory\nPattern 5 of 18";
        RECT measured{0, 0, 240, 80};
        const int h = measure(canvas.dc, text, &measured);
        const LONG w = measured.right;
        // Centres a box of exactly the measured size in the 240 x 80 canvas.
        RECT box{(240 - w) / 2, (80 - h) / 2, (240 + w) / 2, (80 + h) / 2};
        // Black background in the default OPAQUE mode, so each pixel in the box is ink, paper (0)
        // or still marker.
        SetBkColor(canvas.dc, 0);
        SetTextColor(canvas.dc, 0x007F7F);
        EXPECT_EQ(DrawTextW(canvas.dc, text, -1, &box, DT_CENTER), h);
        const uint32_t ink = bits == 16 ? 0x7BE0 : 0x7F7F00;
        int inked = 0, paper = 0;
        for (DWORD y = 0; y < 80; ++y)
            for (DWORD x = 0; x < 240; ++x) {
                const uint32_t p = canvas.pixel(x, y);
                const bool inside = LONG(x) >= box.left && LONG(x) < box.right && LONG(y) >= box.top && LONG(y) < box.bottom;
                if (p == ink) ++inked;
                if (p == 0) ++paper;
                if (!inside) { ASSERT_EQ(p & 0xFF, Canvas::kMarker) << x << "," << y; }
                else ASSERT_TRUE(p == ink || p == 0 || (p & 0xFF) == Canvas::kMarker) << x << "," << y;
            }
        EXPECT_GT(inked, 100);
        // Paper should outnumber ink, so the background is painted and not only the glyphs.
        EXPECT_GT(paper, inked);
        EXPECT_TRUE(canvas.paddingIntact());
    }
}

TEST(Gdi, ClipsToTheRectangleUnlessToldNot) {
    ASSERT_TRUE(gdiFontAvailable());
    auto inkOutside = [](UINT format) {
        Canvas canvas(200, 40, 32);
        SetTextColor(canvas.dc, RGB(255, 255, 255));
        SetBkMode(canvas.dc, TRANSPARENT);
        // A 20 x 10 box far narrower than eight W's, so only clipping keeps ink inside it.
        RECT r{10, 10, 30, 20};  // far smaller than the text
        DrawTextW(canvas.dc, u"WWWWWWWW", -1, &r, format);
        int outside = 0;
        for (DWORD y = 0; y < 40; ++y)
            for (DWORD x = 0; x < 200; ++x)
                if (canvas.pixel(x, y) == 0xFFFFFF && (x < 10 || x >= 30 || y < 10 || y >= 20)) ++outside;
        EXPECT_TRUE(canvas.paddingIntact());
        return outside;
    };
    EXPECT_EQ(inkOutside(0), 0);
    EXPECT_GT(inkOutside(DT_NOCLIP), 0);
    // Off the bitmap entirely: nothing written anywhere.
    Canvas canvas(20, 20, 32);
    RECT away{-500, -500, -400, -400};
    // Even off the bitmap, the text height is returned while no byte is written.
    EXPECT_GT(DrawTextW(canvas.dc, u"text", -1, &away, DT_NOCLIP), 0);
    EXPECT_TRUE(canvas.paddingIntact());
    EXPECT_EQ(canvas.pixel(0, 0) & 0xFF, Canvas::kMarker);
}

TEST(Gdi, WithoutItsFontDrawsNothing) {
    const std::string before = gdiFontFile();
    // Checks the default first, so the restore at the end puts back a known path for later tests.
    EXPECT_EQ(before, kDefaultGdiFontFile);
    setGdiFontFile("/nonexistent/font.ttf");
    Canvas canvas(50, 20, 32);
    RECT r{0, 0, 50, 20};
    EXPECT_FALSE(gdiFontAvailable());
    // Without a font both drawing and measuring give 0.
    EXPECT_EQ(DrawTextW(canvas.dc, u"text", -1, &r, 0), 0);
    EXPECT_EQ(DrawTextW(canvas.dc, u"text", -1, &r, DT_CALCRECT), 0);
    EXPECT_EQ(canvas.pixel(0, 0) & 0xFF, Canvas::kMarker);
    setGdiFontFile(before);
    // The restored path makes the font load again.
    EXPECT_TRUE(gdiFontAvailable());
    EXPECT_GT(DrawTextW(canvas.dc, u"text", -1, &r, 0), 0);
}

}  // namespace
