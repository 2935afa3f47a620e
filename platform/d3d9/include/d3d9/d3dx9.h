#pragma once
// The extension library's part that the pipeline tests use: matrix helpers, meshes, textures from
// image files, and the font and sprite of the text overlay.

#include <string_view>
#include <vector>

#include "d3d9.h"

using LPCWSTR = const char16_t*;

using D3DXMATRIX = D3DMATRIX;
using D3DXVECTOR3 = D3DVECTOR;

VNTR_D3D9_API D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
// out = a × b (row vectors: first a, then b).
VNTR_D3D9_API D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);
VNTR_D3D9_API D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                                             const D3DXVECTOR3* up);
VNTR_D3D9_API D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear,
                                                     float zFar);
VNTR_D3D9_API D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
VNTR_D3D9_API D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle);
VNTR_D3D9_API D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle);

constexpr DWORD D3DXMESH_SYSTEMMEM = 0x110;
constexpr DWORD D3DXMESH_MANAGED = 0x220;
constexpr DWORD D3DXMESH_32BIT = 0x001;

// The faces [FaceStart, FaceStart + FaceCount) of subset AttribId use the vertices
// [VertexStart, VertexStart + VertexCount).
struct D3DXATTRIBUTERANGE {
    DWORD AttribId;
    DWORD FaceStart;
    DWORD FaceCount;
    DWORD VertexStart;
    DWORD VertexCount;
};

// A triangle mesh: vertices of one flexible vertex format, three indices per face (16 or 32 bits),
// one attribute (subset id) per face.
class ID3DXMesh : public IUnknown {
public:
    virtual DWORD GetFVF() = 0;
    virtual DWORD GetNumVertices() = 0;
    virtual DWORD GetNumFaces() = 0;
    virtual DWORD GetNumBytesPerVertex() = 0;
    virtual DWORD GetOptions() = 0;
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT LockVertexBuffer(DWORD flags, void** data) = 0;
    virtual HRESULT UnlockVertexBuffer() = 0;
    virtual HRESULT LockIndexBuffer(DWORD flags, void** data) = 0;
    virtual HRESULT UnlockIndexBuffer() = 0;
    virtual HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) = 0;
    virtual HRESULT UnlockAttributeBuffer() = 0;
    // Without a table the ranges are worked out from the attribute buffer.
    virtual HRESULT SetAttributeTable(const D3DXATTRIBUTERANGE* table, DWORD size) = 0;
    virtual HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) = 0;
    // Draws the faces of one subset with the device's current state.
    virtual HRESULT DrawSubset(DWORD attribId) = 0;
};

VNTR_D3D9_API HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf,
                                        IDirect3DDevice9* device, ID3DXMesh** mesh);

// PNG, BMP or JPEG; D3DERR_INVALIDCALL for a file that cannot be read or decoded.
VNTR_D3D9_API HRESULT D3DXCreateTextureFromFileW(IDirect3DDevice9* device, LPCWSTR file,
                                                 IDirect3DTexture9** texture);

constexpr DWORD D3DXSPRITE_ALPHABLEND = 0x10;
constexpr DWORD D3DXSPRITE_SORT_TEXTURE = 0x800;

class ID3DXSprite : public IUnknown {
public:
    // Sets up screen-space drawing (pixels, origin at the top left); alpha blending when asked.
    virtual HRESULT Begin(DWORD flags) = 0;
    // Restores the device state that Begin changed.
    virtual HRESULT End() = 0;
};

constexpr DWORD DT_TOP = 0x0;
constexpr DWORD DT_LEFT = 0x0;
constexpr DWORD DT_WORDBREAK = 0x10;
constexpr DWORD DT_NOCLIP = 0x100;
constexpr DWORD DT_CALCRECT = 0x400;

class ID3DXFont : public IUnknown {
public:
    // Draws `count` characters of the text (-1: up to its terminator) into the rectangle; with a
    // sprite that has begun, through it. Returns the height of the text drawn, 0 on failure.
    virtual int DrawTextW(ID3DXSprite* sprite, LPCWSTR text, int count, RECT* rect, DWORD format,
                          D3DCOLOR color) = 0;
    // The font file in use (tests and the log say which face was matched).
    virtual std::string fontFile() = 0;
};

// The face goes through the system's font matching ("Arial" finds a metric-compatible face);
// height is the character cell height in pixels, weight 400 normal and 700 bold.
VNTR_D3D9_API HRESULT D3DXCreateFontW(IDirect3DDevice9* device, int height, UINT width, UINT weight,
                                      UINT mipLevels, BOOL italic, DWORD charSet, DWORD outputPrecision,
                                      DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName, ID3DXFont** font);
VNTR_D3D9_API HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite);
