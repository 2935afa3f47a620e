#pragma once
// The simulated backend of the video-memory layer: display devices read from a display
// configuration file (docs/video-memory-layer.md), surfaces as memory blocks with a pitch, free
// video memory as a budget, and faults injected at the points the tests need.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "vntr/videomemory/DirectDraw.h"

namespace vntr::videomemory {

// A display configuration that cannot be used: the file, the line (0: the file as a whole) and the fault.
class DisplayConfigError : public std::runtime_error {
public:
    DisplayConfigError(std::string file, int line, std::string fault);
    const std::string& file() const { return file_; }
    int line() const { return line_; }
    const std::string& fault() const { return fault_; }

private:
    std::string file_;
    int line_;
    std::string fault_;
};

struct SimMode {
    DWORD width = 0, height = 0, bitCount = 0;
    LONG pitch = 0;  // of the primary surface in this mode
    DDPIXELFORMAT format;
    bool operator==(const SimMode& o) const {
        return width == o.width && height == o.height && bitCount == o.bitCount;
    }
};

struct SimFaults {
    struct Bit {
        bool flip = false;  // else stuck at value
        int value = 0;
        uint32_t surface = 0, pixel = 0, bit = 0;
    };
    std::vector<Bit> bits;
    uint32_t busyBlits = 0;  // the next N blits answer busy
    uint32_t lostAtBlit = 0;  // the Nth blit loses every surface (0: never)
    struct ModeRefusal {
        DWORD width, height, bitCount;
        int times;  // -1: always
    };
    std::vector<ModeRefusal> refusedModes;
    bool primaryRefused = false;
    // Failing calls by name: GetCaps, IDirectDraw7, enumeration, DirectDrawCreate,
    // SetCooperativeLevel, GetDC.
    std::vector<std::string> failing;
    bool fails(const std::string& call) const;
};

struct SimDevice {
    GUID guid;
    bool hasGuid = true;
    std::string description;
    std::string driverName;
    SimMode desktop;
    std::vector<SimMode> modes;
    bool wideSurfaces = false;
    uint64_t localFree = 0;
    uint64_t nonLocalFree = 0;
    SimFaults faults;
};

struct DisplayConfig {
    std::vector<SimDevice> devices;
    // Reads a configuration file; a fault raises DisplayConfigError.
    static DisplayConfig load(const std::string& path);
    static DisplayConfig parse(const std::string& text, const std::string& fileName);
};

// The pixel format our modes use for a bit count (8: palette, 16: 5-6-5, 24 and 32: 8-8-8).
DDPIXELFORMAT pixelFormatFor(DWORD bitCount);

// Pixels of a mode (with its pitch) as 8-bit RGB triples, row after row.
std::vector<uint8_t> toRgb(const std::vector<uint8_t>& pixels, const SimMode& mode);

class SimulatedDisplay : public Backend {
public:
    explicit SimulatedDisplay(DisplayConfig config);
    ~SimulatedDisplay() override;

    HRESULT directDrawCreate(GUID* guid, IDirectDraw** object) override;
    HRESULT enumerate(LPDDENUMCALLBACKEXA callback, LPVOID context, DWORD flags) override;

    // For tests.
    SimMode currentMode(size_t device) const;
    std::vector<std::string> callLog() const;
    void clearCallLog();
    // Objects alive: DirectDraw objects, surfaces, palettes, device contexts.
    static int64_t liveObjects();
    // The pixels of the device's primary surface, or empty when it has none.
    std::vector<uint8_t> primaryPixels(size_t device, SimMode* mode) const;
    // The primary surface as an RGB PNG file; false when there is none or it cannot be written.
    bool writePrimaryPng(size_t device, const std::string& path) const;

    // Internal state shared with the objects.
    struct State;

private:
    State* state_;
};

}  // namespace vntr::videomemory
