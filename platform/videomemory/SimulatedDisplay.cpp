// The simulated backend: every DirectDraw object, surface, palette and device context is a plain
// object in memory, counted so tests can see that a run leaves none behind.

#include "vntr/videomemory/SimulatedDisplay.h"

#include "ComObjects.h"
#include "vntr/videomemory/Gdi.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace vntr::videomemory {

namespace {

// Count of simulated objects now alive, shared by every display in the process, so liveObjects
// reports the total across all of them. LiveTally raises and lowers it for draw objects, surfaces
// and palettes, and GetDC and ReleaseDC do the same for device contexts.
std::atomic<int64_t> g_live{0};

// Formats a result as 0x and eight upper-case hex digits for the call log. The cast to uint32_t
// makes failure codes print as their unsigned bit pattern rather than as negative numbers.
std::string hex(HRESULT h) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(h));
    return buf;
}

}  // namespace

// The display's state, a member of the display, points at its surfaces: those need a name of
// their own (a unity unit of the library would take them for a header's file-private types).
namespace simulated {
class SimSurface;
}  // namespace simulated
using simulated::SimSurface;

// Shared by every object the display hands out: each keeps a raw pointer to it and takes its mutex
// before touching it, so the display has to outlive all of them.
struct SimulatedDisplay::State {
    // One adapter: config is its fixed setup, current the active mode, the two Free counters the
    // remaining video-memory budgets, and busyLeft and refusalsLeft the fault counters that calls
    // use up.
    struct Device {
        SimDevice config;
        SimMode current;
        uint64_t localFree = 0, nonLocalFree = 0;
        uint32_t nextSurface = 0;  // video-memory surfaces created, counted from 0
        // Counts Blt calls that pass parameter checks, before the lost and busy checks, so
        // faults.lostAtBlit picks out the Nth such call.
        uint32_t blits = 0;
        // Video-memory blits still to be refused as busy; starts at faults.busyBlits and drops by
        // one per refusal.
        uint32_t busyLeft = 0;
        // Index-aligned with config.faults.refusedModes: refusals left for each entry, seeded from
        // its times.
        std::vector<int> refusalsLeft;
        // Every live surface of the device, system memory included; mode changes and lostAtBlit
        // mark all of them lost through this set.
        std::set<SimSurface*> surfaces;
        // The last primary created, reset to null when that surface is destroyed; primaryPixels
        // reads from it.
        SimSurface* primary = nullptr;
    };
    // Mutable so the const queries can lock it; it is not recursive, so no method may call another
    // that locks again.
    mutable std::mutex mutex;
    std::vector<Device> devices;
    // Selected calls with their results, in call order; callLog returns a copy.
    std::vector<std::string> log;

    void note(const std::string& line) { log.push_back(line); }
};

namespace simulated {

using State = SimulatedDisplay::State;

// Every object of the simulated display is counted while it lives.
struct LiveTally {
    static void made() { ++g_live; }
    static void gone() { --g_live; }
};

// Surface whose pixels live in a zero-filled byte buffer of pitch times height bytes, registered
// with its device for its whole life. The destructor is private, so outside code cannot delete a
// surface directly.
class SimSurface : public SurfaceBase<LiveTally> {
public:
    SimSurface(State* state, size_t device, DWORD width, DWORD height, LONG pitch, const DDPIXELFORMAT& format,
               DWORD caps, int64_t index)
        : SurfaceBase(width, height, pitch, format, caps), state_(state), device_(device), index_(index),
          memory_(static_cast<size_t>(pitch) * height) {
        // Surfaces are only created inside CreateSurface, which already holds the state mutex, so
        // this insert needs no lock of its own.
        state_->devices[device_].surfaces.insert(this);
    }

    // Handles only a whole-surface colour fill or a copy between surfaces of equal size and depth.
    // The order of checks matters: the blit is counted first, then lostAtBlit may lose every
    // surface, then lost, then busy. With lostAtBlit 3, the third counted call marks all surfaces
    // lost and fails with DDERR_SURFACELOST.
    HRESULT Blt(RECT* destRect, IDirectDrawSurface* source, RECT* sourceRect, DWORD flags, DDBLTFX* fx) override {
        std::lock_guard lock(state_->mutex);
        auto& dev = state_->devices[device_];
        if (destRect != nullptr || sourceRect != nullptr) return DDERR_UNSUPPORTED;  // whole surfaces only
        if (fx != nullptr && fx->dwSize != DDBLTFX_SIZE) return DDERR_INVALIDPARAMS;
        ++dev.blits;
        if (dev.config.faults.lostAtBlit != 0 && dev.blits == dev.config.faults.lostAtBlit) {
            for (SimSurface* s : dev.surfaces) s->lost_ = true;
            state_->note("Blt " + std::to_string(dev.blits) + " loses the surfaces");
        }
        if (lost_) return DDERR_SURFACELOST;
        // Only surfaces without DDSCAPS_SYSTEMMEMORY are refused as busy. A call with DDBLT_WAIT
        // gets DDERR_WASSTILLDRAWING, otherwise DDERR_SURFACEBUSY.
        if (dev.busyLeft > 0 && (caps_ & DDSCAPS_SYSTEMMEMORY) == 0) {
            --dev.busyLeft;
            return (flags & DDBLT_WAIT) ? DDERR_WASSTILLDRAWING : DDERR_SURFACEBUSY;
        }
        const size_t bpp = format_.dwRGBBitCount / 8;
        const size_t rowBytes = width_ * bpp;
        if (flags & DDBLT_COLORFILL) {
            if (fx == nullptr) return DDERR_INVALIDPARAMS;
            if (height_ == 0 || width_ == 0) return DD_OK;
            uint8_t pixel[4];
            // Splits the fill colour into bytes, low byte first, of which the first bpp are
            // stored: for a 16-bit surface, 0x0000F800 is written as 00 F8.
            for (size_t b = 0; b < 4; ++b) pixel[b] = static_cast<uint8_t>(fx->dwFillColor >> (8 * b));
            uint8_t* first = memory_.data();
            // Builds the first row pixel by pixel and copies it into each later row at its pitch
            // offset, so padding bytes past rowBytes are never written.
            for (size_t x = 0; x < width_; ++x) std::memcpy(first + x * bpp, pixel, bpp);
            for (size_t y = 1; y < height_; ++y) std::memcpy(first + y * pitch_, first, rowBytes);
        } else {
            // Only sources from this backend are accepted; dynamic_cast yields null for any other
            // implementation, which is reported as invalid parameters.
            auto* src = dynamic_cast<SimSurface*>(source);
            if (src == nullptr) return DDERR_INVALIDPARAMS;
            if (src->lost_) return DDERR_SURFACELOST;
            if (src->width_ != width_ || src->height_ != height_ ||
                src->format_.dwRGBBitCount != format_.dwRGBBitCount)
                return DDERR_UNSUPPORTED;  // no stretching or conversion
            // Each row is read at the source's own pitch, so the two surfaces need not share a
            // pitch.
            for (size_t y = 0; y < height_; ++y)
                std::memcpy(memory_.data() + y * pitch_, src->memory_.data() + y * src->pitch_, rowBytes);
        }
        // Runs after each successful fill or copy, so a stuck bit comes back even after the pixel
        // is overwritten.
        applyBitFaults(dev);
        return DD_OK;
    }

    // Clears the output first, so each failure leaves a null DC. The injected fault is checked
    // before the lost state. The DC draws straight into this surface's buffer.
    HRESULT GetDC(HDC* dc) override {
        if (dc == nullptr) return DDERR_INVALIDPARAMS;
        *dc = nullptr;
        std::lock_guard lock(state_->mutex);
        if (state_->devices[device_].config.faults.fails("GetDC")) return DDERR_NODC;
        if (lost_) return DDERR_SURFACELOST;
        // The DC counts as a live object until ReleaseDC, so a DC that is never released shows in
        // liveObjects.
        ++g_live;
        GdiBitmap bitmap{memory_.data(), width_, height_, pitch_, format_.dwRGBBitCount, format_.dwRBitMask,
                         format_.dwGBitMask, format_.dwBBitMask};
        *dc = CreateBitmapDC(bitmap, this);
        return DD_OK;
    }

    HRESULT ReleaseDC(HDC dc) override {
        // The owner check rejects a DC that came from another surface.
        if (dc == nullptr || dc->owner != this) return DDERR_INVALIDPARAMS;
        DeleteBitmapDC(dc);
        --g_live;
        return DD_OK;
    }

    HRESULT IsLost() override {
        std::lock_guard lock(state_->mutex);
        return lost_ ? DDERR_SURFACELOST : DD_OK;
    }

    // Only clears the lost flag; the pixels are kept as they were.
    HRESULT Restore() override {
        std::lock_guard lock(state_->mutex);
        lost_ = false;
        return DD_OK;
    }

    // Whole-surface locks only. The returned pointer is the buffer itself, which keeps its address
    // because the buffer is never resized. Flags and the event handle are ignored.
    HRESULT Lock(RECT* rect, DDSURFACEDESC* desc, DWORD, HANDLE) override {
        if (rect != nullptr || desc == nullptr || desc->dwSize != DDSURFACEDESC_SIZE) return DDERR_INVALIDPARAMS;
        std::lock_guard lock(state_->mutex);
        if (lost_) return DDERR_SURFACELOST;
        describe(desc);
        desc->lpSurface = memory_.data();
        locked_ = true;
        return DD_OK;
    }

    HRESULT Unlock(LPVOID) override {
        std::lock_guard lock(state_->mutex);
        // An Unlock with no Lock before it fails; a single Unlock clears the flag.
        if (!locked_) return DDERR_NOTLOCKED;
        locked_ = false;
        return DD_OK;
    }

    // Called by setMode, which holds the state mutex.
    void markLost() { lost_ = true; }
    const std::vector<uint8_t>& memory() const { return memory_; }
    LONG pitch() const { return pitch_; }

private:
    // Unregisters under the lock, forgets the primary if this was it, and gives the buffer size
    // back to the budget its caps name.
    ~SimSurface() override {
        std::lock_guard lock(state_->mutex);
        auto& dev = state_->devices[device_];
        dev.surfaces.erase(this);
        if (dev.primary == this) dev.primary = nullptr;
        if (caps_ & DDSCAPS_LOCALVIDMEM) dev.localFree += memory_.size();
        if (caps_ & DDSCAPS_NONLOCALVIDMEM) dev.nonLocalFree += memory_.size();
    }

    // Only video-memory surfaces made by CreateSurface (index 0 and up) are faulted. A fault names
    // the surface index, a pixel in row-major order and a bit within the pixel. For width 640, 32
    // bits and pitch 2560, pixel 641 bit 9 is byte 1 * 2560 + 1 * 4 + 1 = 2565 with mask 0x02. A
    // pixel or bit out of range is skipped.
    void applyBitFaults(const State::Device& dev) {
        if (index_ < 0) return;
        for (const auto& f : dev.config.faults.bits) {
            if (f.surface != static_cast<uint64_t>(index_) || f.pixel >= uint64_t(width_) * height_) continue;
            const size_t bpp = format_.dwRGBBitCount / 8;
            if (f.bit >= bpp * 8) continue;
            uint8_t& byte = memory_[(f.pixel / width_) * pitch_ + (f.pixel % width_) * bpp + f.bit / 8];
            const uint8_t mask = static_cast<uint8_t>(1u << (f.bit % 8));
            if (f.flip)
                byte ^= mask;
            else if (f.value)
                byte |= mask;
            else
                byte &= static_cast<uint8_t>(~mask);
        }
    }

    State* state_;
    size_t device_;
    int64_t index_;  // of a video-memory test surface, -1 for others
    std::vector<uint8_t> memory_;
    bool lost_ = false;
    bool locked_ = false;
};

}  // namespace simulated

namespace {

using simulated::LiveTally;
using State = SimulatedDisplay::State;
using SimPalette = Palette<LiveTally>;

class SimDraw;

// IDirectDraw7 object made through makeDraw7; it answers only video-memory queries.
class SimDraw7 : public Draw7Base<LiveTally> {
public:
    SimDraw7(State* state, size_t device, IDirectDraw* owner) : Draw7Base(owner), state_(state), device_(device) {}
    // Reports the local budget, the non-local one, or their sum when caps names neither; local
    // wins if both bits are set. Total and free get the same figure, capped at 0xFFFFFFFF.
    HRESULT GetAvailableVidMem(DDSCAPS* caps, DWORD* total, DWORD* free) override {
        if (caps == nullptr) return DDERR_INVALIDPARAMS;
        std::lock_guard lock(state_->mutex);
        const auto& dev = state_->devices[device_];
        uint64_t amount = 0;
        if (caps->dwCaps & DDSCAPS_LOCALVIDMEM)
            amount = dev.localFree;
        else if (caps->dwCaps & DDSCAPS_NONLOCALVIDMEM)
            amount = dev.nonLocalFree;
        else
            amount = dev.localFree + dev.nonLocalFree;
        const DWORD clamped = static_cast<DWORD>(std::min<uint64_t>(amount, 0xFFFFFFFFu));
        if (total) *total = clamped;
        if (free) *free = clamped;
        return DD_OK;
    }

private:
    State* state_;
    size_t device_;
};

// IDirectDraw object for one device; cooperative_ belongs to this object, so every created object
// must set its own level.
class SimDraw : public DrawBase<LiveTally> {
public:
    SimDraw(State* state, size_t device) : state_(state), device_(device) {}

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
        std::lock_guard lock(state_->mutex);
        // Any non-null window is accepted; flags are only logged. A failure leaves cooperative_ as
        // it was.
        HRESULT h = window == nullptr                                    ? DDERR_INVALIDPARAMS
                    : dev().config.faults.fails("SetCooperativeLevel") ? DDERR_GENERIC
                                                                        : DD_OK;
        if (SUCCEEDED(h)) cooperative_ = true;
        state_->note("SetCooperativeLevel " + std::to_string(flags) + " " + hex(h));
        return h;
    }

    HRESULT GetDisplayMode(DDSURFACEDESC* desc) override {
        if (desc == nullptr || desc->dwSize != DDSURFACEDESC_SIZE) return DDERR_INVALIDPARAMS;
        std::lock_guard lock(state_->mutex);
        describeMode(dev().current, desc, DDSD_REFRESHRATE);
        return DD_OK;
    }

    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitCount) override {
        std::lock_guard lock(state_->mutex);
        HRESULT h = setMode(width, height, bitCount);
        state_->note("SetDisplayMode " + std::to_string(width) + "x" + std::to_string(height) + "x" +
                     std::to_string(bitCount) + " " + hex(h));
        return h;
    }

    // Goes back to config.desktop through the same checks as SetDisplayMode, including refusals
    // and the cooperative level, but writes nothing to the log.
    HRESULT RestoreDisplayMode() override {
        std::lock_guard lock(state_->mutex);
        const SimMode& desktop = dev().config.desktop;
        return setMode(desktop.width, desktop.height, desktop.bitCount);
    }

    // Copies the mode list under the lock and calls the callback without it, so the callback can
    // call back into the display. The filter arguments are ignored; modes arrive in config order
    // until the callback cancels.
    HRESULT EnumDisplayModes(DWORD, DDSURFACEDESC*, LPVOID context, LPDDENUMMODESCALLBACK callback) override {
        if (callback == nullptr) return DDERR_INVALIDPARAMS;
        std::vector<SimMode> modes;
        {
            std::lock_guard lock(state_->mutex);
            modes = dev().config.modes;
        }
        for (const auto& m : modes) {
            DDSURFACEDESC desc;
            describeMode(m, &desc, DDSD_REFRESHRATE);
            if (callback(&desc, context) == DDENUMRET_CANCEL) break;
        }
        return DD_OK;
    }

    HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown* outer) override {
        if (surface == nullptr || outer != nullptr || desc == nullptr || desc->dwSize != DDSURFACEDESC_SIZE ||
            (desc->dwFlags & DDSD_CAPS) == 0)
            return DDERR_INVALIDPARAMS;
        *surface = nullptr;
        std::lock_guard lock(state_->mutex);
        auto& d = dev();
        DWORD caps = desc->ddsCaps.dwCaps;
        HRESULT h = DD_OK;
        // A primary takes its size, pitch and format from the current mode, is not charged to any
        // budget and gets index -1, so no bit faults. Creating another one replaces d.primary.
        if (caps & DDSCAPS_PRIMARYSURFACE) {
            if (!cooperative_)
                h = DDERR_NOCOOPERATIVELEVELSET;
            else if (d.config.faults.primaryRefused)
                h = DDERR_UNSUPPORTED;
            else {
                const SimMode& m = d.current;
                auto* s = new SimSurface(state_, device_, m.width, m.height, m.pitch, m.format,
                                         DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM, -1);
                d.primary = s;
                *surface = s;
            }
            state_->note("CreateSurface primary " + hex(h));
            return h;
        }
        // Off-screen surfaces need an explicit non-zero width and height.
        if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) || desc->dwWidth == 0 ||
            desc->dwHeight == 0)
            return DDERR_INVALIDPARAMS;
        // Without DDSD_PIXELFORMAT the surface takes the current mode's format.
        DDPIXELFORMAT format = (desc->dwFlags & DDSD_PIXELFORMAT) ? desc->ddpfPixelFormat : d.current.format;
        const DWORD bits = format.dwRGBBitCount;
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return DDERR_INVALIDPARAMS;
        const uint64_t rowBytes = uint64_t(desc->dwWidth) * (bits / 8);
        // Rows are padded to a multiple of 8 bytes: 100 pixels at 24 bits are 300 bytes, giving a
        // pitch of 304.
        const uint64_t pitch = (rowBytes + 7) & ~uint64_t(7);
        const uint64_t size = pitch * desc->dwHeight;
        // The pitch must fit in a LONG and the whole buffer in 4 GiB.
        if (pitch > 0x7FFFFFFF || size > (uint64_t(1) << 32)) return DDERR_INVALIDPARAMS;
        // System-memory surfaces are not charged to a budget, not logged and get index -1, so busy
        // and bit faults skip them.
        if (caps & DDSCAPS_SYSTEMMEMORY) {
            *surface = new SimSurface(state_, device_, desc->dwWidth, desc->dwHeight, static_cast<LONG>(pitch),
                                      format, caps, -1);
            return DD_OK;
        }
        // Video memory: local unless asked for non-local.
        if ((caps & DDSCAPS_NONLOCALVIDMEM) == 0) caps |= DDSCAPS_LOCALVIDMEM;
        caps |= DDSCAPS_VIDEOMEMORY;
        // A reference, so the deduction below lands on the budget the caps chose.
        uint64_t& budget = (caps & DDSCAPS_NONLOCALVIDMEM) ? d.nonLocalFree : d.localFree;
        // Without wide-surface support, a surface wider than the current mode is refused.
        if (!d.config.wideSurfaces && desc->dwWidth > d.current.width)
            h = DDERR_INVALIDPARAMS;
        else if (size > budget)
            h = DDERR_OUTOFVIDEOMEMORY;
        else {
            budget -= size;
            *surface = new SimSurface(state_, device_, desc->dwWidth, desc->dwHeight, static_cast<LONG>(pitch), format,
                                      caps, d.nextSurface++);
        }
        state_->note("CreateSurface " + std::to_string(desc->dwWidth) + "x" + std::to_string(desc->dwHeight) + "x" +
                     std::to_string(bits) + " " + hex(h));
        return h;
    }

    HRESULT CreatePalette(DWORD flags, PALETTEENTRY* entries, IDirectDrawPalette** palette, IUnknown* outer) override {
        // The entries are only checked for null; the palette is made without them.
        if (palette == nullptr || outer != nullptr || entries == nullptr || (flags & DDPCAPS_8BIT) == 0)
            return DDERR_INVALIDPARAMS;
        *palette = new SimPalette;
        return DD_OK;
    }

    HRESULT GetCaps(DDCAPS* driverCaps, DDCAPS* emulationCaps) override {
        // Size fields are checked before the lock, and the injected fault fires before either
        // struct is filled.
        if ((driverCaps && driverCaps->dwSize != DDCAPS_SIZE) || (emulationCaps && emulationCaps->dwSize != DDCAPS_SIZE))
            return DDERR_INVALIDPARAMS;
        std::lock_guard lock(state_->mutex);
        auto& d = dev();
        if (d.config.faults.fails("GetCaps")) return DDERR_GENERIC;
        if (driverCaps) {
            *driverCaps = DDCAPS{};
            driverCaps->dwSize = DDCAPS_SIZE;
            driverCaps->dwCaps2 = d.config.wideSurfaces ? DDCAPS2_WIDESURFACES : 0;
            // Total comes from the budget in the config, free from what is left now.
            driverCaps->dwVidMemTotal = static_cast<DWORD>(std::min<uint64_t>(d.config.localFree, 0xFFFFFFFFu));
            driverCaps->dwVidMemFree = static_cast<DWORD>(std::min<uint64_t>(d.localFree, 0xFFFFFFFFu));
        }
        if (emulationCaps) {
            *emulationCaps = DDCAPS{};
            emulationCaps->dwSize = DDCAPS_SIZE;
        }
        return DD_OK;
    }

private:
    ~SimDraw() override = default;
    // On the injected fault no IDirectDraw7 object is made and null is returned.
    IDirectDraw7* makeDraw7() override {
        std::lock_guard lock(state_->mutex);
        if (dev().config.faults.fails("IDirectDraw7")) return nullptr;
        return new SimDraw7(state_, device_, this);
    }

    State::Device& dev() { return state_->devices[device_]; }

    // Caller holds the mutex. Order: cooperative level, then refusals, then the mode list. An
    // entry with times 2 refuses the first two matching requests and lets the third through; a
    // negative times refuses it every time. Choosing the mode already set loses no surfaces; any
    // other mode loses them all.
    HRESULT setMode(DWORD width, DWORD height, DWORD bitCount) {
        auto& d = dev();
        if (!cooperative_) return DDERR_NOCOOPERATIVELEVELSET;
        for (size_t i = 0; i < d.config.faults.refusedModes.size(); ++i) {
            const auto& r = d.config.faults.refusedModes[i];
            if (r.width != width || r.height != height || r.bitCount != bitCount) continue;
            if (r.times < 0) return DDERR_INVALIDMODE;
            if (d.refusalsLeft[i] > 0) {
                --d.refusalsLeft[i];
                return DDERR_INVALIDMODE;
            }
        }
        for (const auto& m : d.config.modes) {
            if (m.width == width && m.height == height && m.bitCount == bitCount) {
                if (!(m == d.current))
                    for (SimSurface* s : d.surfaces) s->markLost();  // a mode change loses video memory
                d.current = m;
                return DD_OK;
            }
        }
        return DDERR_INVALIDMODE;
    }


    State* state_;
    size_t device_;
    bool cooperative_ = false;
};

}  // namespace

// Seeds each device from its config, reading the fields it needs before the config is moved into
// the device.
SimulatedDisplay::SimulatedDisplay(DisplayConfig config) : state_(new State) {
    for (auto& c : config.devices) {
        State::Device d;
        d.current = c.desktop;
        d.localFree = c.localFree;
        d.nonLocalFree = c.nonLocalFree;
        d.busyLeft = c.faults.busyBlits;
        for (const auto& r : c.faults.refusedModes) d.refusalsLeft.push_back(r.times);
        d.config = std::move(c);
        state_->devices.push_back(std::move(d));
    }
}

// Every object handed out points into this state, so all of them must be gone before the display
// is destroyed.
SimulatedDisplay::~SimulatedDisplay() { delete state_; }

// A null guid picks device 0, so at least one device must exist. Otherwise the last device with a
// matching guid wins; devices without a guid never match. An unknown guid fails without a log
// entry.
HRESULT SimulatedDisplay::directDrawCreate(GUID* guid, IDirectDraw** object) {
    std::lock_guard lock(state_->mutex);
    size_t device = 0;
    if (guid != nullptr) {
        device = state_->devices.size();
        for (size_t i = 0; i < state_->devices.size(); ++i)
            if (state_->devices[i].config.hasGuid && state_->devices[i].config.guid == *guid) device = i;
        if (device == state_->devices.size()) return DDERR_INVALIDPARAMS;
    }
    auto& d = state_->devices[device];
    HRESULT h = DD_OK;
    if (d.config.faults.fails("DirectDrawCreate"))
        h = DDERR_NODIRECTDRAWHW;
    else
        *object = new SimDraw(state_, device);
    state_->note("DirectDrawCreate " + d.config.driverName + " " + hex(h));
    return h;
}

// A configured enumeration fault on any device fails the whole call before any callback. Configs
// are copied under the lock and reported without it; a device without a guid is passed as null,
// and a false return stops the loop.
HRESULT SimulatedDisplay::enumerate(LPDDENUMCALLBACKEXA callback, LPVOID context, DWORD) {
    std::vector<SimDevice> devices;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& d : state_->devices)
            if (d.config.faults.fails("enumeration")) return DDERR_GENERIC;
        for (const auto& d : state_->devices) devices.push_back(d.config);
    }
    for (auto& d : devices) {
        GUID guid = d.guid;
        if (!callback(d.hasGuid ? &guid : nullptr, d.description.c_str(), d.driverName.c_str(), context, nullptr)) break;
    }
    return DD_OK;
}

SimMode SimulatedDisplay::currentMode(size_t device) const {
    std::lock_guard lock(state_->mutex);
    return state_->devices.at(device).current;
}

std::vector<std::string> SimulatedDisplay::callLog() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

void SimulatedDisplay::clearCallLog() {
    std::lock_guard lock(state_->mutex);
    state_->log.clear();
}

int64_t SimulatedDisplay::liveObjects() { return g_live.load(); }

// Returns a copy of the primary's buffer together with the current mode, or an empty vector if
// there is no primary.
std::vector<uint8_t> SimulatedDisplay::primaryPixels(size_t device, SimMode* mode) const {
    std::lock_guard lock(state_->mutex);
    const auto& d = state_->devices.at(device);
    if (mode) *mode = d.current;
    if (d.primary == nullptr) return {};
    return d.primary->memory();
}

// Converts to packed 8-bit RGB in row-major order, dropping the pitch padding. For 16 bits, 0xF800
// becomes 255, 0, 0. For 24 and 32 bits the low three bytes of the pixel are read, with blue first
// in memory.
std::vector<uint8_t> toRgb(const std::vector<uint8_t>& pixels, const SimMode& mode) {
    std::vector<uint8_t> rgb;
    if (pixels.empty()) return rgb;
    const size_t bpp = mode.bitCount / 8;
    rgb.reserve(size_t(mode.width) * mode.height * 3);
    for (DWORD y = 0; y < mode.height; ++y)
        for (DWORD x = 0; x < mode.width; ++x) {
            uint32_t v = 0;
            std::memcpy(&v, pixels.data() + size_t(y) * mode.pitch + x * bpp, bpp);
            uint8_t r, g, b;
            if (mode.bitCount == 8) {  // the 3-3-2 system palette
                r = static_cast<uint8_t>(((v >> 5) & 7) * 255 / 7);
                g = static_cast<uint8_t>(((v >> 2) & 7) * 255 / 7);
                b = static_cast<uint8_t>((v & 3) * 255 / 3);
            } else if (mode.bitCount == 16) {
                r = static_cast<uint8_t>(((v >> 11) & 31) * 255 / 31);
                g = static_cast<uint8_t>(((v >> 5) & 63) * 255 / 63);
                b = static_cast<uint8_t>((v & 31) * 255 / 31);
            } else {
                r = static_cast<uint8_t>(v >> 16);
                g = static_cast<uint8_t>(v >> 8);
                b = static_cast<uint8_t>(v);
            }
            rgb.insert(rgb.end(), {r, g, b});
        }
    return rgb;
}

// False when there is no primary or the PNG cannot be written; the stride is width times 3 because
// toRgb packs its rows.
bool SimulatedDisplay::writePrimaryPng(size_t device, const std::string& path) const {
    SimMode mode;
    const std::vector<uint8_t> rgb = toRgb(primaryPixels(device, &mode), mode);
    if (rgb.empty()) return false;
    return stbi_write_png(path.c_str(), static_cast<int>(mode.width), static_cast<int>(mode.height), 3, rgb.data(),
                          static_cast<int>(mode.width * 3)) != 0;
}

}  // namespace vntr::videomemory
