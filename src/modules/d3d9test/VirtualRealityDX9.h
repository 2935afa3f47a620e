#pragma once
// The animated scene of the stress test: an X file loaded through the extension library's
// hierarchy loader, indexed by frame name, its skinned meshes turned into blended meshes, drawn
// with the fixed-function pipeline.

#include "Containers.h"
#include "PerspectiveViewer.h"
#include "VirtualReality.h"
#include "d3d9/d3d9.h"
#include "d3d9/d3dx9.h"

namespace d3d9test {

// One frame of the hierarchy with its parent's transform and its bone offset.
class FrameWrapperDX9 {
public:
    FrameWrapperDX9();
    FrameWrapperDX9(const FrameWrapperDX9& other);
    // Keeps its own bone offset.
    FrameWrapperDX9& operator=(const FrameWrapperDX9& other);
    virtual ~FrameWrapperDX9() = default;
    virtual bool draw(IDirect3DDevice9* renderDevice);

    void setFrame(D3DXFRAME* frame) { m_frame = frame; }
    D3DXFRAME* frame() const { return m_frame; }
    void setParentTransform(const D3DXMATRIX& matrix) { m_parentTransform = matrix; }
    const D3DXMATRIX& parentTransform() const { return m_parentTransform; }
    void setBoneOffset(const D3DXMATRIX& matrix) { m_boneOffset = matrix; }
    const D3DXMATRIX& boneOffset() const { return m_boneOffset; }
    // The frame's own transformation × the parent transform.
    D3DXMATRIX combinedTransform() const;
    bool loadTextures(IDirect3DDevice9* renderDevice);

private:
    D3DXMATRIX m_parentTransform;
    D3DXMATRIX m_boneOffset;
    D3DXFRAME* m_frame = nullptr;
};

// The allocator of the scene's frames and mesh containers.
class SceneLoader : public ID3DXAllocateHierarchy {
public:
    SceneLoader() = default;
    ~SceneLoader() override;
    HRESULT CreateFrame(LPCSTR name, D3DXFRAME** newFrame) override;
    HRESULT CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* meshData, const D3DXMATERIAL* materials,
                                const D3DXEFFECTINSTANCE* effectInstances, DWORD numMaterials, const DWORD* adjacency,
                                ID3DXSkinInfo* skinInfo, D3DXMESHCONTAINER** newMeshContainer) override;
    HRESULT DestroyFrame(D3DXFRAME* frame) override;
    HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* meshContainer) override;

    // Keeps only the last backslash-separated part, behind the texture root and a backslash.
    void replaceRootDirectory(vnt::String& path);
    void setTextureRootDirectory(const vnt::String& root) { m_textureRootDirectory = root; }
    void setUnnamedFramePrefix(const vnt::String& prefix) { m_unnamedFramePrefix = prefix; }

    // Numbers unnamed frames across the process; 0 again when a scene is released.
    static unsigned& unnamedFrameCounter();

private:
    vnt::String m_textureRootDirectory;
    vnt::String m_unnamedFramePrefix;
};

// A skinned mesh turned into a blended mesh.
struct SkinnedMeshDX9 {
    SkinnedMeshDX9() = default;
    SkinnedMeshDX9(const SkinnedMeshDX9& other);
    SkinnedMeshDX9& operator=(const SkinnedMeshDX9& other);
    ~SkinnedMeshDX9() { release(); }
    void release();

    ID3DXMesh* blendedMesh = nullptr;
    ID3DXBuffer* boneCombinationTable = nullptr;
    DWORD numBoneCombinations = 0;
    DWORD maxFaceInfluences = 0;
    D3DXMESHCONTAINER* sourceMeshContainer = nullptr;
};

// The process-wide table of textures by file name; it holds one reference each.
vnt::OrderedHashTable<vnt::String, IDirect3DTexture9*>& textureTable();

class VirtualRealityDX9 : public VirtualReality {
public:
    VirtualRealityDX9();
    ~VirtualRealityDX9() override;
    VirtualRealityDX9(const VirtualRealityDX9&) = delete;
    VirtualRealityDX9& operator=(const VirtualRealityDX9&) = delete;

    bool setupAnimation(IDirect3DDevice9* renderDevice) override;
    bool loadVirtualReality(const vnt::String& filename, IDirect3DDevice9* renderDevice) override;
    // False for an empty scene.
    bool advance(float timeStep) override;
    // False for an empty scene.
    bool render(IDirect3DDevice9* renderDevice) override;
    D3DXVECTOR3 cameraPosition() const override;
    D3DXVECTOR3 cameraTarget() const override;
    bool loadResource(const vnt::String& name, IDirect3DDevice9* renderDevice) override;
    int resourceCount() const override;
    void createLight(const D3DCOLORVALUE& colour, D3DLIGHT9& light) override;

    // Drops the loaded scene (the texture table stays).
    void release();
    // Loads the last file again.
    bool reload(IDirect3DDevice9* renderDevice);

    bool testFrameLoadResult();
    bool indexFrames(D3DXFRAME* frame);
    bool testFrameIndex();
    bool testIndexCompleteness(D3DXFRAME* frame);
    bool createSkinInfoList();
    bool constructSkinnedMesh(ID3DXSkinInfo* skinInfo, D3DXMESHCONTAINER* sourceContainer);
    bool testSkinnedMeshList();
    bool setFrameBoneOffset();
    // The stored wrapper of the frame; the name must be indexed.
    FrameWrapperDX9& frameWrapper(const vnt::String& name);

    void updateFrameMatrices(FrameWrapperDX9& wrapper);
    bool drawRigidFrames(IDirect3DDevice9* renderDevice);
    bool drawSkinnedMeshes(IDirect3DDevice9* renderDevice);

    // What was loaded, for tests and the stress test.
    D3DXFRAME* rootFrame() const { return m_rootFrame; }
    ID3DXAnimationController* animationController() const { return m_animationController; }
    vnt::OrderedHashTable<vnt::String, FrameWrapperDX9>& frameIndex() { return m_frameIndex; }
    const vnt::String& filename() const { return m_filename; }
    const vnt::Array<ID3DXSkinInfo*>& skinInfoList() const { return m_skinInfoList; }
    const vnt::Array<vnt::String>& skinnedFrameNames() const { return m_skinnedFrameNames; }
    vnt::Array<SkinnedMeshDX9>& skinnedMeshList() { return m_skinnedMeshList; }
    const PerspectiveViewer& viewer() const { return m_viewer; }
    const vnt::Array<D3DLIGHT9>& lights() const { return m_lights; }

private:
    D3DXFRAME* m_rootFrame = nullptr;
    ID3DXAnimationController* m_animationController = nullptr;
    SceneLoader m_sceneLoader;
    vnt::OrderedHashTable<vnt::String, FrameWrapperDX9> m_frameIndex;
    vnt::String m_filename;
    vnt::Array<ID3DXSkinInfo*> m_skinInfoList;
    vnt::Array<vnt::String> m_skinnedFrameNames;
    vnt::Array<SkinnedMeshDX9> m_skinnedMeshList;
    PerspectiveViewer m_viewer;
    vnt::Array<D3DLIGHT9> m_lights;
};

}  // namespace d3d9test
