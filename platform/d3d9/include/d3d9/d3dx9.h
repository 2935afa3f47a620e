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

// ---- Frame hierarchies, skinning and animation ------------------------------------------------

using LPSTR = char*;
using LPCSTR = const char*;

// Blended vertices: position, then 1 to 3 blend weights (the last weight is 1 minus their sum),
// then the parts named.
constexpr DWORD D3DFVF_XYZB1 = 0x006;
constexpr DWORD D3DFVF_XYZB2 = 0x008;
constexpr DWORD D3DFVF_XYZB3 = 0x00A;
constexpr DWORD D3DFVF_POSITION_MASK = 0x00E;

constexpr DWORD D3DXMESHOPT_VERTEXCACHE = 0x04000000;

struct D3DXMATERIAL {
    D3DMATERIAL9 MatD3D;
    LPSTR pTextureFilename;
};

struct D3DXEFFECTINSTANCE {
    LPSTR pEffectFilename;
    DWORD NumDefaults;
    void* pDefaults;
};

enum D3DXMESHDATATYPE : DWORD { D3DXMESHTYPE_MESH = 1, D3DXMESHTYPE_PMESH = 2, D3DXMESHTYPE_PATCHMESH = 3 };

// A progressive mesh draws like a mesh; a patch mesh is only held.
class ID3DXPMesh : public ID3DXMesh {};
class ID3DXPatchMesh : public IUnknown {
public:
    virtual DWORD GetNumPatches() = 0;
};

struct D3DXMESHDATA {
    D3DXMESHDATATYPE Type;
    union {
        ID3DXMesh* pMesh;
        ID3DXPMesh* pPMesh;
        ID3DXPatchMesh* pPatchMesh;
    };
};

class ID3DXSkinInfo;

struct D3DXMESHCONTAINER {
    LPSTR Name;
    D3DXMESHDATA MeshData;
    D3DXMATERIAL* pMaterials;
    D3DXEFFECTINSTANCE* pEffects;
    DWORD NumMaterials;
    DWORD* pAdjacency;  // three words per face
    ID3DXSkinInfo* pSkinInfo;
    D3DXMESHCONTAINER* pNextMeshContainer;
};

struct D3DXFRAME {
    LPSTR Name;
    D3DXMATRIX TransformationMatrix;
    D3DXMESHCONTAINER* pMeshContainer;
    D3DXFRAME* pFrameSibling;
    D3DXFRAME* pFrameFirstChild;
};

// The caller's allocator of frames and mesh containers; the loader calls it in file order.
class ID3DXAllocateHierarchy {
public:
    virtual HRESULT CreateFrame(LPCSTR name, D3DXFRAME** newFrame) = 0;
    virtual HRESULT CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* meshData, const D3DXMATERIAL* materials,
                                        const D3DXEFFECTINSTANCE* effectInstances, DWORD numMaterials,
                                        const DWORD* adjacency, ID3DXSkinInfo* skinInfo,
                                        D3DXMESHCONTAINER** newMeshContainer) = 0;
    virtual HRESULT DestroyFrame(D3DXFRAME* frame) = 0;
    virtual HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* meshContainer) = 0;

protected:
    virtual ~ID3DXAllocateHierarchy() = default;
};

// User data of the file's own templates: the layer has none to offer; pass null.
class ID3DXLoadUserData;

class ID3DXBuffer : public IUnknown {
public:
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};

// One subset of a blended mesh: its faces and vertices and the bones of its world matrices
// (BoneId[k] for world matrix k; 0xFFFFFFFF: slot not used). BoneId has max-face-influences slots.
struct D3DXBONECOMBINATION {
    DWORD AttribId;
    DWORD FaceStart;
    DWORD FaceCount;
    DWORD VertexStart;
    DWORD VertexCount;
    DWORD* BoneId;
};

class ID3DXSkinInfo : public IUnknown {
public:
    virtual DWORD GetNumBones() = 0;
    // Null for a bone out of range.
    virtual LPCSTR GetBoneName(DWORD bone) = 0;
    virtual D3DXMATRIX* GetBoneOffsetMatrix(DWORD bone) = 0;
    virtual DWORD GetNumBoneInfluences(DWORD bone) = 0;
    virtual HRESULT GetBoneInfluence(DWORD bone, DWORD* vertices, float* weights) = 0;
    virtual HRESULT GetMaxFaceInfluences(DWORD* maxFaceInfluences) = 0;
    // A mesh whose vertices carry blend weights, split into bone combinations of at most four
    // bones; drawing subset j blends its vertices with the device's world matrices 0..blend count.
    virtual HRESULT ConvertToBlendedMesh(ID3DXMesh* meshIn, DWORD options, const DWORD* adjacencyIn,
                                         DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap,
                                         DWORD* maxFaceInfluences, DWORD* numBoneCombinations,
                                         ID3DXBuffer** boneCombinationTable, ID3DXMesh** meshOut) = 0;
};

struct D3DXTRACK_DESC {
    float Weight;
    float Speed;
    double Position;
    BOOL Enable;
};

// Plays animation sets on tracks and writes the animated frames' matrices by frame name.
class ID3DXAnimationController : public IUnknown {
public:
    virtual UINT GetMaxNumTracks() = 0;
    virtual UINT GetNumAnimationSets() = 0;
    virtual HRESULT ResetTime() = 0;
    virtual double GetTime() = 0;
    // Moves global time by the step (negative steps allowed) and writes every animated frame's
    // matrix; the handler is not used.
    virtual HRESULT AdvanceTime(double timeDelta, void* callbackHandler) = 0;
    virtual HRESULT SetTrackEnable(UINT track, BOOL enable) = 0;
    virtual HRESULT SetTrackSpeed(UINT track, float speed) = 0;
    virtual HRESULT GetTrackDesc(UINT track, D3DXTRACK_DESC* desc) = 0;
};

// Loads a frame hierarchy from a text X file through the allocator; the controller is null when
// the file holds no animation set. Meshes are made with the options (D3DXMESH_MANAGED or
// D3DXMESH_SYSTEMMEM). A file that cannot be opened: D3DERR_NOTFOUND; a binary or compressed
// file, or a malformed one: D3DXERR_INVALIDDATA (the layer's log names the file and line).
VNTR_D3D9_API HRESULT D3DXLoadMeshHierarchyFromXW(LPCWSTR file, DWORD options, IDirect3DDevice9* device,
                                                  ID3DXAllocateHierarchy* allocator, ID3DXLoadUserData* userData,
                                                  D3DXFRAME** frameHierarchy,
                                                  ID3DXAnimationController** animationController);
// Destroys a hierarchy through the allocator that made it: mesh containers, then frames.
VNTR_D3D9_API HRESULT D3DXFrameDestroy(D3DXFRAME* frameRoot, ID3DXAllocateHierarchy* allocator);

constexpr HRESULT D3DERR_NOTFOUND = static_cast<HRESULT>(0x88760866u);
constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59u);
