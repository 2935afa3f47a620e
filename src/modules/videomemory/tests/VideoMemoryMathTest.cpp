/*
 * Pins the arithmetic of the video memory test: pattern masks per bit depth, test surface sides,
 * size units, progress steps and per-display ranges, and the pattern list. It also checks the scan
 * for the first pixel that differs from a pattern. The scan cases lay out rows of `width` pixels
 * every `pitch` bytes and fill the gap bytes with 0xEE. A scan that read padding or stepped rows
 * by the wrong stride would therefore report a wrong index.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "VideoMemoryMath.h"

using namespace vntmodule;

TEST(VideoMemoryMath, MasksSidesUnitsAndProgress) {
    struct Mask {
        uint32_t bits, mask;
    } masks[] = {{8, 0xFF}, {16, 0xFFFF}, {24, 0xFFFFFF}, {32, 0x00FFFFFF}};
    // 32 bits get the same 24-bit mask as 24 bits, not a full word.
    for (const auto& m : masks) EXPECT_EQ(patternMask(m.bits), m.mask) << m.bits;
    EXPECT_EQ(0xAAAAAAAAu & patternMask(16), 0xAAAAu);
    EXPECT_EQ(0xFFFFFFFFu & patternMask(32), 0x00FFFFFFu);

    struct Side {
        uint32_t largest, width, height;
        bool wide;
        uint32_t side;
    } sides[] = {{2048, 640, 480, false, 256}, {2048, 640, 480, true, 2048}, {256, 640, 480, false, 256},
                 {300, 640, 200, false, 150}, {0, 640, 480, false, 0}};
    for (const auto& s : sides) EXPECT_EQ(testSurfaceSide(s.largest, s.width, s.height, s.wide), s.side) << s.largest;

    struct Unit {
        uint64_t w, h, bits;
        std::string unit;
        uint64_t size;
    } units[] = {{1024, 1024, 32, "M", 4}, {256, 256, 16, "K", 128}, {0, 0, 32, "K", 0}};
    // Worked: 1024*1024 pixels of 4 bytes are 4194304 bytes, reported as 4 M. 256*256 pixels of 2
    // bytes are 131072 bytes, reported as 128 K. Zero size stays in K.
    for (const auto& u : units) {
        SurfaceSize s = surfaceSizeUnit(u.w, u.h, u.bits);
        EXPECT_EQ(s.unit, u.unit);
        EXPECT_EQ(s.size, u.size);
    }

    EXPECT_EQ(progressStep(0, 33, 2), 11u);  // percent 11, then 22
    // One mode on each of two displays: percent 25, then 75.
    EXPECT_EQ(progressStep(0, 50, 1), 25u);
    EXPECT_EQ(progressStep(50, 100, 1), 25u);
    using R = std::vector<std::pair<unsigned, unsigned>>;
    EXPECT_EQ(locatorRanges(1), (R{{0, 100}}));
    EXPECT_EQ(locatorRanges(2), (R{{0, 50}, {50, 100}}));
    // 100/3 makes each of three ranges 33 wide, so the last ends at 99 rather than 100.
    EXPECT_EQ(locatorRanges(3), (R{{0, 33}, {33, 66}, {66, 99}}));

    ASSERT_EQ(testPatterns().size(), 18u);
    EXPECT_EQ(testPatterns()[4], 0xAAAAAAAAu);
    EXPECT_EQ(testPatterns().back(), 0x88888888u);
}

TEST(VideoMemoryMath, FindsTheFirstDifferingPixelPastThePitch) {
    struct Case {
        uint32_t bpp, width, height;
        long pitch;
        int64_t bad;  // pixel index made wrong, -1 none
        uint32_t expected, wrong;
        bool inPadding;  // the wrong byte lies past the row, where it must not count
    } cases[] = {
        {2, 256, 8, 512, 1000, 0xAAAA, 0xAAAB, false},
        {4, 10, 3, 48, 29, 0x00FFFFFF, 0x01FFFFFF, false},
        {3, 7, 5, 24, 0, 0x123456, 0x123457, false},
        {2, 4, 4, 16, -1, 0x5555, 0, true},
        {2, 4, 4, 16, -1, 0x5555, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bpp) + " " + std::to_string(c.bad));
        // Filled with 0xEE first, so padding bytes past each row never equal the pattern and would
        // be reported if the scan read them.
        std::vector<uint8_t> memory(size_t(c.pitch) * c.height, 0xEE);
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                std::memcpy(&memory[y * c.pitch + x * c.bpp], &c.expected, c.bpp);
        if (c.bad >= 0)
            std::memcpy(&memory[(c.bad / c.width) * c.pitch + (c.bad % c.width) * c.bpp], &c.wrong, c.bpp);
        // Zeroes the last padding byte of row 0. The last two cases differ only in this step, and
        // both expect -1.
        if (c.inPadding) memory[c.pitch - 1] = 0;
        uint32_t found = 0;
        // The returned index counts pixels row by row without padding, and `found` receives the
        // differing value.
        EXPECT_EQ(findFirstDifference(memory.data(), c.pitch, c.width, c.height, c.bpp, c.expected, &found), c.bad);
        if (c.bad >= 0) {
            EXPECT_EQ(found, c.wrong);
        }
    }
    EXPECT_EQ(findFirstDifference(nullptr, 0, 0, 0, 2, 0, nullptr), -1);  // no pixels: no difference
}
