/*
 * Pure helpers for the video memory test. They supply the 18 fill patterns, the per-depth mask
 * applied to a pattern, the test surface side, the split of progress percent between locators and
 * modes, and the K/M size shown in status. findFirstDifference scans a locked surface row by row
 * against a pattern row and walks single pixels only in a row that differs.
 */
#include "VideoMemoryMath.h"

#include <cstring>

namespace vntmodule {

const std::vector<unsigned>& testPatterns() {
    static const std::vector<unsigned> patterns{
        0xFFFFFFFF, 0x00000000, 0xF0F0F0F0, 0x0F0F0F0F, 0xAAAAAAAA, 0x55555555, 0x80808080, 0x40404040, 0x20202020,
        0x10101010, 0x08080808, 0x04040404, 0x02020202, 0x01010101, 0x11111111, 0x22222222, 0x44444444, 0x88888888};
    return patterns;
}

uint32_t patternMask(uint32_t bitCount) {
    if (bitCount >= 32) return 0x00FFFFFF;
    // Keeps the low bitCount/8 bytes. 8 gives 0xFF, 16 gives 0xFFFF and 24 gives 0xFFFFFF.
    return 0xFFFFFFFFu >> (((4 - bitCount / 8) * 8) % 32);
}

uint32_t testSurfaceSide(uint32_t largest, uint32_t modeWidth, uint32_t modeHeight, bool wideSurfaces) {
    uint32_t side = largest;
    if (!wideSurfaces) {
        const uint32_t limit = modeWidth < modeHeight ? modeWidth : modeHeight;
        while (side > limit) side >>= 1;
    }
    return side;
}

unsigned progressStep(unsigned start, unsigned end, size_t modes) {
    // Example: a range of 0–50 with 4 modes gives a step of 10.
    return static_cast<unsigned>((end - start) / (modes + 1));
}

// n = 0 gives an empty list and no division. Integer division leaves the remainder unused, so for
// n = 3 the last range ends at 99.
std::vector<std::pair<unsigned, unsigned>> locatorRanges(size_t n) {
    std::vector<std::pair<unsigned, unsigned>> ranges;
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned end = sum + static_cast<unsigned>(100 / n);
        ranges.emplace_back(sum, end);
        sum = end;
    }
    return ranges;
}

SurfaceSize surfaceSizeUnit(uint64_t width, uint64_t height, uint64_t bitCount) {
    const uint64_t bits = width * height * bitCount;
    // More than 0x7FFFFF bits is at least 1 MiB, so bits>>23 gives whole MiB and bits>>13 gives
    // KiB. Example: 1024×768×32 bits gives 3 "M".
    if (bits > 0x7FFFFF) return {"M", bits >> 23};
    return {"K", bits >> 13};
}

int64_t findFirstDifference(const uint8_t* pixels, long pitch, uint32_t width, uint32_t height,
                            uint32_t bytesPerPixel, uint32_t expected, uint32_t* found) {
    // Returns -1 for an empty surface or for a pixel size outside 1–4 bytes.
    if (width == 0 || height == 0 || bytesPerPixel == 0 || bytesPerPixel > 4) return -1;
    const size_t rowBytes = size_t(width) * bytesPerPixel;
    std::vector<uint8_t> row(rowBytes);
    // Each pixel of the reference row takes the first bytesPerPixel bytes of expected. Pixels read
    // back have their upper bytes zero, so expected must fit in bytesPerPixel bytes, for example
    // after patternMask.
    for (uint32_t x = 0; x < width; ++x) std::memcpy(row.data() + size_t(x) * bytesPerPixel, &expected, bytesPerPixel);
    for (uint32_t y = 0; y < height; ++y) {
        // pitch is signed, so a negative pitch walks rows upward in memory.
        const uint8_t* line = pixels + static_cast<ptrdiff_t>(y) * pitch;
        if (std::memcmp(line, row.data(), rowBytes) == 0) continue;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t value = 0;
            std::memcpy(&value, line + size_t(x) * bytesPerPixel, bytesPerPixel);
            if (value != expected) {
                if (found) *found = value;
                // The index counts pixels and does not include the pitch. Example: row 2, column 5
                // at width 100 gives 205.
                return int64_t(y) * width + x;
            }
        }
    }
    return -1;
}

}  // namespace vntmodule
