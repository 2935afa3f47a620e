// The GL backend's pattern work (colour fill by upload, copy by read-back into system memory)
// beside a plain glTexSubImage2D/glReadPixels loop over a texture of the same size in the same
// context; the backend should reach at least 0.8 of the plain loop. On a GPU when the machine has
// one (VNTR_RENDER_NODE), else on Mesa's software renderer (the figures then say so).

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "vntr/videomemory/GlDisplay.h"
#include "BenchSurfaces.h"
#include "vntr/videomemory/SimulatedDisplay.h"

using namespace vntr::videomemory;

namespace {

constexpr DWORD kWidth = 1024, kHeight = 1024;

GlAdapter adapter() {
    GlAdapter a;
    const char* node = std::getenv("VNTR_RENDER_NODE");
    a.renderNode = node ? node : "";
    a.allowSoftwareRenderer = node == nullptr;
    a.fallbackFreeMemory = 256ull << 20;
    return a;
}

IDirectDrawSurface* make(IDirectDraw* dd, DWORD bits, DWORD caps) {
    return benchhelp::makeSurface(dd, kWidth, kHeight, bits, caps);
}

void GlBackend(benchmark::State& state) {
    const DWORD bits = static_cast<DWORD>(state.range(0));
    GlDisplay display(adapter());
    if (!display.opened()) {
        state.SkipWithError(display.failure().c_str());
        return;
    }
    IDirectDraw* dd = nullptr;
    display.directDrawCreate(nullptr, &dd);
    IDirectDrawSurface* surface = make(dd, bits, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM);
    IDirectDrawSurface* copy = make(dd, bits, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
    uint32_t pattern = 0;
    for (auto _ : state) {
        DDBLTFX fx;
        fx.dwSize = DDBLTFX_SIZE;
        fx.dwFillColor = (pattern += 0x01010101) & (bits == 32 ? 0xFFFFFF : 0xFFFF);
        surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_ASYNC, &fx);
        DDBLTFX none;
        none.dwSize = DDBLTFX_SIZE;
        copy->Blt(nullptr, surface, nullptr, DDBLT_WAIT, &none);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kWidth * kHeight * (bits / 8));
    state.SetLabel(adapter().allowSoftwareRenderer ? "software renderer" : "GPU");
    copy->Release();
    surface->Release();
    dd->Release();
}

// The same bytes up and down with plain GL calls in the backend's own context.
void PlainGl(benchmark::State& state) {
    const DWORD bits = static_cast<DWORD>(state.range(0));
    GlDisplay display(adapter());
    if (!display.opened()) {
        state.SkipWithError(display.failure().c_str());
        return;
    }
    IDirectDraw* dd = nullptr;
    display.directDrawCreate(nullptr, &dd);
    IDirectDrawSurface* warm = make(dd, bits, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM);
    warm->Release();  // the context is current on this thread now
    const GLenum internal = bits == 32 ? GL_RGBA8 : GL_RGB565, format = bits == 32 ? GL_BGRA : GL_RGB,
                 type = bits == 32 ? GL_UNSIGNED_INT_8_8_8_8_REV : GL_UNSIGNED_SHORT_5_6_5;
    GLuint texture = 0, fbo = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, kWidth, kHeight, 0, format, type, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<uint8_t> up(size_t(kWidth) * kHeight * (bits / 8), 0x5A), down(up.size());
    for (auto _ : state) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, format, type, up.data());
        glReadPixels(0, 0, kWidth, kHeight, format, type, down.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(up.size()));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &texture);
    dd->Release();
}

}  // namespace

BENCHMARK(GlBackend)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainGl)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
