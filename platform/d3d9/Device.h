#pragma once
// The device: a compatibility-profile GL context on an EGL display with an offscreen framebuffer of
// the back-buffer size; Direct3D state kept here and applied to GL at each draw.

#include <GL/gl.h>

#include "Internal.h"

namespace d3d9layer {

// One GL context; textures and fonts keep it alive as long as they need it.
class GlContext {
public:
    GlContext(EGLDisplay display, EGLContext context) : display(display), context(context) {}
    ~GlContext();
    bool makeCurrent() const;
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

private:
    EGLDisplay display;
    EGLContext context;
};


class Device final : public Counted<IDirect3DDevice9> {
public:
    // D3D_OK and the device, or the failure.
    static HRESULT create(IDirect3D9* owner, std::shared_ptr<const Configuration> config, UINT adapter,
                          D3DPRESENT_PARAMETERS parameters, HWND focus, DWORD behaviour, IDirect3DDevice9** out);

    HRESULT GetDirect3D(IDirect3D9** direct3D) override;
    HRESULT TestCooperativeLevel() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override;
    HRESULT Present(const RECT*, const RECT*, HWND, const void*) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT SetTexture(DWORD stage, IDirect3DTexture9* texture) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, void* sharedHandle) override;
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;
    HRESULT DrawPrimitiveUP(UINT triangleCount, const void* vertices, UINT stride) override;

    // For the layer's meshes, textures, fonts and sprites.
    bool makeCurrent();
    const std::shared_ptr<GlContext>& glContext() const { return context; }
    const Faults& faults() const { return config->faults; }
    const Configuration& configuration() const { return *config; }
    // worldSpace: the vertices are already in world space (the view alone applies).
    HRESULT drawIndexed(DWORD fvf, const void* vertices, UINT stride, const void* indices, bool indices32,
                        UINT firstIndex, UINT indexCount, bool worldSpace = false);
    // Vertices with blend weights: blended on the CPU with world matrices 0 to the blend count
    // (D3DRS_VERTEXBLEND), the last weight 1 minus the others, then drawn in world space. Only the
    // vertices [vertexStart, vertexEnd) are blended.
    HRESULT drawBlended(DWORD fvf, const void* vertices, UINT stride, const void* indices, bool indices32,
                        UINT firstIndex, UINT indexCount, UINT vertexStart, UINT vertexEnd);
    // Screen-space drawing in pixels from the top left, for the sprite.
    void beginScreenSpace(bool alphaBlend);
    void endScreenSpace();
    // Draws a textured quad in screen space (texture 0: untextured) in the colour.
    void drawScreenQuad(GLuint texture, float x0, float y0, float x1, float y1, D3DCOLOR color);
    bool readBack(Image& image);
    // Draws the image (the back buffer's size) over the back buffer.
    bool writeBack(const Image& image);
    // GL state was changed outside the draws (a texture made): set it all again at the next draw.
    void invalidateState() { dirty.all = true; }
    UINT width() const { return present.BackBufferWidth; }
    UINT height() const { return present.BackBufferHeight; }

private:
    Device(IDirect3D9* owner, std::shared_ptr<const Configuration> config, std::shared_ptr<GlContext> context);
    ~Device() override;

    bool buildTargets(const D3DPRESENT_PARAMETERS& parameters, std::string* error);
    void dropTargets();
    void defaultState();
    void applyState(DWORD fvf);
    void applyPipeline(DWORD fvf, bool lighting);
    void applyMaterial();
    void applyTexture(DWORD fvf);
    DWORD renderState(D3DRENDERSTATETYPE state) const;

    IDirect3D9* owner;
    std::shared_ptr<const Configuration> config;
    std::shared_ptr<GlContext> context;
    D3DPRESENT_PARAMETERS present{};
    GLuint framebuffer = 0, colour = 0, depthStencil = 0;
    GLuint resolveFramebuffer = 0, resolveColour = 0;
    int samples = 0;

    D3DMATRIX world[4]{};
    D3DMATRIX view{}, projection{};
    std::map<DWORD, DWORD> renderStates;
    DWORD magFilter = D3DTEXF_POINT, minFilter = D3DTEXF_POINT;
    D3DLIGHT9 lights[8]{};
    bool lightOn[8]{};
    D3DMATERIAL9 material{};
    IDirect3DTexture9* texture0 = nullptr;
    DWORD fvf = 0;
    bool inScene = false;
    // What changed since the last draw set the GL state.
    struct Dirty {
        bool all = true;
        bool material = true;
        bool texture = true;
        bool world = true;
    };
    Dirty dirty;
    DWORD appliedFvf = ~0u;
    struct Arrays {
        DWORD fvf = 0;
        const void* base = nullptr;
        UINT stride = 0;
    };
    Arrays arrays;
    std::vector<float> blended;  // the last blended vertices

    enum class Cooperation { Ready, Lost, NotReset };
    Cooperation cooperation = Cooperation::Ready;
    int lostPollsLeft = 0;
    UINT presents = 0;
};

// The GL name of a texture of this layer.
GLuint textureName(IDirect3DTexture9* texture);
// A texture from RGBA rows (top first), made in the device's context.
HRESULT makeTexture(Device* device, UINT width, UINT height, const std::uint8_t* rgba, IDirect3DTexture9** out);

}  // namespace d3d9layer
