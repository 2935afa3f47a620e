#pragma once
// What the backends' DirectDraw objects share: the reference count (an object starts with one
// reference and deletes itself when the last goes), the palette, the parts of a surface both
// answer alike, and the IDirectDraw7 view of a DirectDraw object. A tally sees every object made
// and gone (the simulated display counts its live objects so tests can see that a run leaves none
// behind).

#include <atomic>
#include <cstdint>

#include "vntr/videomemory/DirectDraw.h"
#include "vntr/videomemory/SimulatedDisplay.h"

namespace vntr::videomemory {

struct NoTally {
    static void made() {}
    static void gone() {}
};

template <class Interface, class Tally = NoTally>
class Counted : public Interface {
public:
    Counted() { Tally::made(); }
    uint32_t AddRef() override { return ++refs_; }
    int32_t Release() override {
        int32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    ~Counted() override { Tally::gone(); }

private:
    std::atomic<int32_t> refs_{1};
};

// The backends keep no palette entries: a palette only has to be there.
template <class Tally = NoTally>
class Palette : public Counted<IDirectDrawPalette, Tally> {
public:
    HRESULT QueryInterface(const GUID&, void** object) override {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
};

// A surface's size, format and caps, its own interface, its description and its palette.
template <class Tally = NoTally>
class SurfaceBase : public Counted<IDirectDrawSurface, Tally> {
public:
    SurfaceBase(DWORD width, DWORD height, LONG pitch, const DDPIXELFORMAT& format, DWORD caps)
        : width_(width), height_(height), pitch_(pitch), format_(format), caps_(caps) {}

    HRESULT QueryInterface(const GUID& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IDirectDrawSurface) {
            this->AddRef();
            *object = static_cast<IDirectDrawSurface*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) override {
        if (desc == nullptr || desc->dwSize != DDSURFACEDESC_SIZE) return DDERR_INVALIDPARAMS;
        describe(desc);
        return DD_OK;
    }
    HRESULT GetCaps(DDSCAPS* caps) override {
        if (caps == nullptr) return DDERR_INVALIDPARAMS;
        caps->dwCaps = caps_;
        return DD_OK;
    }
    HRESULT SetPalette(IDirectDrawPalette* palette) override {
        if (format_.dwRGBBitCount != 8) return DDERR_NOPALETTEHW;
        if (palette) palette->AddRef();
        if (palette_) palette_->Release();
        palette_ = palette;
        return DD_OK;
    }

protected:
    ~SurfaceBase() override {
        if (palette_) palette_->Release();
    }
    void describe(DDSURFACEDESC* desc) const {
        *desc = DDSURFACEDESC{};
        desc->dwSize = DDSURFACEDESC_SIZE;
        desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
        desc->dwWidth = width_;
        desc->dwHeight = height_;
        desc->lPitch = pitch_;
        desc->ddpfPixelFormat = format_;
        desc->ddsCaps.dwCaps = caps_;
    }

    const DWORD width_, height_;
    const LONG pitch_;
    const DDPIXELFORMAT format_;
    const DWORD caps_;

private:
    IDirectDrawPalette* palette_ = nullptr;
};

// The IDirectDraw7 view of a DirectDraw object: it holds the object and answers its interfaces.
template <class Tally = NoTally>
class Draw7Base : public Counted<IDirectDraw7, Tally> {
public:
    explicit Draw7Base(IDirectDraw* owner) : owner_(owner) { owner_->AddRef(); }
    HRESULT QueryInterface(const GUID& iid, void** object) override { return owner_->QueryInterface(iid, object); }

protected:
    ~Draw7Base() override { owner_->Release(); }

private:
    IDirectDraw* owner_;
};

// A DirectDraw object answering its own interface and, through the backend's view, IDirectDraw7.
template <class Tally = NoTally>
class DrawBase : public Counted<IDirectDraw, Tally> {
public:
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (iid == IID_IDirectDraw) {
            this->AddRef();
            *object = static_cast<IDirectDraw*>(this);
            return S_OK;
        }
        if (iid == IID_IDirectDraw7) {
            IDirectDraw7* view = makeDraw7();
            if (view == nullptr) return E_NOINTERFACE;
            *object = view;
            return S_OK;
        }
        return E_NOINTERFACE;
    }

protected:
    // A new IDirectDraw7 view of this object; null when the backend refuses one.
    virtual IDirectDraw7* makeDraw7() = 0;
};

// A display mode as a surface description.
inline void describeMode(const SimMode& m, DDSURFACEDESC* desc, DWORD moreFlags = 0) {
    *desc = DDSURFACEDESC{};
    desc->dwSize = DDSURFACEDESC_SIZE;
    desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | moreFlags;
    desc->dwWidth = m.width;
    desc->dwHeight = m.height;
    desc->lPitch = m.pitch;
    desc->ddpfPixelFormat = m.format;
}

}  // namespace vntr::videomemory
