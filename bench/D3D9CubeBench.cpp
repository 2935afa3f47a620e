// The lit, textured cube drawn many times per frame at 640x480 through the 3D layer, beside the
// same draws in plain OpenGL in the same run (llvmpipe unless a GPU's driver serves EGL).
//
//   d3d9_cube_bench [draws per frame] [frames]       (default 200 30)

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "BenchDevice.h"
#include "../platform/d3d9/tests/Scene.h"

namespace {

// Back-buffer size for both sides. main also writes it into the layer's configuration file, and
// the plain side sizes its renderbuffers, viewport and read-back from it.
constexpr UINT W = 640, H = 480;

// Elapsed steady-clock time since a, in fractional seconds, so a run shorter than a second still
// gives a usable frame rate.
double seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// Per draw the cube moves a little, so that every draw sets its world transform.
D3DXMATRIX placement(int i) {
    D3DXMATRIX m;
    // x cycles through -3..3 (seven values) and y through -2..2 (five values), so positions repeat
    // every 35 draws. Draw 8, for example, lands at (1 - 3, 3 - 2, 0) = (-2, 1, 0).
    return *D3DXMatrixTranslation(&m, float(i % 7) - 3.0f, float(i % 5) - 2.0f, 0.0f);
}

// The last frame of each side, to check that both drew the same picture.
d3d9layer::Image layerFrame, plainFrame;

// Points the layer at the configuration file before the device is made, then builds the cube,
// texture, state and material once. It renders one untimed frame, times the requested frames,
// keeps the last picture in layerFrame, and releases the objects in the reverse order of creation.
double layerFps(int draws, int frames, const std::string& config) {
    d3d9layer::setConfigurationFile(config);
    const benchhelp::LayerDevice made = benchhelp::layerDevice(W, H);
    IDirect3D9* d3d = made.d3d;
    IDirect3DDevice9* device = made.device;
    ID3DXMesh* cube = scene::makeCube(device, 3.0f);
    IDirect3DTexture9* texture = nullptr;
    // A 64 x 64 texture that is never filled. It has the same size as the all-zero texture the
    // plain side uploads.
    device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    scene::setUp(device);
    scene::solidState(device);
    D3DMATERIAL9 m{};
    // Same diffuse, ambient, specular and power values that the plain side gives glMaterial, so
    // both light the cube alike.
    m.Diffuse = m.Ambient = {0.8f, 0.8f, 0.8f, 1};
    m.Specular = {0.5f, 0.5f, 0.5f, 1};
    m.Power = 1.5f;
    auto frame = [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF7F7F7F, 1.0f, 0);
        device->BeginScene();
        device->SetMaterial(&m);
        device->SetTexture(0, texture);
        for (int i = 0; i < draws; ++i) {
            D3DXMATRIX world = placement(i);
            device->SetTransform(D3DTS_WORLD, &world);
            // Six subset draws per cube, paired with the plain side's six glDrawElements calls of
            // six indices each.
            for (DWORD s = 0; s < 6; ++s) cube->DrawSubset(s);
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        // glFinish blocks until the queued GL commands have completed, so each timed frame
        // includes its rendering and not only its submission.
        glFinish();
    };
    // Warm-up frame outside the timing, so first-use costs do not count.
    frame();
    auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) frame();
    // Frames over elapsed seconds; 30 frames in 0.5 s gives 60 frames/s.
    double fps = frames / seconds(start);
    // Read back before the release below, while the device still exists.
    d3d9layer::readBackBuffer(device, layerFrame);
    texture->Release();
    cube->Release();
    device->Release();
    d3d->Release();
    return fps;
}

// Renders the same workload in fixed-function OpenGL on a surfaceless EGL context, into a
// framebuffer object with colour and depth-stencil renderbuffers. It copies the layer's camera,
// lights and material, times frames the way layerFps does, and stores the last frame top row first
// in plainFrame.
double plainFps(int draws, int frames) {
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // The surfaceless platform has no window, so the framebuffer object is the only render target.
    EGLDisplay display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    eglInitialize(display, nullptr, nullptr);
    eglBindAPI(EGL_OPENGL_API);
    // A context created without a config and made current with no surfaces; it can draw only into
    // framebuffer objects like the one below.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
    GLuint fb, rb[2], tex;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glGenRenderbuffers(2, rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, W, H);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, W, H);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
    glViewport(0, 0, W, H);
    // All-zero RGBA texels. With GL_MODULATE the lit colour is multiplied by them.
    std::vector<std::uint8_t> blank(64 * 64 * 4, 0);
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, blank.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    // The cube's vertices and indices, built as the layer's test scene builds them.
    std::vector<scene::Vertex> vertices(24);
    std::vector<std::uint16_t> indices(36);
    const float half = 3.0f;
    struct Side {
        float n[3], r[3], d[3];
    };
    const Side sides[6] = {
        {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}}, {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    for (int s = 0; s < 6; ++s)
        for (int k = 0; k < 4; ++k) {
            // Corner k maps to (a, b) as follows: 0 gives (-1,-1), 1 gives (1,-1), 2 gives (1,1),
            // 3 gives (-1,1). This walks the four corners of the face in turn.
            float a = (k == 1 || k == 2) ? 1.f : -1.f, b = (k >= 2) ? 1.f : -1.f;
            const Side& sd = sides[s];
            // Position is half times (n + a*r + b*d); texture coordinates map a and b from -1..1
            // onto 0..1. Side 0, corner 0 gives 3*(-1, 1, -1) = (-3, 3, -3) with uv (0, 0).
            vertices[s * 4 + k] = {half * (sd.n[0] + a * sd.r[0] + b * sd.d[0]), half * (sd.n[1] + a * sd.r[1] + b * sd.d[1]),
                                   half * (sd.n[2] + a * sd.r[2] + b * sd.d[2]), sd.n[0], sd.n[1], sd.n[2], (a + 1) / 2, (b + 1) / 2};
            // Two triangles per side, corners 0-1-2 and 0-2-3, written once per side when k is 0.
            // Side 2 gets indices 8, 9, 10, 8, 10, 11.
            const std::uint16_t order[6] = {0, 1, 2, 0, 2, 3};
            if (k == 0)
                for (int i = 0; i < 6; ++i) indices[s * 6 + i] = std::uint16_t(s * 4 + order[i]);
        }
    D3DXVECTOR3 eye{28.0845108f, 21.3978062f, -30.7805405f}, at{0, 0, 0}, up{0, 1, 0};
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.785398185f, 1.33f, 1.0f, 1e30f);
    // With D3DX row vectors, this multiply leaves z' = 2z - w. That turns Direct3D's clip depth
    // 0..1 into OpenGL's -1..1: z/w = 0 becomes -1, and 1 stays 1.
    D3DXMATRIX toGl{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 2, 0}, {0, 0, -1, 1}}};
    D3DXMatrixMultiply(&projection, &projection, &toGl);
    glMatrixMode(GL_PROJECTION);
    // A D3DX row-major matrix for row vectors has the same memory layout as an OpenGL column-major
    // matrix for column vectors, so it loads unchanged.
    glLoadMatrixf(&projection.m[0][0]);
    glMatrixMode(GL_MODELVIEW);
    // The view matrix must be loaded before glLightfv sets the positions. OpenGL transforms light
    // positions by the current modelview, so this fixes them in world space.
    glLoadMatrixf(&view.m[0][0]);
    glEnable(GL_LIGHTING);
    // Direct3D's lighting: local viewer, specular added after texturing, no global ambient.
    const float black[4] = {0, 0, 0, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    // w = 1 makes all three lights positional. Each light also gets its own linear attenuation
    // factor.
    const float lightPos[3][4] = {{-11.0f, 11.4f, -16.3f, 1}, {0, 13.4f, 0, 1}, {11.0f, 11.4f, -16.3f, 1}};
    const float lin[3] = {0.2f, 0.2f, 0.1f};
    const float colour[4] = {0.69f, 0.69f, 0.69f, 1};
    for (int i = 0; i < 3; ++i) {
        GLenum l = GL_LIGHT0 + i;
        glEnable(l);
        glLightfv(l, GL_POSITION, lightPos[i]);
        glLightfv(l, GL_DIFFUSE, colour);
        glLightfv(l, GL_SPECULAR, colour);
        glLightfv(l, GL_AMBIENT, colour);
        glLightf(l, GL_LINEAR_ATTENUATION, lin[i]);
    }
    const float diffuse[4] = {0.8f, 0.8f, 0.8f, 1}, specular[4] = {0.5f, 0.5f, 0.5f, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1.5f);
    glEnable(GL_DEPTH_TEST);
    // Direct3D's default depth test (less or equal): a cube drawn again at the same place is shaded
    // again, as through the layer.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    // Clockwise triangles count as front faces, so culling drops the counter-clockwise ones.
    glFrontFace(GL_CW);
    glEnable(GL_NORMALIZE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // Client-side arrays with a stride of one Vertex are read at each draw, so vertices and
    // indices must stay alive and unmoved while frame runs.
    glVertexPointer(3, GL_FLOAT, sizeof(scene::Vertex), &vertices[0].x);
    glNormalPointer(GL_FLOAT, sizeof(scene::Vertex), &vertices[0].nx);
    glTexCoordPointer(2, GL_FLOAT, sizeof(scene::Vertex), &vertices[0].u);
    auto frame = [&] {
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int i = 0; i < draws; ++i) {
            D3DXMATRIX world = placement(i), mv;
            D3DXMatrixMultiply(&mv, &world, &view);
            // World times view in D3DX order applies the cube's translation first, then the
            // camera.
            glLoadMatrixf(&mv.m[0][0]);
            for (int s = 0; s < 6; ++s) glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, &indices[s * 6]);
        }
        glFinish();
    };
    frame();
    auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) frame();
    double fps = frames / seconds(start);
    std::vector<std::uint8_t> rows(W * H * 4);
    // glReadPixels returns the bottom row first.
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    plainFrame.width = W;
    plainFrame.height = H;
    plainFrame.rgba.resize(rows.size());
    // Flips rows so that row y of plainFrame is read row H - 1 - y; for example, row 0 comes from
    // row 479.
    for (UINT y = 0; y < H; ++y)
        std::copy_n(&rows[(H - 1 - y) * W * 4], W * 4, &plainFrame.rgba[y * W * 4]);
    // Releases the context from the thread before destroying it.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    return fps;
}

}  // namespace

int main(int argc, char** argv) {
    // Optional positional arguments: draws per frame (default 200) and frames (default 30).
    int draws = argc > 1 ? std::atoi(argv[1]) : 200;
    int frames = argc > 2 ? std::atoi(argv[2]) : 30;
    char folder[] = "/tmp/d3d9-bench-XXXXXX";
    // mkdtemp replaces the XXXXXX in folder in place and returns that buffer.
    std::filesystem::path dir = ::mkdtemp(folder);
    std::string config = (dir / "d3d9.config").string();
    FILE* f = std::fopen(config.c_str(), "w");
    // One adapter whose current mode is W x H, matching the back buffer that layerDevice requests.
    std::fprintf(f, "<d3d9config><adapter name=\"bench\"><current width=\"%u\" height=\"%u\"/></adapter></d3d9config>", W, H);
    std::fclose(f);
    // Discards every layer log message.
    d3d9layer::setLogSink([](int, const std::string&) {});
    // Alternating rounds, so that both see the same load; the median round of each counts.
    std::vector<double> plains, layers;
    // Plain and layer alternate within each round, so a change in machine load hits both sides
    // alike.
    for (int round = 0; round < 5; ++round) {
        plains.push_back(plainFps(draws, frames));
        layers.push_back(layerFps(draws, frames, config));
    }
    std::sort(plains.begin(), plains.end());
    std::sort(layers.begin(), layers.end());
    // Index 2 of five sorted values is the median.
    double plain = plains[2], layer = layers[2];
    std::filesystem::remove_all(dir);
    std::string summary;
    // sameImage fills summary with how the two last frames compare, and the summary is printed
    // below.
    d3d9layer::sameImage(layerFrame, plainFrame, 24, 0.02, &summary);
    // probe supplies the renderer name for the report.
    d3d9layer::Probe p = d3d9layer::probe();
    std::cout << "renderer: " << p.glRenderer << ", " << std::thread::hardware_concurrency() << " cores\n"
              << draws << " cubes per frame at " << W << "x" << H << ", " << frames << " frames, median of 5 rounds\n"
              << "plain OpenGL:   " << plain << " frames/s\n"
              << "through layer:  " << layer << " frames/s\n"
              << "ratio:          " << layer / plain << " (goal: at least 0.8)\n"
              << "last frames:    " << summary << "\n";
}
