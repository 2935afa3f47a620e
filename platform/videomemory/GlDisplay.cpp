// The GL backend: DirectDraw objects over one EGL context on the adapter's GPU. Video-memory
// surfaces are textures; system-memory surfaces are memory blocks with a pitch, so a copy blit
// from video memory is one glReadPixels into the block.

#define GL_GLEXT_PROTOTYPES 1
#include "vntr/videomemory/GlDisplay.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "ComObjects.h"
#include "gpu/GpuScan.h"
#include "vntr/videomemory/Gdi.h"
#include "vntr/videomemory/SimulatedDisplay.h"

namespace vntr::videomemory {

namespace fs = std::filesystem;

namespace {

struct GlFormat {
    GLenum internal, format, type;
};

// Each layout matches pixelFormatFor's masks in memory: 5-6-5 for 16, B-G-R bytes for 24, and for
// 32 a packed word with red in bits 16-23. 8 bits go through the red channel alone.
GlFormat glFormatFor(DWORD bits) {
    switch (bits) {
        case 8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
        case 16: return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
        case 24: return {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE};
        default: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV};
    }
}

// Rows of system-memory surfaces are padded to 8 bytes, as GL packs them with alignment 8.
LONG systemPitch(DWORD width, DWORD bits) { return static_cast<LONG>((width * (bits / 8) + 7) / 8 * 8); }

// A GUID made from a hash of the driver name, so the same name gives the same GUID on every run
// and two devices with one name share it.
GUID guidOf(const std::string& name) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    GUID g;
    g.Data1 = static_cast<uint32_t>(h);
    g.Data2 = 0x474C;  // "GL"
    g.Data3 = 0x0001;
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(h >> (8 * i));
    return g;
}

// A packed mode: 1024 x 768 x 16 has a pitch of 2048.
SimMode modeOf(DWORD w, DWORD h, DWORD bits) {
    SimMode m;
    m.width = w;
    m.height = h;
    m.bitCount = bits;
    m.format = pixelFormatFor(bits);
    m.pitch = static_cast<LONG>(w * (bits / 8));
    return m;
}

}  // namespace

// Shared through shared_ptr by the display and every object and surface it hands out, so surfaces
// can outlive the display. Once opened is false, makeCurrent fails and surface calls that need GL
// return DDERR_SURFACELOST.
struct GlDisplay::State {
    struct Device {
        GUID guid;
        std::string driverName, description;
        SimMode desktop, current;
        std::vector<SimMode> modes;
    };
    bool opened = false;
    std::string failure;
    std::string memorySource = "setting";
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    bool robust = false;
    bool lost = false;  // a context reset lost every surface until restored
    GLint maxTexture = 0;
    // budget is the bytes video surfaces may take, and used is what live video surfaces hold.
    uint64_t budget = 0, used = 0;
    std::vector<Device> devices;

    // Makes the context current on this thread only when it is not already, with no drawing
    // surface.
    bool makeCurrent() const {
        if (!opened) return false;
        if (eglGetCurrentContext() == context) return true;
        return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
    }
    // A context reset loses every surface.
    void checkReset() {
        // Only a robust context reports resets; lost, once set, is cleared only by Restore.
        if (robust && glGetGraphicsResetStatus() != GL_NO_ERROR) lost = true;
    }
};

namespace {

using State = GlDisplay::State;

using GlPalette = Palette<>;

// Every surface, video ones too, uses the system pitch, so shadow copies match what GL packs and
// unpacks: width 3 at 24 bits is 9 bytes, padded to 16.
class GlSurface : public SurfaceBase<> {
public:
    GlSurface(std::shared_ptr<State> state, DWORD width, DWORD height, const DDPIXELFORMAT& format, DWORD caps)
        : SurfaceBase(width, height, systemPitch(width, format.dwRGBBitCount), format, caps), state_(std::move(state)),
          gl_(glFormatFor(format.dwRGBBitCount)), bpp_(format.dwRGBBitCount / 8) {}

    // Video memory: a texture of the size; false when the GPU has no room for it.
    bool createTexture() {
        // GL reserves storage with no data, and the error check catches a size or format the GPU
        // refuses.
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(gl_.internal), static_cast<GLsizei>(width_),
                     static_cast<GLsizei>(height_), 0, gl_.format, gl_.type, nullptr);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &texture_);
            texture_ = 0;
            return false;
        }
        return true;
    }
    void allocateSystem() { memory_.assign(static_cast<size_t>(pitch_) * height_, 0); }
    bool video() const { return texture_ != 0; }
    // Budget accounting counts packed bytes, without row padding.
    uint64_t bytes() const { return uint64_t(width_) * height_ * bpp_; }

    HRESULT Blt(RECT* destRect, IDirectDrawSurface* source, RECT* sourceRect, DWORD flags, DDBLTFX* fx) override {
        // Only whole-surface blits are supported.
        if (destRect != nullptr || sourceRect != nullptr) return DDERR_UNSUPPORTED;
        if (fx != nullptr && fx->dwSize != DDBLTFX_SIZE) return DDERR_INVALIDPARAMS;
        if (!state_->makeCurrent()) return DDERR_SURFACELOST;
        state_->checkReset();
        if (lost()) return DDERR_SURFACELOST;
        if (flags & DDBLT_COLORFILL) {
            if (fx == nullptr) return DDERR_INVALIDPARAMS;
            // The pattern in the surface's packed format: a float clear colour would round it.
            std::vector<uint8_t> row(static_cast<size_t>(pitch_));
            // The low bpp_ bytes of the fill colour repeat across the row, and padding beyond the
            // width stays zero.
            for (DWORD x = 0; x < width_; ++x) std::memcpy(row.data() + x * bpp_, &fx->dwFillColor, bpp_);
            if (!video()) {
                for (DWORD y = 0; y < height_; ++y) std::memcpy(memory_.data() + size_t(y) * pitch_, row.data(), pitch_);
                return DD_OK;
            }
            // A band of pattern rows, uploaded down the texture: no whole image is built per fill.
            const DWORD bandRows = std::min<DWORD>(height_, 64);
            band_.resize(size_t(pitch_) * bandRows);
            for (DWORD y = 0; y < bandRows; ++y) std::memcpy(band_.data() + size_t(y) * pitch_, row.data(), pitch_);
            if (!state_->makeCurrent()) return DDERR_SURFACELOST;
            glBindTexture(GL_TEXTURE_2D, texture_);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            for (DWORD y = 0; y < height_; y += bandRows)
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(y), static_cast<GLsizei>(width_),
                                static_cast<GLsizei>(std::min(bandRows, height_ - y)), gl_.format, gl_.type, band_.data());
            state_->checkReset();
            if (state_->lost) return DDERR_SURFACELOST;
            return glGetError() == GL_NO_ERROR ? DD_OK : DDERR_GENERIC;
        }
        // A copy needs another GL surface of the same width, height and bytes per pixel; the masks
        // are not compared.
        auto* src = dynamic_cast<GlSurface*>(source);
        if (src == nullptr) return DDERR_INVALIDPARAMS;
        if (src->lost()) return DDERR_SURFACELOST;
        if (src->width_ != width_ || src->height_ != height_ || src->bpp_ != bpp_) return DDERR_UNSUPPORTED;
        // There are four paths by placement. System to system copies the block, video to system
        // reads straight into it, system to video uploads it, and video to video goes through a
        // temporary image.
        if (!video() && !src->video()) {
            memory_ = src->memory_;
            return DD_OK;
        }
        if (!video()) return src->download(memory_.data());
        if (!src->video()) return upload(src->memory_.data());
        std::vector<uint8_t> image(size_t(pitch_) * height_);
        HRESULT h = src->download(image.data());
        return FAILED(h) ? h : upload(image.data());
    }

    // A video surface is read into shadow_ and the context draws there, and ReleaseDC uploads it
    // back. A system surface is drawn in place.
    HRESULT GetDC(HDC* dc) override {
        if (dc == nullptr) return DDERR_INVALIDPARAMS;
        *dc = nullptr;
        if (lost()) return DDERR_SURFACELOST;
        uint8_t* pixels = memory_.data();
        if (video()) {
            shadow_.assign(size_t(pitch_) * height_, 0);
            if (HRESULT h = download(shadow_.data()); FAILED(h)) return h;
            pixels = shadow_.data();
        }
        GdiBitmap bitmap{pixels, width_, height_, pitch_, format_.dwRGBBitCount, format_.dwRBitMask,
                         format_.dwGBitMask, format_.dwBBitMask};
        *dc = CreateBitmapDC(bitmap, this);
        return DD_OK;
    }
    HRESULT ReleaseDC(HDC dc) override {
        // Only a context made by this surface is accepted, and it is deleted before the upload.
        if (dc == nullptr || dc->owner != this) return DDERR_INVALIDPARAMS;
        DeleteBitmapDC(dc);
        if (video() && !shadow_.empty()) {
            HRESULT h = upload(shadow_.data());
            shadow_.clear();
            return h;
        }
        return DD_OK;
    }

    // System surfaces are never lost. A video surface is lost while the shared lost flag is set,
    // which holds for every video surface at once.
    HRESULT IsLost() override {
        if (state_->makeCurrent()) state_->checkReset();
        return lost() ? DDERR_SURFACELOST : DD_OK;
    }
    // Clears the shared lost flag, restoring every video surface together, but only once GL
    // reports no reset.
    HRESULT Restore() override {
        if (!state_->makeCurrent()) return DDERR_SURFACELOST;
        state_->checkReset();
        if (state_->robust && glGetGraphicsResetStatus() != GL_NO_ERROR) return DDERR_SURFACELOST;
        state_->lost = false;
        return DD_OK;
    }

    // Only whole-surface locks are taken. A video surface is downloaded into shadow_ and uploaded
    // at Unlock unless DDLOCK_READONLY was given.
    HRESULT Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE) override {
        if (rect != nullptr || desc == nullptr || desc->dwSize != DDSURFACEDESC_SIZE) return DDERR_INVALIDPARAMS;
        if (lost()) return DDERR_SURFACELOST;
        describe(desc);
        if (video()) {
            shadow_.assign(size_t(pitch_) * height_, 0);
            if (HRESULT h = download(shadow_.data()); FAILED(h)) return h;
            desc->lpSurface = shadow_.data();
            writeBack_ = (flags & DDLOCK_READONLY) == 0;
        } else {
            desc->lpSurface = memory_.data();
        }
        locked_ = true;
        return DD_OK;
    }
    // The pointer argument is ignored.
    HRESULT Unlock(LPVOID) override {
        if (!locked_) return DDERR_NOTLOCKED;
        locked_ = false;
        HRESULT h = DD_OK;
        if (video() && writeBack_) h = upload(shadow_.data());
        if (video()) shadow_.clear();
        return h;
    }

private:
    // The texture's bytes return to the budget when it is deleted.
    ~GlSurface() override {
        if (video() && state_->makeCurrent()) {
            if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
            glDeleteTextures(1, &texture_);
            state_->used -= bytes();
        }
    }

    bool lost() const { return video() && state_->lost; }

    // Uploads the whole texture from rows of pitch_, which the unpack alignment of 8 matches.
    HRESULT upload(const uint8_t* pixels) {
        if (!state_->makeCurrent()) return DDERR_SURFACELOST;
        glBindTexture(GL_TEXTURE_2D, texture_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), gl_.format,
                        gl_.type, pixels);
        state_->checkReset();
        if (state_->lost) return DDERR_SURFACELOST;
        return glGetError() == GL_NO_ERROR ? DD_OK : DDERR_GENERIC;
    }

    // Reads through a framebuffer made on first use and kept until destruction, then unbinds it.
    HRESULT download(uint8_t* pixels) {
        if (!state_->makeCurrent()) return DDERR_SURFACELOST;
        if (framebuffer_ == 0) {
            glGenFramebuffers(1, &framebuffer_);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        }
        glPixelStorei(GL_PACK_ALIGNMENT, 8);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
            glReadBuffer(GL_COLOR_ATTACHMENT0);
            glReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), gl_.format, gl_.type, pixels);
        } else {  // a format the GPU cannot render to is still read whole
            glBindTexture(GL_TEXTURE_2D, texture_);
            glGetTexImage(GL_TEXTURE_2D, 0, gl_.format, gl_.type, pixels);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        state_->checkReset();
        if (state_->lost) return DDERR_SURFACELOST;
        return glGetError() == GL_NO_ERROR ? DD_OK : DDERR_GENERIC;
    }

    std::shared_ptr<State> state_;
    GlFormat gl_;
    DWORD bpp_;
    GLuint texture_ = 0, framebuffer_ = 0;
    std::vector<uint8_t> memory_;  // system memory
    std::vector<uint8_t> shadow_;  // a video surface's pixels while locked or drawn on
    std::vector<uint8_t> band_;    // rows of the last fill colour
    bool locked_ = false, writeBack_ = false;
};

class GlDraw;

// Holds its owner DirectDraw object through Draw7Base and reads the shared budget for memory
// queries.
class GlDraw7 : public Draw7Base<> {
public:
    GlDraw7(std::shared_ptr<State> state, IDirectDraw* owner) : Draw7Base(owner), state_(std::move(state)) {}
    HRESULT GetAvailableVidMem(DDSCAPS* caps, DWORD* total, DWORD* free) override {
        if (caps == nullptr) return DDERR_INVALIDPARAMS;
        // Non-local memory is none of the GPU's.
        const uint64_t amount = (caps->dwCaps & DDSCAPS_NONLOCALVIDMEM) ? 0 : state_->budget - state_->used;
        const DWORD clamped = static_cast<DWORD>(std::min<uint64_t>(amount, 0xFFFFFFFFu));
        if (total) *total = static_cast<DWORD>(std::min<uint64_t>((caps->dwCaps & DDSCAPS_NONLOCALVIDMEM) ? 0 : state_->budget, 0xFFFFFFFFu));
        if (free) *free = clamped;
        return DD_OK;
    }

private:
    std::shared_ptr<State> state_;
};

// Each object serves one device by index into the shared state, so a mode set through one object
// is seen by every object of that device.
class GlDraw : public DrawBase<> {
public:
    GlDraw(std::shared_ptr<State> state, size_t device) : state_(std::move(state)), device_(device) {}

    // Any non-null window is accepted, and the flags are ignored.
    HRESULT SetCooperativeLevel(HWND window, DWORD) override { return window ? DD_OK : DDERR_INVALIDPARAMS; }
    HRESULT GetDisplayMode(DDSURFACEDESC* desc) override {
        if (desc == nullptr || desc->dwSize != DDSURFACEDESC_SIZE) return DDERR_INVALIDPARAMS;
        describeMode(device().current, desc);
        return DD_OK;
    }
    // The real display keeps its mode: the mode only sizes the off-screen primary surface.
    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits) override {
        // The mode must equal a listed one exactly in width, height and bit count.
        for (const SimMode& m : device().modes)
            if (m.width == width && m.height == height && m.bitCount == bits) {
                device().current = m;
                return DD_OK;
            }
        return DDERR_INVALIDMODE;
    }
    HRESULT RestoreDisplayMode() override {
        device().current = device().desktop;
        return DD_OK;
    }
    HRESULT EnumDisplayModes(DWORD, DDSURFACEDESC*, LPVOID context, LPDDENUMMODESCALLBACK callback) override {
        if (callback == nullptr) return DDERR_INVALIDPARAMS;
        for (const SimMode& m : device().modes) {
            DDSURFACEDESC desc;
            describeMode(m, &desc);
            // Enumeration stops when the callback returns DDENUMRET_CANCEL; the filter arguments
            // are ignored.
            if (callback(&desc, context) == DDENUMRET_CANCEL) break;
        }
        return DD_OK;
    }
    HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown*) override {
        if (desc == nullptr || surface == nullptr || desc->dwSize != DDSURFACEDESC_SIZE) return DDERR_INVALIDPARAMS;
        *surface = nullptr;
        const DWORD caps = desc->ddsCaps.dwCaps;
        DWORD w = desc->dwWidth, h = desc->dwHeight;
        DDPIXELFORMAT format = desc->ddpfPixelFormat;
        DWORD surfaceCaps = caps;
        // A primary surface takes the current mode's size and format and is always local video
        // memory. Other surfaces without DDSD_PIXELFORMAT take the current mode's format.
        if (caps & DDSCAPS_PRIMARYSURFACE) {
            const SimMode& m = device().current;
            w = m.width;
            h = m.height;
            format = m.format;
            surfaceCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
        } else if (!(desc->dwFlags & DDSD_PIXELFORMAT)) {
            format = device().current.format;
        }
        const DWORD bits = format.dwRGBBitCount;
        // Width and height are read from the description whatever its flags say.
        if (w == 0 || h == 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return DDERR_INVALIDPARAMS;
        if (!state_->makeCurrent()) return DDERR_SURFACELOST;
        auto* s = new GlSurface(state_, w, h, format, surfaceCaps);
        // A system surface is a zeroed block and is not charged to the budget.
        if (surfaceCaps & DDSCAPS_SYSTEMMEMORY) {
            s->allocateSystem();
        } else {
            // A video surface is refused as out of memory when it asks for non-local memory,
            // exceeds the texture limit, would pass the budget, or GL refuses the texture. Release
            // deletes it, since it holds its one reference.
            if ((surfaceCaps & DDSCAPS_NONLOCALVIDMEM) || w > DWORD(state_->maxTexture) || h > DWORD(state_->maxTexture) ||
                s->bytes() > state_->budget - state_->used || !s->createTexture()) {
                s->Release();
                return DDERR_OUTOFVIDEOMEMORY;
            }
            state_->used += s->bytes();
        }
        *surface = s;
        return DD_OK;
    }
    HRESULT CreatePalette(DWORD, PALETTEENTRY* entries, IDirectDrawPalette** palette, IUnknown*) override {
        // The entries are only checked for null.
        if (entries == nullptr || palette == nullptr) return DDERR_INVALIDPARAMS;
        *palette = new GlPalette;
        return DD_OK;
    }
    HRESULT GetCaps(DDCAPS* driverCaps, DDCAPS* emulationCaps) override {
        if (driverCaps == nullptr || driverCaps->dwSize != DDCAPS_SIZE) return DDERR_INVALIDPARAMS;
        // Only dwCaps2 and the memory figures are set; the rest of the caller's structure is left
        // as it was.
        driverCaps->dwCaps2 = DDCAPS2_WIDESURFACES;  // textures are not bound to the mode's width
        driverCaps->dwVidMemTotal = static_cast<DWORD>(std::min<uint64_t>(state_->budget, 0xFFFFFFFFu));
        driverCaps->dwVidMemFree = static_cast<DWORD>(std::min<uint64_t>(state_->budget - state_->used, 0xFFFFFFFFu));
        if (emulationCaps != nullptr && emulationCaps->dwSize == DDCAPS_SIZE) emulationCaps->dwCaps2 = 0;
        return DD_OK;
    }

private:
    ~GlDraw() override = default;
    // Each request makes a new view, which holds a reference on this object until it is released.
    IDirectDraw7* makeDraw7() override { return new GlDraw7(state_, this); }
    State::Device& device() { return state_->devices[device_]; }
    std::shared_ptr<State> state_;
    size_t device_;
};

// The EGL device whose render node is the adapter's; the software renderer only when allowed
// (tests), then on the surfaceless platform.
EGLDisplay openDisplay(const GlAdapter& adapter, std::string* why) {
    // eglGetPlatformDisplayEXT is looked up at run time, and without it no display can be opened.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        *why = "EGL offers no platform displays";
        return EGL_NO_DISPLAY;
    }
    EGLDisplay display = EGL_NO_DISPLAY;
    // A render node must match one of the EGL devices. Failing that, only an adapter that allows
    // the software renderer goes on, to the surfaceless platform, which is also used when there is
    // no render node.
    if (!adapter.renderNode.empty()) {
        for (const vntr::gpu::EglGpu& g : vntr::gpu::eglGpus())
            if (g.renderNode == adapter.renderNode) {
                display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, g.device, nullptr);
                break;
            }
        if (display == EGL_NO_DISPLAY && !adapter.allowSoftwareRenderer) {
            *why = "no GPU answers on " + adapter.renderNode;
            return EGL_NO_DISPLAY;
        }
    }
    if (display == EGL_NO_DISPLAY) {
        if (!adapter.allowSoftwareRenderer) {
            *why = "the display adapter has no DRM render node";
            return EGL_NO_DISPLAY;
        }
        display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        *why = "EGL cannot open the GPU";
        return EGL_NO_DISPLAY;
    }
    return display;
}

}  // namespace

GlDisplay::GlDisplay(const GlAdapter& adapter) : state_(std::make_shared<State>()) {
    State& s = *state_;
    // Any failure leaves opened false with the reason in failure, so directDrawCreate and
    // enumerate answer DDERR_NODIRECTDRAWHW.
    s.display = openDisplay(adapter, &s.failure);
    if (s.display == EGL_NO_DISPLAY) return;
    if (!eglBindAPI(EGL_OPENGL_API)) {
        s.failure = "EGL offers no OpenGL";
        return;
    }
    // A context that tells of a GPU reset, else a plain one.
    const EGLint robustAttributes[] = {EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY, EGL_LOSE_CONTEXT_ON_RESET,
                                       EGL_NONE};
    s.context = eglCreateContext(s.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, robustAttributes);
    // robust records whether the reset-notifying context was made; only then does checkReset ask
    // GL about resets.
    s.robust = s.context != EGL_NO_CONTEXT;
    if (!s.robust) s.context = eglCreateContext(s.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (s.context == EGL_NO_CONTEXT) {
        s.failure = "EGL cannot make a GL context on the GPU";
        return;
    }
    // opened is set before makeCurrent, because makeCurrent refuses while it is false.
    s.opened = true;
    if (!s.makeCurrent()) {
        s.opened = false;
        s.failure = "the GL context cannot be made current";
        return;
    }
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &s.maxTexture);
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string description = renderer ? renderer : "GPU";

    // Free local memory from the driver where it tells (kilobytes), else the setting.
    const std::string extensions = [] {
        std::string all;
        GLint n = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &n);
        // Each name is followed by a blank, so searching for a name plus a blank matches whole
        // names only.
        for (GLint i = 0; i < n; ++i) all += std::string(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)))) + " ";
        return all;
    }();
    uint64_t freeBytes = adapter.fallbackFreeMemory;
    GLint kb[4] = {0, 0, 0, 0};
    if (extensions.find("GL_NVX_gpu_memory_info ") != std::string::npos) {
        glGetIntegerv(0x9049 /* GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX */, kb);
    } else if (extensions.find("GL_ATI_meminfo ") != std::string::npos) {
        glGetIntegerv(0x87FC /* TEXTURE_FREE_MEMORY_ATI */, kb);
    }
    // Clears any error an unsupported query left, so it cannot fail a later surface call's
    // glGetError check.
    glGetError();
    if (kb[0] > 0) {
        freeBytes = uint64_t(kb[0]) * 1024;
        s.memorySource = "driver";
    }
    // E.g. 2,097,152 KB free (2 GiB) with a 256 MiB reserve leaves a budget of 1.75 GiB. A reserve
    // at or above the free memory leaves 0, so no video surface fits.
    s.budget = freeBytes > adapter.desktopReserve ? freeBytes - adapter.desktopReserve : 0;

    // One device per connected output; modes from the output, else one 640 x 480 x 32 mode.
    const std::string card = fs::path(adapter.cardNode).filename().string();
    for (const vntr::gpu::Output& output : vntr::gpu::connectedOutputs(adapter.drmClassFolder, card)) {
        State::Device d;
        d.driverName = output.name;
        d.description = description;
        // Each output size gives a 16-bit and a 32-bit mode, and the desktop is the first size at
        // 32 bits.
        for (const auto& [w, h] : output.sizes)
            for (DWORD bits : {16u, 32u}) d.modes.push_back(modeOf(w, h, bits));
        if (d.modes.empty()) d.modes.push_back(modeOf(640, 480, 32));
        d.desktop = output.sizes.empty() ? modeOf(640, 480, 32) : modeOf(output.sizes.front().first, output.sizes.front().second, 32);
        s.devices.push_back(std::move(d));
    }
    // Without a connected output, one device stands for the card, named after its node's file
    // name.
    if (s.devices.empty()) {
        State::Device d;
        d.driverName = card.empty() ? "default" : card;
        d.description = description;
        d.desktop = modeOf(640, 480, 32);
        d.modes.push_back(d.desktop);
        s.devices.push_back(std::move(d));
    }
    // GUIDs follow the driver names, and each device starts in its desktop mode.
    for (auto& d : s.devices) {
        d.guid = guidOf(d.driverName);
        d.current = d.desktop;
    }
}

GlDisplay::~GlDisplay() {
    State& s = *state_;
    // The context is released from this thread if current, then destroyed; opened set to false
    // then makes every surface's makeCurrent fail.
    if (s.context != EGL_NO_CONTEXT) {
        if (eglGetCurrentContext() == s.context) eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(s.display, s.context);
    }
    s.opened = false;
}

bool GlDisplay::opened() const { return state_->opened; }
const std::string& GlDisplay::failure() const { return state_->failure; }
const std::string& GlDisplay::memorySource() const { return state_->memorySource; }

HRESULT GlDisplay::directDrawCreate(GUID* guid, IDirectDraw** object) {
    if (object == nullptr) return DDERR_INVALIDPARAMS;
    *object = nullptr;
    if (!state_->opened) return DDERR_NODIRECTDRAWHW;
    // A null GUID picks the first device; otherwise the first device with that GUID is used, so
    // same-named outputs all open the first.
    for (size_t i = 0; i < state_->devices.size(); ++i)
        if (guid == nullptr || state_->devices[i].guid == *guid) {
            *object = new GlDraw(state_, i);
            return DD_OK;
        }
    return DDERR_INVALIDPARAMS;
}

HRESULT GlDisplay::enumerate(LPDDENUMCALLBACKEXA callback, LPVOID context, DWORD) {
    if (callback == nullptr) return DDERR_INVALIDPARAMS;
    if (!state_->opened) return DDERR_NODIRECTDRAWHW;
    // Stops when the callback returns false; each device is reported with its GL renderer
    // description.
    for (auto& d : state_->devices)
        if (!callback(&d.guid, d.description.c_str(), d.driverName.c_str(), context, nullptr)) break;
    return DD_OK;
}

}  // namespace vntr::videomemory
