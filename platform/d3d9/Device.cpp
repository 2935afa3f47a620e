// Runs a Direct3D 9 device on an OpenGL compatibility context that EGL makes current with no
// window surface, so every draw lands in an offscreen framebuffer sized from the present
// parameters; GL_GLEXT_PROTOTYPES comes before the headers so glext.h declares the extension
// functions called here. Device methods record calls and keep Direct3D state (transforms, render
// states, lights, material, texture, FVF) in members, setting dirty flags that applyState reads
// before each glDrawElements to push only changed state into GL. Present counts frames, applies
// the configured loss fault and can dump frames as PNG through readBack, which resolves
// multisampled content into a second framebuffer. Surface gives a GDI device context over a CPU
// copy of the back buffer, and Query answers from the configured faults. A thread-local pointer
// remembers the context last made current so makeCurrent can skip EGL.
#define GL_GLEXT_PROTOTYPES 1
#include "Device.h"

#include "vntr/videomemory/Gdi.h"

#include <EGL/eglext.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>
#include <type_traits>
#include <filesystem>

#include "base/FolderFile.h"

namespace d3d9layer {

namespace {

constexpr D3DMATRIX IDENTITY{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Plain row-by-column product; with row vectors multiply(a, b) applies a first and then b, so
// multiply(world[0], view) means world, then view.
D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Direct3D's clip depth runs from 0 to 1, OpenGL's from -1 to 1: z' = 2z - w, applied after the
// projection (row vectors).
constexpr D3DMATRIX DEPTH_TO_GL{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 2, 0}, {0, 0, -1, 1}}};

// D3DCOLOR packs alpha in the top byte, then red, green, blue; each becomes a float from 0 to 1.
// Example: 0x80FF0000 gives red 1, green 0, blue 0, alpha 128 / 255.
void colourOf(D3DCOLOR c, float out[4]) {
    out[0] = ((c >> 16) & 0xFF) / 255.0f;
    out[1] = ((c >> 8) & 0xFF) / 255.0f;
    out[2] = (c & 0xFF) / 255.0f;
    out[3] = ((c >> 24) & 0xFF) / 255.0f;
}

// Only three factors are mapped; every other value, D3DBLEND_ONE among them, becomes GL_ONE.
GLenum blendFactor(DWORD b) {
    switch (b) {
        case D3DBLEND_ZERO: return GL_ZERO;
        case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        default: return GL_ONE;
    }
}

// Also the list of supported render states: nullptr makes SetRenderState and GetRenderState refuse
// the state.
const char* stateName(DWORD s) {
    switch (s) {
        case D3DRS_ZENABLE: return "ZENABLE";
        case D3DRS_FILLMODE: return "FILLMODE";
        case D3DRS_SHADEMODE: return "SHADEMODE";
        case D3DRS_ZWRITEENABLE: return "ZWRITEENABLE";
        case D3DRS_SRCBLEND: return "SRCBLEND";
        case D3DRS_DESTBLEND: return "DESTBLEND";
        case D3DRS_CULLMODE: return "CULLMODE";
        case D3DRS_DITHERENABLE: return "DITHERENABLE";
        case D3DRS_ALPHABLENDENABLE: return "ALPHABLENDENABLE";
        case D3DRS_SPECULARENABLE: return "SPECULARENABLE";
        case D3DRS_STENCILENABLE: return "STENCILENABLE";
        case D3DRS_LIGHTING: return "LIGHTING";
        case D3DRS_AMBIENT: return "AMBIENT";
        case D3DRS_NORMALIZENORMALS: return "NORMALIZENORMALS";
        case D3DRS_VERTEXBLEND: return "VERTEXBLEND";
        case D3DRS_MULTISAMPLEANTIALIAS: return "MULTISAMPLEANTIALIAS";
        case D3DRS_ANTIALIASEDLINEENABLE: return "ANTIALIASEDLINEENABLE";
        default: return nullptr;
    }
}

// A back buffer handle that holds a reference on its device for its whole life and hands out at
// most one device context at a time.
class Surface final : public Counted<IDirect3DSurface9> {
public:
    explicit Surface(IDirect3DDevice9* d, UINT w, UINT h) : Counted("IDirect3DSurface9"), device(d), w(w), h(h) {
        device->AddRef();
    }
    HRESULT GetDesc(UINT* width, UINT* height, D3DFORMAT* format) override {
        if (width) *width = w;
        if (height) *height = h;
        // The format reported is X8R8G8B8 whatever the back buffer's format.
        if (format) *format = D3DFMT_X8R8G8B8;
        return D3D_OK;
    }
    // The small GDI draws on a CPU copy of the back buffer (rows from the top, R, G, B, A bytes),
    // which ReleaseDC draws back over the back buffer.
    HRESULT GetDC(HDC* dc) override {
        // Only this file's Device has readBack and writeBack; any other IDirect3DDevice9 gives
        // INVALIDCALL.
        auto* d = dynamic_cast<Device*>(device);
        // A second GetDC before ReleaseDC is refused.
        if (dc == nullptr || d == nullptr || this->dc != nullptr) return D3DERR_INVALIDCALL;
        if (!d->readBack(copy)) return D3DERR_DRIVERINTERNALERROR;
        vntr::videomemory::GdiBitmap bitmap;
        bitmap.pixels = copy.rgba.data();
        bitmap.width = copy.width;
        bitmap.height = copy.height;
        // Rows are tightly packed, four bytes a pixel.
        bitmap.pitch = static_cast<vntr::videomemory::LONG>(copy.width * 4);
        bitmap.bitCount = 32;
        bitmap.redMask = 0x000000FF;
        bitmap.greenMask = 0x0000FF00;
        bitmap.blueMask = 0x00FF0000;
        this->dc = vntr::videomemory::CreateBitmapDC(bitmap, this);
        if (this->dc == nullptr) return E_OUTOFMEMORY;
        record("GetDC()");
        *dc = this->dc;
        return D3D_OK;
    }
    HRESULT ReleaseDC(HDC dc) override {
        // Only the context this surface handed out may be released.
        if (dc == nullptr || dc != this->dc) return D3DERR_INVALIDCALL;
        vntr::videomemory::DeleteBitmapDC(this->dc);
        this->dc = nullptr;
        record("ReleaseDC()");
        // The GDI writes colour only: the back buffer stays opaque.
        for (std::size_t i = 3; i < copy.rgba.size(); i += 4) copy.rgba[i] = 0xFF;
        auto* d = dynamic_cast<Device*>(device);
        // writeBack fails when the back buffer's size no longer matches the copy, as after a Reset
        // between GetDC and ReleaseDC.
        return d != nullptr && d->writeBack(copy) ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
    }

private:
    // An outstanding device context is deleted and the device reference taken in the constructor
    // is dropped.
    ~Surface() override {
        if (dc != nullptr) vntr::videomemory::DeleteBitmapDC(dc);
        device->Release();
    }
    IDirect3DDevice9* device;
    UINT w, h;
    Image copy;
    HDC dc = nullptr;
};

class Query final : public Counted<IDirect3DQuery9> {
public:
    // The faults are copied, so the query keeps the settings it was created with.
    Query(D3DQUERYTYPE t, const Faults& f) : Counted("IDirect3DQuery9"), type(t), faults(f) {}
    // Only D3DISSUE_END counts; each one restarts the not-ready count.
    HRESULT Issue(DWORD flags) override {
        if (flags & D3DISSUE_END) {
            ended = true;
            pollsLeft = faults.timingsNotReadyPolls;
        }
        return D3D_OK;
    }
    // Before any end, INVALIDCALL; then S_FALSE once per pending poll, then S_OK. Example:
    // timingsNotReadyPolls 2 gives two S_FALSE answers, then data.
    HRESULT GetData(void* data, DWORD size, DWORD) override {
        if (!ended) return D3DERR_INVALIDCALL;
        if (pollsLeft > 0) {
            --pollsLeft;
            return S_FALSE;
        }
        if (type == D3DQUERYTYPE_PIPELINETIMINGS) {
            if (data == nullptr || size < sizeof(D3DDEVINFO_D3D9PIPELINETIMINGS)) return D3DERR_INVALIDCALL;
            // Timing queries return the configured numbers, checked against the Direct3D
            // structure's size.
            std::memcpy(data, &faults.timings, sizeof faults.timings);
        } else {
            // An event query waits with glFinish for all submitted GL work; it writes BOOL 1 only
            // when given room for it, otherwise it reports just the status.
            glFinish();
            if (data != nullptr && size >= sizeof(BOOL)) *static_cast<BOOL*>(data) = 1;
        }
        return S_OK;
    }

private:
    D3DQUERYTYPE type;
    Faults faults;
    bool ended = false;
    int pollsLeft = 0;
};

}  // namespace

namespace {
// The context this thread made current through the layer; asking EGL at every call costs more than
// a draw.
thread_local const GlContext* currentContext = nullptr;
}  // namespace

// Clears this thread's cache so the next makeCurrent goes to EGL again, for when the current
// context may have changed outside makeCurrent.
void forgetCurrentContext() { currentContext = nullptr; }

// The context is unbound before it is destroyed, and this thread's cache is cleared.
GlContext::~GlContext() {
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    currentContext = nullptr;
}

// No surfaces are bound: the context renders only into framebuffer objects.
bool GlContext::makeCurrent() const {
    if (currentContext == this) return true;
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE) return false;
    currentContext = this;
    return true;
}

// Order: display, GL API, context, make current, then the Device, its framebuffers and default
// state. Failures before the Device exists return NOTAVAILABLE, and the GlContext's destructor
// frees a context already made; parameters arrive by value, so filling in the focus window leaves
// the caller's copy alone.
HRESULT Device::create(IDirect3D9* owner, std::shared_ptr<const Configuration> config, UINT adapter,
                       D3DPRESENT_PARAMETERS parameters, HWND focus, DWORD, IDirect3DDevice9** out) {
    std::string error;
    EGLDisplay display = displayFor(config->adapters[adapter].eglDevice, &error);
    if (display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) {
        log(2, "No GL display for the device: " + error);
        return D3DERR_NOTAVAILABLE;
    }
    // A compatibility profile is needed for the fixed-function calls used below (matrix stacks,
    // lights, client arrays); EGL_NO_CONFIG_KHR asks for a context with no config, used without a
    // surface.
    EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        log(2, "No compatibility-profile GL context for the device");
        return D3DERR_NOTAVAILABLE;
    }
    auto gl = std::make_shared<GlContext>(display, context);
    if (!gl->makeCurrent()) {
        log(2, "The device's GL context cannot be used without a surface");
        return D3DERR_NOTAVAILABLE;
    }
    Device* device = new Device(owner, std::move(config), std::move(gl));
    parameters.hDeviceWindow = parameters.hDeviceWindow ? parameters.hDeviceWindow : focus;
    // Releasing the half-made device frees its GL objects and its owner reference.
    if (!device->buildTargets(parameters, &error)) {
        log(2, "The device's framebuffer cannot be made: " + error);
        device->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    device->defaultState();
    *out = device;
    return D3D_OK;
}

// The owner reference taken here is dropped in the destructor.
Device::Device(IDirect3D9* o, std::shared_ptr<const Configuration> c, std::shared_ptr<GlContext> gl)
    : Counted("IDirect3DDevice9"), owner(o), config(std::move(c)), context(std::move(gl)) {
    owner->AddRef();
}

// GL objects are deleted only when the context can still be made current.
Device::~Device() {
    if (texture0 != nullptr) texture0->Release();
    if (makeCurrent()) dropTargets();
    owner->Release();
}

bool Device::makeCurrent() { return context->makeCurrent(); }

// Drops any existing targets first, so Reset reuses it. Without multisampling samples is 0; with
// any multisample type it is 4, capped by GL_MAX_SAMPLES. Example: type 8 with a maximum of 16
// gives 4.
bool Device::buildTargets(const D3DPRESENT_PARAMETERS& p, std::string* error) {
    makeCurrent();
    dropTargets();
    present = p;
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    samples = p.MultiSampleType == D3DMULTISAMPLE_NONE ? 0 : std::min<GLint>(4, maxSamples);
    GLsizei w = static_cast<GLsizei>(p.BackBufferWidth), h = static_cast<GLsizei>(p.BackBufferHeight);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    // Without an automatic depth-stencil its name stays 0, which glDeleteRenderbuffers ignores.
    if (p.EnableAutoDepthStencil) {
        glGenRenderbuffers(1, &depthStencil);
        glBindRenderbuffer(GL_RENDERBUFFER, depthStencil);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
    }
    // Objects already made stay until the next dropTargets, from a later build or the destructor.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        if (error) *error = "incomplete framebuffer of " + std::to_string(w) + "x" + std::to_string(h);
        return false;
    }
    // Multisampled frames are resolved into a plain one to be read.
    glGenFramebuffers(1, &resolveFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFramebuffer);
    glGenRenderbuffers(1, &resolveColour);
    glBindRenderbuffer(GL_RENDERBUFFER, resolveColour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColour);
    bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The render framebuffer is left bound with a full-size viewport for the draws that follow.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, w, h);
    if (!ok && error) *error = "incomplete resolve framebuffer";
    return ok;
}

// GL ignores zero names, and the names are set back to 0, so calling this twice does no harm.
void Device::dropTargets() {
    GLuint fbs[] = {framebuffer, resolveFramebuffer};
    GLuint rbs[] = {colour, depthStencil, resolveColour};
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(2, fbs);
    glDeleteRenderbuffers(3, rbs);
    framebuffer = colour = depthStencil = resolveFramebuffer = resolveColour = 0;
}

// dirty.all makes the next draw push all state again; ZENABLE defaults on only when a
// depth-stencil buffer was made.
void Device::defaultState() {
    dirty.all = true;
    for (auto& w : world) w = IDENTITY;
    view = projection = IDENTITY;
    // These are exactly the states stateName names; renderState gives 0 for any other.
    renderStates = {{D3DRS_ZENABLE, present.EnableAutoDepthStencil ? 1u : 0u},
                    {D3DRS_FILLMODE, D3DFILL_SOLID},
                    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
                    {D3DRS_ZWRITEENABLE, 1},
                    {D3DRS_SRCBLEND, D3DBLEND_ONE},
                    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
                    {D3DRS_CULLMODE, D3DCULL_CCW},
                    {D3DRS_DITHERENABLE, 0},
                    {D3DRS_ALPHABLENDENABLE, 0},
                    {D3DRS_SPECULARENABLE, 0},
                    {D3DRS_STENCILENABLE, 0},
                    {D3DRS_LIGHTING, 1},
                    {D3DRS_AMBIENT, 0},
                    {D3DRS_NORMALIZENORMALS, 0},
                    {D3DRS_VERTEXBLEND, 0},
                    {D3DRS_MULTISAMPLEANTIALIAS, 1},
                    {D3DRS_ANTIALIASEDLINEENABLE, 0}};
    magFilter = minFilter = D3DTEXF_POINT;
    for (auto& l : lights) l = D3DLIGHT9{};
    for (auto& on : lightOn) on = false;
    material = D3DMATERIAL9{};
    material.Diffuse = material.Ambient = {1, 1, 1, 1};
    if (texture0 != nullptr) texture0->Release();
    texture0 = nullptr;
    fvf = 0;
    inScene = false;
}

DWORD Device::renderState(D3DRENDERSTATETYPE s) const {
    auto it = renderStates.find(s);
    return it == renderStates.end() ? 0 : it->second;
}

HRESULT Device::GetDirect3D(IDirect3D9** direct3D) {
    if (direct3D == nullptr) return D3DERR_INVALIDCALL;
    owner->AddRef();
    *direct3D = owner;
    return D3D_OK;
}

// Lost answers DEVICELOST for lostPolls calls, then stays not-reset until Reset. Example:
// lostPolls 2 gives two DEVICELOST answers, then DEVICENOTRESET, or DRIVERINTERNALERROR when that
// fault is set.
HRESULT Device::TestCooperativeLevel() {
    switch (cooperation) {
        case Cooperation::Ready: return D3D_OK;
        case Cooperation::Lost:
            if (lostPollsLeft > 0) {
                --lostPollsLeft;
                return D3DERR_DEVICELOST;
            }
            cooperation = Cooperation::NotReset;
            [[fallthrough]];
        case Cooperation::NotReset:
            return faults().driverInternalError ? D3DERR_DRIVERINTERNALERROR : D3DERR_DEVICENOTRESET;
    }
    // Reached only for a value outside the enumeration.
    return D3D_OK;
}

// Recorded before any check, so refused resets appear in the log too. A lost device is refused
// until TestCooperativeLevel has moved it to not-reset; a zero width or height keeps the previous
// size, and every state goes back to its defaults.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* parameters) {
    record("Reset");
    if (parameters == nullptr) return D3DERR_INVALIDCALL;
    if (faults().resetFails) return D3DERR_INVALIDCALL;
    if (cooperation == Cooperation::Lost) return D3DERR_DEVICELOST;
    D3DPRESENT_PARAMETERS p = *parameters;
    if (p.BackBufferWidth == 0) p.BackBufferWidth = present.BackBufferWidth;
    if (p.BackBufferHeight == 0) p.BackBufferHeight = present.BackBufferHeight;
    std::string error;
    if (!buildTargets(p, &error)) {
        log(2, "The device's framebuffer cannot be made again: " + error);
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    defaultState();
    cooperation = Cooperation::Ready;
    return D3D_OK;
}

// Presents are counted only while the device is ready; the present that triggers the loss fault is
// counted and lost. Example: lostAfterPresents 0 loses the first Present.
HRESULT Device::Present(const RECT*, const RECT*, HWND, const void*) {
    if (cooperation != Cooperation::Ready) return D3DERR_DEVICELOST;
    ++presents;
    record("Present");
    if (faults().lostAfterPresents >= 0 && presents == static_cast<UINT>(faults().lostAfterPresents) + 1) {
        cooperation = Cooperation::Lost;
        lostPollsLeft = faults().lostPolls;
        return D3DERR_DEVICELOST;
    }
    const Configuration& c = configuration();
    // Dump when a folder is set and either every frame is wanted or this present's number is
    // listed; the first present writes frame-000001.png.
    bool dump = !c.dumpFolder.empty() &&
                (c.dumpEveryFrame || std::find(c.dumpFrames.begin(), c.dumpFrames.end(), presents) != c.dumpFrames.end());
    if (dump) {
        Image image;
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06u.png", presents);
        // The dump folder may be one a user can write: each frame is written whole under a private
        // name and renamed, relative to the folder, never through a link planted there.
        std::error_code ec;
        // A failure to make the folder is not reported here; openFolder reports the folder's state
        // below.
        std::filesystem::create_directories(c.dumpFolder, ec);
        std::string file = (std::filesystem::path(c.dumpFolder) / name).string();
        std::string bytes, reason = "it cannot be read back or encoded";
        vntr::base::Descriptor folder;
        // The chain stops at the first failure; reason starts with the message for readBack and
        // encoding, and the folder calls are given it for their own failures.
        bool written = readBack(image) && encodePng(image, bytes) &&
                       (folder = vntr::base::openFolder(c.dumpFolder, reason)) &&
                       vntr::base::writeFolderFileWhole(folder.get(), name, bytes, 0644, reason);
        if (!written) log(2, "The frame cannot be written to " + file + " (" + reason + ")");
    } else {
        // Without a dump the work is only flushed; a dump's readBack already waits for it.
        makeCurrent();
        glFlush();
    }
    return D3D_OK;
}

// Each call makes a new Surface; only swap chain 0 and back buffer 0 exist.
HRESULT Device::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) {
    if (surface == nullptr || swapChain != 0 || index != 0) return D3DERR_INVALIDCALL;
    *surface = new Surface(this, present.BackBufferWidth, present.BackBufferHeight);
    return D3D_OK;
}

// The mode reported comes from the present parameters, not the adapter's current mode.
HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
    if (mode == nullptr || swapChain != 0) return D3DERR_INVALIDCALL;
    *mode = {present.BackBufferWidth, present.BackBufferHeight, present.FullScreen_RefreshRateInHz,
             present.BackBufferFormat};
    return D3D_OK;
}

// The scene flag only guards against nesting; the draw paths do not check it.
HRESULT Device::BeginScene() {
    if (inScene) return D3DERR_INVALIDCALL;
    inScene = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!inScene) return D3DERR_INVALIDCALL;
    inScene = false;
    return D3D_OK;
}

// The call is recorded even when refused; clearing depth or stencil without an automatic
// depth-stencil buffer is refused.
HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    char line[96];
    std::snprintf(line, sizeof line, "Clear(%u, 0x%08X, %g, %u)", flags, color, z, stencil);
    record(line);
    if (((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0) && !present.EnableAutoDepthStencil)
        return D3DERR_INVALIDCALL;
    if (!makeCurrent()) return D3DERR_DRIVERINTERNALERROR;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    float c[4];
    colourOf(color, c);
    glClearColor(c[0], c[1], c[2], c[3]);
    glClearDepth(z);
    glClearStencil(static_cast<GLint>(stencil));
    // The masks below change GL state the pipeline set, so the next draw applies it all again.
    dirty.all = true;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) mask |= GL_COLOR_BUFFER_BIT;
    if (flags & D3DCLEAR_ZBUFFER) mask |= GL_DEPTH_BUFFER_BIT;
    if (flags & D3DCLEAR_STENCIL) mask |= GL_STENCIL_BUFFER_BIT;
    // No rectangles means the whole target.
    if (count == 0 || rects == nullptr) {
        glDisable(GL_SCISSOR_TEST);
        glClear(mask);
    } else {
        // Rectangles count from the top left.
        glEnable(GL_SCISSOR_TEST);
        for (DWORD i = 0; i < count; ++i) {
            const D3DRECT& r = rects[i];
            // GL's scissor counts from the bottom, so y is height - y2. Example: height 600 and a
            // rectangle from y1 100 to y2 200 give a scissor at y 400, 100 high.
            glScissor(static_cast<GLint>(r.x1), static_cast<GLint>(present.BackBufferHeight - r.y2),
                      static_cast<GLsizei>(r.x2 - r.x1), static_cast<GLsizei>(r.y2 - r.y1));
            glClear(mask);
        }
        glDisable(GL_SCISSOR_TEST);
    }
    return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (matrix == nullptr) return D3DERR_INVALIDCALL;
    // World transforms change at every draw: the log keeps the others.
    if (state < D3DTS_WORLD) record("SetTransform(" + std::to_string(state) + ")");
    if (state == D3DTS_VIEW)
        view = *matrix;
    else if (state == D3DTS_PROJECTION)
        projection = *matrix;
    else if (state >= D3DTS_WORLD && state < D3DTS_WORLD + 4)
        world[state - D3DTS_WORLD] = *matrix;
    else
        return D3DERR_INVALIDCALL;
    // View and projection also place the lights.
    if (state == D3DTS_VIEW || state == D3DTS_PROJECTION) dirty.all = true;
    // Only world 0 marks dirty.world, since applyState loads world[0] alone; drawBlended reads
    // worlds 1 to 3 at every call.
    if (state == D3DTS_WORLD) dirty.world = true;
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    if (matrix == nullptr) return D3DERR_INVALIDCALL;
    if (state == D3DTS_VIEW)
        *matrix = view;
    else if (state == D3DTS_PROJECTION)
        *matrix = projection;
    else if (state >= D3DTS_WORLD && state < D3DTS_WORLD + 4)
        *matrix = world[state - D3DTS_WORLD];
    else
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// The dirty flag is set even for a refused state; an unknown state is logged by its number, and
// snprintf cuts the line at 63 characters.
HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    dirty.all = true;
    const char* name = stateName(state);
    // One allocation per line: a stress run sets render states every frame.
    char line[64];
    std::snprintf(line, sizeof line, "SetRenderState(%s, %u)", name ? name : std::to_string(state).c_str(), value);
    record(line);
    if (name == nullptr) return D3DERR_INVALIDCALL;
    // The fault refuses only turning antialiased lines on.
    if (state == D3DRS_ANTIALIASEDLINEENABLE && value != 0 && faults().antialiasedLinesRefused)
        return D3DERR_NOTAVAILABLE;
    renderStates[state] = value;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (value == nullptr || stateName(state) == nullptr) return D3DERR_INVALIDCALL;
    *value = renderState(state);
    return D3D_OK;
}

// Only sampler 0 exists; magnification and minification filters are kept, and other sampler states
// are accepted and ignored.
HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    dirty.all = true;
    record("SetSamplerState(" + std::to_string(sampler) + ", " + std::to_string(type) + ", " + std::to_string(value) + ")");
    if (sampler != 0) return D3DERR_INVALIDCALL;
    if (type == D3DSAMP_MAGFILTER)
        magFilter = value;
    else if (type == D3DSAMP_MINFILTER)
        minFilter = value;
    return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
    dirty.all = true;
    if (light == nullptr || index >= 8) return D3DERR_INVALIDCALL;
    record("SetLight(" + std::to_string(index) + ")");
    lights[index] = *light;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
    dirty.all = true;
    if (index >= 8) return D3DERR_INVALIDCALL;
    record("LightEnable(" + std::to_string(index) + ", " + std::to_string(enable) + ")");
    lightOn[index] = enable != 0;
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* m) {
    dirty.material = true;
    if (m == nullptr) return D3DERR_INVALIDCALL;
    material = *m;
    return D3D_OK;
}

// The new texture is referenced before the old one is released, so setting the same texture again
// never drops its last reference.
HRESULT Device::SetTexture(DWORD stage, IDirect3DTexture9* texture) {
    dirty.texture = true;
    if (stage != 0) return D3DERR_INVALIDCALL;
    if (texture != nullptr) texture->AddRef();
    if (texture0 != nullptr) texture0->Release();
    texture0 = texture;
    return D3D_OK;
}

// The stored format is what DrawPrimitiveUP draws with.
HRESULT Device::SetFVF(DWORD f) {
    fvf = f;
    return D3D_OK;
}

// Only the size matters; levels, usage, format and pool are ignored. The texture starts as zeroed
// RGBA, 4 bytes a texel: 256 by 256 gives 262144 bytes.
HRESULT Device::CreateTexture(UINT width, UINT height, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DTexture9** texture,
                              void*) {
    if (texture == nullptr || width == 0 || height == 0 || width > 4096 || height > 4096) return D3DERR_INVALIDCALL;
    std::vector<std::uint8_t> blank(static_cast<std::size_t>(width) * height * 4, 0);
    return makeTexture(this, width, height, blank.data(), texture);
}

// Event queries always exist, timing queries only when configured, other types never; a null
// pointer gets D3D_OK and no object.
HRESULT Device::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) {
    if (type == D3DQUERYTYPE_PIPELINETIMINGS && !faults().pipelineTimings) return D3DERR_NOTAVAILABLE;
    if (type != D3DQUERYTYPE_PIPELINETIMINGS && type != D3DQUERYTYPE_EVENT) return D3DERR_NOTAVAILABLE;
    if (query != nullptr) *query = new Query(type, faults());
    return D3D_OK;
}

void Device::applyState(DWORD vertexFormat) {
    // Mesa validates every state change: only what changed since the last draw is set again.
    bool lighting = renderState(D3DRS_LIGHTING) != 0 && (vertexFormat & D3DFVF_NORMAL) != 0;
    // A new vertex format counts as a full change, since lighting, colour material and texturing
    // depend on it.
    if (dirty.all || vertexFormat != appliedFvf) applyPipeline(vertexFormat, lighting);
    if ((dirty.all || dirty.material || vertexFormat != appliedFvf) && lighting) applyMaterial();
    if (dirty.all || dirty.texture || vertexFormat != appliedFvf) applyTexture(vertexFormat);
    // The world transform after the lights: the vertices go through world and view. Loaded only
    // when it changed, since Mesa derives its lighting state from it again.
    if (dirty.all || dirty.world || vertexFormat != appliedFvf) {
        D3DMATRIX modelView = multiply(world[0], view);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(&modelView.m[0][0]);
    }
    // The flags clear only after every part has been applied.
    dirty = {false, false, false, false};
    appliedFvf = vertexFormat;
}

// Specular reflection is black unless SPECULARENABLE is set; shininess is clamped to GL's range of
// 0 to 128.
void Device::applyMaterial() {
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &material.Ambient.r);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &material.Diffuse.r);
    float none[4] = {0, 0, 0, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, renderState(D3DRS_SPECULARENABLE) ? &material.Specular.r : none);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &material.Emissive.r);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(material.Power, 0.0f, 128.0f));
}

void Device::applyTexture(DWORD vertexFormat) {
    // Texturing needs both a texture and texture coordinates; the filter is linear only for
    // D3DTEXF_LINEAR, nearest otherwise, and the texel is multiplied by the vertex colour.
    if (texture0 != nullptr && (vertexFormat & D3DFVF_TEX1)) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, textureName(texture0));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
}

void Device::applyPipeline(DWORD vertexFormat, bool lighting) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(present.BackBufferWidth), static_cast<GLsizei>(present.BackBufferHeight));
    // Row vectors with row-major storage read as OpenGL's column-major matrices give the same
    // transform, so the matrices load as they are.
    glMatrixMode(GL_PROJECTION);
    // DEPTH_TO_GL comes after the projection, as row vectors need. Example: clip z = 0, w = 1
    // becomes -1, and z = w stays w.
    D3DMATRIX p = multiply(projection, DEPTH_TO_GL);
    glLoadMatrixf(&p.m[0][0]);
    glMatrixMode(GL_MODELVIEW);
    // Lights are given in world space: placed under the view alone.
    glLoadMatrixf(&view.m[0][0]);
    if (lighting) {
        glEnable(GL_LIGHTING);
        float ambient[4];
        colourOf(renderState(D3DRS_AMBIENT), ambient);
        ambient[3] = 1;
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
        for (int i = 0; i < 8; ++i) {
            GLenum id = static_cast<GLenum>(GL_LIGHT0 + i);
            if (!lightOn[i]) {
                glDisable(id);
                continue;
            }
            const D3DLIGHT9& l = lights[i];
            glEnable(id);
            glLightfv(id, GL_DIFFUSE, &l.Diffuse.r);
            glLightfv(id, GL_SPECULAR, &l.Specular.r);
            glLightfv(id, GL_AMBIENT, &l.Ambient.r);
            if (l.Type == D3DLIGHT_DIRECTIONAL) {
                // Direct3D gives the direction the light travels; GL's w = 0 position points
                // toward the light, hence the negation.
                float d[4] = {-l.Direction.x, -l.Direction.y, -l.Direction.z, 0};
                glLightfv(id, GL_POSITION, d);
                glLightf(id, GL_CONSTANT_ATTENUATION, 1);
                glLightf(id, GL_LINEAR_ATTENUATION, 0);
                glLightf(id, GL_QUADRATIC_ATTENUATION, 0);
            } else {
                float pos[4] = {l.Position.x, l.Position.y, l.Position.z, 1};
                glLightfv(id, GL_POSITION, pos);
                glLightf(id, GL_CONSTANT_ATTENUATION, l.Attenuation0);
                glLightf(id, GL_LINEAR_ATTENUATION, l.Attenuation1);
                glLightf(id, GL_QUADRATIC_ATTENUATION, l.Attenuation2);
            }
            // A cutoff of 180 turns the cone off, so spot lights shine as point lights.
            glLightf(id, GL_SPOT_CUTOFF, 180);
        }
        // With vertex colours they stand in for the material's diffuse colour.
        if (vertexFormat & D3DFVF_DIFFUSE) {
            glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
            glEnable(GL_COLOR_MATERIAL);
        } else {
            glDisable(GL_COLOR_MATERIAL);
        }
    } else {
        glDisable(GL_LIGHTING);
        glDisable(GL_COLOR_MATERIAL);
        // Unlit geometry without a colour array draws white, leaving the texture alone to colour
        // it.
        glColor4f(1, 1, 1, 1);
    }

    // Depth testing needs both ZENABLE and a depth-stencil buffer.
    renderState(D3DRS_ZENABLE) && present.EnableAutoDepthStencil ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(renderState(D3DRS_ZWRITEENABLE) ? GL_TRUE : GL_FALSE);
    renderState(D3DRS_STENCILENABLE) ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
    DWORD fill = renderState(D3DRS_FILLMODE);
    glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_WIREFRAME ? GL_LINE : fill == D3DFILL_POINT ? GL_POINT : GL_FILL);
    glShadeModel(renderState(D3DRS_SHADEMODE) == D3DSHADE_FLAT ? GL_FLAT : GL_SMOOTH);
    // Clockwise front faces, as Direct3D draws them.
    glFrontFace(GL_CW);
    // With clockwise front faces, Direct3D's default counter-clockwise culling removes back faces
    // and CW culling removes front faces.
    switch (renderState(D3DRS_CULLMODE)) {
        case D3DCULL_NONE: glDisable(GL_CULL_FACE); break;
        case D3DCULL_CW:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
            break;
        default:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            break;
    }
    if (renderState(D3DRS_ALPHABLENDENABLE)) {
        glEnable(GL_BLEND);
        glBlendFunc(blendFactor(renderState(D3DRS_SRCBLEND)), blendFactor(renderState(D3DRS_DESTBLEND)));
    } else {
        glDisable(GL_BLEND);
    }
    renderState(D3DRS_DITHERENABLE) ? glEnable(GL_DITHER) : glDisable(GL_DITHER);
    renderState(D3DRS_NORMALIZENORMALS) ? glEnable(GL_NORMALIZE) : glDisable(GL_NORMALIZE);
    renderState(D3DRS_MULTISAMPLEANTIALIAS) ? glEnable(GL_MULTISAMPLE) : glDisable(GL_MULTISAMPLE);
    if (renderState(D3DRS_ANTIALIASEDLINEENABLE)) {
        glEnable(GL_LINE_SMOOTH);
        glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    } else {
        glDisable(GL_LINE_SMOOTH);
    }
}

// Draws a triangle list of untransformed XYZ vertices. When submitDraws says no, the draw is
// skipped and still reports D3D_OK. worldSpace marks vertices already in world space, as
// drawBlended makes them.
HRESULT Device::drawIndexed(DWORD vertexFormat, const void* vertices, UINT stride, const void* indices, bool indices32,
                            UINT firstIndex, UINT indexCount, bool worldSpace) {
    if (fvfVertexSize(vertexFormat) == 0 || stride < fvfVertexSize(vertexFormat)) return D3DERR_INVALIDCALL;
    if ((vertexFormat & D3DFVF_POSITION_MASK) != D3DFVF_XYZ) return D3DERR_INVALIDCALL;
    if (!submitDraws()) return D3D_OK;
    if (!makeCurrent()) return D3DERR_DRIVERINTERNALERROR;
    applyState(vertexFormat);
    if (worldSpace) {
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(&view.m[0][0]);
        dirty.world = true;  // the next draw loads world × view again
    }
    // The arrays stay set between draws of the same vertices: changing them costs Mesa a new
    // vertex layout.
    if (arrays.fvf != vertexFormat || arrays.base != vertices || arrays.stride != stride) {
        const auto* base = static_cast<const std::uint8_t*>(vertices);
        // FVF order: position 12 bytes, then optional normal 12, diffuse colour 4 and one texture
        // pair 8.
        std::size_t offset = 12;
        GLsizei s = static_cast<GLsizei>(stride);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, s, base);
        if (vertexFormat & D3DFVF_NORMAL) {
            glEnableClientState(GL_NORMAL_ARRAY);
            glNormalPointer(GL_FLOAT, s, base + offset);
            offset += 12;
        } else {
            glDisableClientState(GL_NORMAL_ARRAY);
        }
        if (vertexFormat & D3DFVF_DIFFUSE) {
            glEnableClientState(GL_COLOR_ARRAY);
            // D3DCOLOR in memory is B, G, R, A.
            glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, s, base + offset);
            offset += 4;
        } else {
            glDisableClientState(GL_COLOR_ARRAY);
        }
        if (vertexFormat & D3DFVF_TEX1) {
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, s, base + offset);
        } else {
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        arrays = {vertexFormat, vertices, stride};
    }
    // The offset is in bytes: firstIndex 6 with 16-bit indices starts 12 bytes in.
    const auto* first = static_cast<const std::uint8_t*>(indices) + firstIndex * (indices32 ? 4 : 2);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indexCount), indices32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                   first);
    return D3D_OK;
}

// Blends the vertices from vertexStart to vertexEnd on the CPU with the world matrices, then draws
// the result as plain XYZ vertices in world space.
HRESULT Device::drawBlended(DWORD vertexFormat, const void* vertices, UINT stride, const void* indices,
                            bool indices32, UINT firstIndex, UINT indexCount, UINT vertexStart, UINT vertexEnd) {
    const DWORD position = vertexFormat & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZ || fvfVertexSize(vertexFormat) == 0 || stride < fvfVertexSize(vertexFormat))
        return D3DERR_INVALIDCALL;
    // Direct3D numbers its blend positions so that XYZB1 to XYZB3 give 1 to 3 stored weights.
    const UINT weights = (position - 4) / 2;
    // used weights blend used + 1 matrices, the last weighted by 1 minus their sum.
    const UINT used = std::min<UINT>(renderState(D3DRS_VERTEXBLEND), weights);
    const DWORD outFormat = (vertexFormat & ~D3DFVF_POSITION_MASK) | D3DFVF_XYZ;
    const UINT outFloats = fvfVertexSize(outFormat) / 4;
    const bool normals = (vertexFormat & D3DFVF_NORMAL) != 0;
    const UINT restBytes = fvfVertexSize(outFormat) - 12 - (normals ? 12 : 0);
    // The buffer only grows and is indexed by absolute vertex number, so it is sized to vertexEnd.
    if (blended.size() < static_cast<std::size_t>(vertexEnd) * outFloats) blended.resize(static_cast<std::size_t>(vertexEnd) * outFloats);
    const auto* base = static_cast<const std::uint8_t*>(vertices);
    // Sizes known at compile time for the usual vertex (normal and one texture pair): the copies
    // then need no library call per vertex.
    // The matrices' count and the sizes known at compile time for the usual vertices (normal and
    // one texture pair): unrolled loops and no library call per vertex.
    auto blendAll = [&](auto usedCount, auto normalsFlag, auto restSize) {
        constexpr UINT USED = decltype(usedCount)::value;
        constexpr bool withNormals = decltype(normalsFlag)::value;
        constexpr UINT fixedRest = decltype(restSize)::value;
        // ~0u marks a size known only at run time.
        const UINT rest = fixedRest != ~0u ? fixedRest : restBytes;
        D3DMATRIX m[USED + 1];
        for (UINT k = 0; k <= USED; ++k) m[k] = world[k];
        for (UINT v = vertexStart; v < vertexEnd; ++v) {
            const auto* in = reinterpret_cast<const float*>(base + static_cast<std::size_t>(v) * stride);
            float* out = &blended[static_cast<std::size_t>(v) * outFloats];
            float w[USED + 1];
            float last = 1.0f;
            for (UINT k = 0; k < USED; ++k) {
                w[k] = in[3 + k];
                last -= w[k];
            }
            w[USED] = last;
            const float x = in[0], y = in[1], z = in[2];
            // The normal follows the weights; without normals this points at the remaining
            // attributes, hence the offset of 0 when copying them.
            const float* normal = in + 3 + weights;
            float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
            for (UINT k = 0; k <= USED; ++k)
                for (int c = 0; c < 3; ++c) {
                    // Example: one weight of 0.25 blends world 0 at 0.25 and world 1 at 0.75.
                    p[c] += w[k] * (x * m[k].m[0][c] + y * m[k].m[1][c] + z * m[k].m[2][c] + m[k].m[3][c]);
                    if constexpr (withNormals)
                        n[c] += w[k] * (normal[0] * m[k].m[0][c] + normal[1] * m[k].m[1][c] + normal[2] * m[k].m[2][c]);
                }
            std::memcpy(out, p, 12);
            if constexpr (withNormals) std::memcpy(out + 3, n, 12);
            if constexpr (fixedRest != ~0u)
                std::memcpy(out + (withNormals ? 6 : 3), normal + (withNormals ? 3 : 0), fixedRest);
            else
                std::memcpy(out + (withNormals ? 6 : 3), normal + (withNormals ? 3 : 0), rest);
        }
    };
    auto withFormat = [&](auto usedCount) {
        if (normals && restBytes == 8)
            blendAll(usedCount, std::true_type{}, std::integral_constant<UINT, 8>{});
        else if (normals)
            blendAll(usedCount, std::true_type{}, std::integral_constant<UINT, ~0u>{});
        else
            blendAll(usedCount, std::false_type{}, std::integral_constant<UINT, ~0u>{});
    };
    switch (used) {
        case 0: withFormat(std::integral_constant<UINT, 0>{}); break;
        case 1: withFormat(std::integral_constant<UINT, 1>{}); break;
        case 2: withFormat(std::integral_constant<UINT, 2>{}); break;
        // Any count of 3 or more blends four matrices, world 0 to 3.
        default: withFormat(std::integral_constant<UINT, 3>{}); break;
    }
    char line[32];
    std::snprintf(line, sizeof line, "DrawBlended(%u)", used);
    record(line);
    // The blended vertices are tightly packed, so the stride is the output size.
    return drawIndexed(outFormat, blended.data(), outFloats * 4, indices, indices32, firstIndex, indexCount, true);
}

// Draws triangleCount triangles in the current FVF through 32-bit indices 0, 1, 2 and on.
HRESULT Device::DrawPrimitiveUP(UINT triangleCount, const void* vertices, UINT stride) {
    if (vertices == nullptr || triangleCount == 0) return D3DERR_INVALIDCALL;
    std::vector<std::uint32_t> indices(triangleCount * 3);
    for (std::uint32_t i = 0; i < indices.size(); ++i) indices[i] = i;
    return drawIndexed(fvf, vertices, stride, indices.data(), true, 0, static_cast<UINT>(indices.size()));
}

// Pushes every attribute and both matrices, so each call needs a matching endScreenSpace;
// dirty.all makes the next draw restore its own state.
void Device::beginScreenSpace(bool alphaBlend) {
    dirty.all = true;
    makeCurrent();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Pixels from the top left, as Direct3D's screen space.
    glOrtho(0, present.BackBufferWidth, present.BackBufferHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glShadeModel(GL_SMOOTH);
    if (alphaBlend) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// Pops in the reverse of beginScreenSpace's pushes; dirty.all again covers the restored state.
void Device::endScreenSpace() {
    dirty.all = true;
    makeCurrent();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// Texture coordinate (0, 0) lands at (x0, y0), the top left; texture 0 draws untextured, and the
// colour multiplies the texels.
void Device::drawScreenQuad(GLuint texture, float x0, float y0, float x1, float y1, D3DCOLOR color) {
    float c[4];
    colourOf(color, c);
    glColor4f(c[0], c[1], c[2], c[3]);
    if (texture != 0) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(x0, y0);
    glTexCoord2f(1, 0);
    glVertex2f(x1, y0);
    glTexCoord2f(1, 1);
    glVertex2f(x1, y1);
    glTexCoord2f(0, 1);
    glVertex2f(x0, y1);
    glEnd();
}

bool Device::readBack(Image& image) {
    if (!makeCurrent()) return false;
    GLint w = static_cast<GLint>(present.BackBufferWidth), h = static_cast<GLint>(present.BackBufferHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFramebuffer);
    // The blit resolves multisampled colour into the plain resolve framebuffer that glReadPixels
    // can read.
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFramebuffer);
    image.width = static_cast<UINT>(w);
    image.height = static_cast<UINT>(h);
    image.rgba.assign(static_cast<std::size_t>(w) * h * 4, 0);
    std::vector<std::uint8_t> rows(image.rgba.size());
    // Alignment 1 keeps the rows tightly packed, width times 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // OpenGL's rows run from the bottom.
    std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    for (GLint y = 0; y < h; ++y)
        std::memcpy(&image.rgba[static_cast<std::size_t>(y) * rowBytes],
                    &rows[static_cast<std::size_t>(h - 1 - y) * rowBytes], rowBytes);
    // glGetError reports any error recorded since it was last asked, so an error from an earlier
    // call also fails this.
    return glGetError() == GL_NO_ERROR;
}

// Uploads the image as a texture and draws it over the whole back buffer without blending; the
// size must match the back buffer.
bool Device::writeBack(const Image& image) {
    if (image.width != present.BackBufferWidth || image.height != present.BackBufferHeight) return false;
    IDirect3DTexture9* copy = nullptr;
    if (FAILED(makeTexture(this, image.width, image.height, image.rgba.data(), &copy))) return false;
    beginScreenSpace(false);
    drawScreenQuad(textureName(copy), 0, 0, static_cast<float>(image.width), static_cast<float>(image.height),
                   0xFFFFFFFF);
    endScreenSpace();
    copy->Release();
    return glGetError() == GL_NO_ERROR;
}

// Interface-pointer entry to readBack; any device not of this class gives false.
bool readBackBuffer(IDirect3DDevice9* device, Image& image) {
    auto* d = dynamic_cast<Device*>(device);
    return d != nullptr && d->readBack(image);
}

}  // namespace d3d9layer
