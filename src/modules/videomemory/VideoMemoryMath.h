#pragma once
// The arithmetic of the video memory test: pattern masks, surface sides, progress ranges, status
// units, and the pixel comparison of a read-back surface.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vntmodule {

// The 18 test patterns in test order.
const std::vector<unsigned>& testPatterns();

// The bits of a pixel of the bit count that a pattern keeps (32 bits: 0x00FFFFFF).
uint32_t patternMask(uint32_t bitCount);

// The side of the test surfaces: without wide surfaces halved until it fits the mode.
uint32_t testSurfaceSide(uint32_t largest, uint32_t modeWidth, uint32_t modeHeight, bool wideSurfaces);

// Percent step between modes within a progress range.
unsigned progressStep(unsigned start, unsigned end, size_t modes);

// The progress ranges of n locators: start = sum, end = sum + 100 / n.
std::vector<std::pair<unsigned, unsigned>> locatorRanges(size_t n);

struct SurfaceSize {
    const char* unit;  // "M" or "K"
    uint64_t size;
};
SurfaceSize surfaceSizeUnit(uint64_t width, uint64_t height, uint64_t bitCount);

// The index (row × width + column) of the first pixel that is not `expected`, or -1. Whole rows
// are compared against a pattern row; pixels are walked only in a row that differs.
int64_t findFirstDifference(const uint8_t* pixels, long pitch, uint32_t width, uint32_t height,
                            uint32_t bytesPerPixel, uint32_t expected, uint32_t* found);

}  // namespace vntmodule
