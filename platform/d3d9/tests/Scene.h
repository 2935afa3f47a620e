#pragma once
// A lit, textured cube drawn with the values of the pipeline stress test: clear colour 0xFF7F7F7F,
// its three point lights, material with ambient equal to diffuse and power 1.5, stage-0 texture
// with linear filters, the left-handed look-at camera and its projection.

#include <cfloat>
#include <cmath>
#include <string>

#include "d3d9/Layer.h"
#include "d3d9/d3dx9.h"

namespace scene {

struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};
constexpr DWORD FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// 24 vertices, 12 faces; the faces of each side pair share one subset (0 to 5).
inline ID3DXMesh* makeCube(IDirect3DDevice9* device, float half) {
    ID3DXMesh* mesh = nullptr;
    if (FAILED(D3DXCreateMeshFVF(12, 24, D3DXMESH_MANAGED, FVF, device, &mesh))) return nullptr;
    Vertex* v = nullptr;
    mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    std::uint16_t* idx = nullptr;
    mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&idx));
    DWORD* attr = nullptr;
    mesh->LockAttributeBuffer(0, &attr);
    // Each side: normal, and two axes (right, down) as seen from outside, for clockwise faces.
    struct Side {
        float n[3], r[3], d[3];
    };
    const Side sides[6] = {
        {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}}, {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    for (int s = 0; s < 6; ++s) {
        const Side& sd = sides[s];
        for (int k = 0; k < 4; ++k) {
            float a = (k == 1 || k == 2) ? 1.f : -1.f;  // right
            float b = (k >= 2) ? 1.f : -1.f;            // down
            Vertex& vx = v[s * 4 + k];
            vx.x = half * (sd.n[0] + a * sd.r[0] + b * sd.d[0]);
            vx.y = half * (sd.n[1] + a * sd.r[1] + b * sd.d[1]);
            vx.z = half * (sd.n[2] + a * sd.r[2] + b * sd.d[2]);
            vx.nx = sd.n[0];
            vx.ny = sd.n[1];
            vx.nz = sd.n[2];
            vx.u = (a + 1) / 2;
            vx.v = (b + 1) / 2;
        }
        // Top left, top right, bottom right; top left, bottom right, bottom left: clockwise.
        const std::uint16_t base = static_cast<std::uint16_t>(s * 4);
        const std::uint16_t order[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 6; ++i) idx[s * 6 + i] = static_cast<std::uint16_t>(base + order[i]);
        attr[s * 2] = attr[s * 2 + 1] = static_cast<DWORD>(s);
    }
    mesh->UnlockAttributeBuffer();
    mesh->UnlockIndexBuffer();
    mesh->UnlockVertexBuffer();
    return mesh;
}

inline D3DLIGHT9 pointLight(float a0, float a1, float x, float y, float z) {
    D3DLIGHT9 l{};
    const D3DCOLORVALUE colour{0.690196097f, 0.690196097f, 0.690196097f, 1.0f};
    l.Type = D3DLIGHT_POINT;
    l.Diffuse = l.Specular = l.Ambient = colour;
    l.Range = std::sqrt(FLT_MAX);
    l.Falloff = 1.0f;
    l.Attenuation0 = a0;
    l.Attenuation1 = a1;
    l.Position = {x, y, z};
    return l;
}

// Camera, projection, lights and the basic render state of the stress test.
inline void setUp(IDirect3DDevice9* device) {
    D3DXVECTOR3 eye{28.0845108f, 21.3978062f, -30.7805405f}, at{0, 0, 0}, up{0, 1, 0};
    D3DXMATRIX view, projection, world;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.785398185f, 1.33f, 1.0f, FLT_MAX);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_WORLD, D3DXMatrixIdentity(&world));
    const D3DLIGHT9 lights[3] = {pointLight(1.0f, 0.2f, -11.0f, 11.4f, -16.3f), pointLight(1.0f, 0.2f, 0.0f, 13.4f, 0.0f),
                                 pointLight(1.0f, 0.1f, 11.0f, 11.4f, -16.3f)};
    for (DWORD i = 0; i < 3; ++i) {
        device->SetLight(i, &lights[i]);
        device->LightEnable(i, 1);
    }
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetRenderState(D3DRS_LIGHTING, 1);
    device->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
    device->SetRenderState(D3DRS_DITHERENABLE, 0);
}

inline void solidState(IDirect3DDevice9* device) {
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    device->SetRenderState(D3DRS_SPECULARENABLE, 1);
    device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 1);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
}

inline void wireframeState(IDirect3DDevice9* device) {
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ANTIALIASEDLINEENABLE, 1);
}

// One frame: clear, the cube's six subsets with the material and the texture, present.
inline void drawFrame(IDirect3DDevice9* device, ID3DXMesh* cube, IDirect3DTexture9* texture, bool present = true) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF7F7F7F, 1.0f, 0);
    device->BeginScene();
    D3DMATERIAL9 m{};
    m.Diffuse = {0.8f, 0.8f, 0.8f, 1.0f};
    m.Ambient = m.Diffuse;
    m.Specular = {0.5f, 0.5f, 0.5f, 1.0f};
    m.Power = 1.5f;
    for (DWORD s = 0; s < 6; ++s) {
        device->SetMaterial(&m);
        device->SetTexture(0, texture);
        cube->DrawSubset(s);
        device->SetTexture(0, nullptr);
    }
    device->EndScene();
    if (present) device->Present(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace scene
