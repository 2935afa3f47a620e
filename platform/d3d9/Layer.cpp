/*
 * Process-wide bookkeeping for the layer, plus EGL and image helpers. One mutex-guarded State
 * holds the configuration file name, the log sink, the call log, live-object counts per kind and
 * the scene-file read count. A separate cache keeps one initialised EGL display per device
 * pointer; probe() checks that a surfaceless compatibility-profile GL context can be made and made
 * current. The image helpers encode, write, read and compare RGBA images through stb, and the
 * FORMATS table and fvfVertexSize translate D3D formats and vertex layouts. log() copies the sink
 * out before calling it, so a sink that calls back into the layer does not block on the mutex.
 */
#include <atomic>
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "Internal.h"
#include "base/ReadFile.h"

namespace d3d9layer {

namespace {

// Everything guarded by the one mutex. live counts objects per kind through Counted, and calls is
// the call log that tests read.
struct State {
    std::mutex mutex;
    std::string configFile;
    LogSink sink;
    std::map<std::string, long> live;
    std::vector<std::string> calls;
    int sceneFilesRead = 0;
};

// This function-local static is constructed on first use, so it exists before any other static
// that logs.
State& state() {
    static State s;
    return s;
}

struct Displays {
    std::mutex mutex;
    std::map<void*, EGLDisplay> byDevice;
};

// A separate mutex, so EGL initialisation does not hold up logging and recording.
Displays& displays() {
    static Displays d;
    return d;
}

// This caps the call log: recording stops at this many entries.
constexpr std::size_t MAX_CALLS = 100000;

}  // namespace

void setConfigurationFile(const std::string& path) {
    std::lock_guard lock(state().mutex);
    // Each display's test names the same file again; a file gone stays gone for all of them.
    if (state().configFile != path) state().sceneFilesRead = 0;
    state().configFile = path;
}

std::string configurationFile() {
    std::lock_guard lock(state().mutex);
    return state().configFile;
}

void setLogSink(LogSink sink) {
    std::lock_guard lock(state().mutex);
    state().sink = std::move(sink);
}

void log(int level, const std::string& line) {
    LogSink sink;
    {
        std::lock_guard lock(state().mutex);
        sink = state().sink;
    }
    // Without a sink, lines go to stderr labelled ERROR for level 2 and above, INFO for 1, and
    // DEBUG otherwise.
    if (sink)
        sink(level, line);
    else
        std::fprintf(stderr, "%s %s\n", level >= 2 ? "ERROR" : level == 1 ? "INFO" : "DEBUG", line.c_str());
}

namespace {
// Atomic, because the benchmark toggle and the draw paths read and write it without the mutex.
std::atomic<bool> submitting{true};
}

void setSubmitDraws(bool submit) { submitting = submit; }

bool submitDraws() { return submitting; }

void record(std::string call) {
    std::lock_guard lock(state().mutex);
    // The log is for tests; a long run keeps its beginning.
    if (state().calls.size() < MAX_CALLS) state().calls.push_back(std::move(call));
}

bool sceneFileStillThere(int allowed) {
    // A negative allowance never counts reads. Example: with allowed 2, the first two calls return
    // true and the third returns false.
    if (allowed < 0) return true;
    std::lock_guard lock(state().mutex);
    if (state().sceneFilesRead >= allowed) return false;
    ++state().sceneFilesRead;
    return true;
}

std::vector<std::string> callLog() {
    std::lock_guard lock(state().mutex);
    return state().calls;
}

void clearCallLog() {
    std::lock_guard lock(state().mutex);
    state().calls.clear();
}

void countMade(const char* kind) {
    std::lock_guard lock(state().mutex);
    ++state().live[kind];
}

void countGone(const char* kind) {
    std::lock_guard lock(state().mutex);
    --state().live[kind];
}

// Sums across all kinds, so it is 0 once every counted object has been released.
long liveObjects() {
    std::lock_guard lock(state().mutex);
    long n = 0;
    for (const auto& [kind, count] : state().live) n += count;
    return n;
}

std::vector<std::pair<std::string, long>> liveObjectsByKind() {
    std::lock_guard lock(state().mutex);
    return {state().live.begin(), state().live.end()};
}

// Displays are cached per device pointer, with null (the surfaceless display) as its own key.
// Failures are not cached, so a later call tries again.
EGLDisplay displayFor(void* eglDevice, std::string* error) {
    Displays& d = displays();
    std::lock_guard lock(d.mutex);
    auto it = d.byDevice.find(eglDevice);
    if (it != d.byDevice.end()) return it->second;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = EGL_NO_DISPLAY;
    if (getPlatformDisplay != nullptr) {
        display = eglDevice == nullptr
                      ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                      : getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, eglDevice, nullptr);
    }
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        if (error) *error = "EGL cannot open the display (error 0x" + [] {
            char b[16];
            std::snprintf(b, sizeof b, "%x", static_cast<unsigned>(eglGetError()));
            return std::string(b);
        }() + ")";
        return EGL_NO_DISPLAY;
    }
    d.byDevice.emplace(eglDevice, display);
    return display;
}

Probe probe() {
    Probe p;
    p.backend = "EGL surfaceless";
    EGLDisplay display = displayFor(nullptr, &p.error);
    if (display == EGL_NO_DISPLAY) return p;
    p.eglVersion = eglQueryString(display, EGL_VERSION);
    std::string extensions = eglQueryString(display, EGL_EXTENSIONS);
    p.surfacelessContext = extensions.find("EGL_KHR_surfaceless_context") != std::string::npos;
    if (!eglBindAPI(EGL_OPENGL_API)) {
        p.error = "EGL offers no desktop OpenGL";
        return p;
    }
    // Requests a compatibility-profile desktop GL context with no config, which the surfaceless
    // check below needs.
    EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        p.error = "EGL cannot make a compatibility-profile context";
        return p;
    }
    // Tells the devices that another context is about to become current, before the probe switches
    // contexts.
    forgetCurrentContext();
    // The caller's current context and surfaces are saved, then restored after the queries.
    EGLContext previous = eglGetCurrentContext();
    EGLSurface draw = eglGetCurrentSurface(EGL_DRAW), read = eglGetCurrentSurface(EGL_READ);
    EGLDisplay previousDisplay = eglGetCurrentDisplay();
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        p.glVersion = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        p.glVendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
        p.glRenderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        GLint mask = 0;
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
        // A 2.1 context reports no mask and is a compatibility context by nature.
        p.compatibilityProfile = (mask & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) != 0 ||
                                 p.glVersion.find("Compatibility") != std::string::npos || p.glVersion.rfind("2.", 0) == 0;
        glGetIntegerv(GL_MAX_SAMPLES, &p.maxSamples);
        // The probe passes only when the context is compatibility-profile and the display offers
        // surfaceless contexts.
        p.ok = p.compatibilityProfile && p.surfacelessContext;
        if (!p.ok) p.error = "the context is not a surfaceless compatibility-profile context";
    } else {
        p.error = "EGL cannot make the context current without a surface";
    }
    if (previous != EGL_NO_CONTEXT)
        eglMakeCurrent(previousDisplay, draw, read, previous);
    else
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // The context is destroyed only after it is no longer current.
    eglDestroyContext(display, context);
    return p;
}

std::uint32_t Image::argb(UINT x, UINT y) const {
    // Pixels are stored as R, G, B, A bytes and repacked as ARGB. Example: bytes 10, 20, 30, 255
    // give 0xFF0A141E.
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
}

bool encodePng(const Image& image, std::string& bytes) {
    if (image.width == 0 || image.height == 0) return false;
    bytes.clear();
    // stb calls this for each chunk of the PNG, appending it to the string passed as context.
    auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    };
    return stbi_write_png_to_func(append, &bytes, static_cast<int>(image.width), static_cast<int>(image.height), 4,
                                  image.rgba.data(), static_cast<int>(image.width * 4)) != 0;
}

bool writePng(const std::string& file, const Image& image) {
    if (image.width == 0 || image.height == 0) return false;
    return stbi_write_png(file.c_str(), static_cast<int>(image.width), static_cast<int>(image.height), 4,
                          image.rgba.data(), static_cast<int>(image.width * 4)) != 0;
}

bool readImage(const std::string& file, Image& image) {
    // Texture names come from scene files: never through a link, only a plain file, bounded.
    std::string bytes;
    // Files are read up to 64 MiB (64 << 20 bytes).
    if (!vntr::base::readRegularFile(file, 64u << 20, bytes)) return false;
    int w = 0, h = 0, channels = 0;
    // The final 4 forces RGBA output whatever the source's channel count.
    stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    if (data == nullptr) return false;
    image.width = static_cast<UINT>(w);
    image.height = static_cast<UINT>(h);
    image.rgba.assign(data, data + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(data);
    return true;
}

bool sameImage(const Image& a, const Image& b, int channelTolerance, double maxShare, std::string* summary) {
    if (a.width != b.width || a.height != b.height) {
        if (summary)
            *summary = "sizes differ: " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " +
                       std::to_string(b.width) + "x" + std::to_string(b.height);
        return false;
    }
    std::size_t differing = 0;
    int largest = 0;
    // Each pixel's difference is its largest channel difference, and the pixel counts as differing
    // above the tolerance. Example: with tolerance 2, channel differences (1, 3, 0, 0) count.
    for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
        int d = 0;
        for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])));
        largest = std::max(largest, d);
        if (d > channelTolerance) ++differing;
    }
    // The share is the fraction of differing pixels. Two empty images of equal size give 0 and
    // compare as the same.
    double share = a.rgba.empty() ? 0.0 : double(differing) / double(a.rgba.size() / 4);
    if (summary)
        *summary = std::to_string(differing) + " pixels differ by more than " + std::to_string(channelTolerance) +
                   " (share " + std::to_string(share) + ", largest difference " + std::to_string(largest) + ")";
    return share <= maxShare;
}

}  // namespace d3d9layer

namespace {
struct FormatName {
    D3DFORMAT format;
    const char* name;
};
// Both lookups walk this one table, so the names and formats stay consistent in each direction.
constexpr FormatName FORMATS[] = {
    {D3DFMT_A2R10G10B10, "A2R10G10B10"}, {D3DFMT_A8R8G8B8, "A8R8G8B8"}, {D3DFMT_X8R8G8B8, "X8R8G8B8"},
    {D3DFMT_A1R5G5B5, "A1R5G5B5"},       {D3DFMT_X1R5G5B5, "X1R5G5B5"}, {D3DFMT_R5G6B5, "R5G6B5"},
    {D3DFMT_R8G8B8, "R8G8B8"},           {D3DFMT_A8, "A8"},             {D3DFMT_D24S8, "D24S8"},
    {D3DFMT_D24X4S4, "D24X4S4"},         {D3DFMT_D15S1, "D15S1"},       {D3DFMT_D32, "D32"},
    {D3DFMT_D16, "D16"},                 {D3DFMT_D24X8, "D24X8"},
};
}  // namespace

std::string formatName(D3DFORMAT format) {
    for (const auto& f : FORMATS)
        if (f.format == format) return f.name;
    return {};
}

D3DFORMAT formatByName(std::string_view name) {
    for (const auto& f : FORMATS)
        if (name == f.name) return f.format;
    return D3DFMT_UNKNOWN;
}

UINT fvfVertexSize(DWORD fvf) {
    // Only these flags are sized. Any other bit, such as more texture sets or a specular colour,
    // gives 0.
    const DWORD known = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    if ((fvf & ~known) != 0) return 0;
    UINT size = 12;
    // Blend weights follow the position.
    if (position == D3DFVF_XYZB1 || position == D3DFVF_XYZB2 || position == D3DFVF_XYZB3)
        size += 4 * ((position - 4) / 2);
    else if (position != D3DFVF_XYZ)
        return 0;
    if (fvf & D3DFVF_NORMAL) size += 12;
    if (fvf & D3DFVF_DIFFUSE) size += 4;
    // TEX1 is a single 2D coordinate pair: two floats, 8 bytes.
    if (fvf & D3DFVF_TEX1) size += 8;
    return size;
}
