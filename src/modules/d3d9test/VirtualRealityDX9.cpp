#include "VirtualRealityDX9.h"

namespace d3d9test {

void VirtualReality::createLight(const D3DCOLORVALUE& colour, D3DLIGHT9& light) {
    (void)colour;
    light = D3DLIGHT9{};
}

FrameWrapperDX9::FrameWrapperDX9() {
    D3DXMatrixIdentity(&m_parentTransform);
    D3DXMatrixIdentity(&m_boneOffset);
}
FrameWrapperDX9::FrameWrapperDX9(const FrameWrapperDX9& other) = default;
FrameWrapperDX9& FrameWrapperDX9::operator=(const FrameWrapperDX9& other) {
    m_parentTransform = other.m_parentTransform;
    m_frame = other.m_frame;
    return *this;
}
bool FrameWrapperDX9::draw(IDirect3DDevice9*) { return false; }
D3DXMATRIX FrameWrapperDX9::combinedTransform() const { return m_parentTransform; }
bool FrameWrapperDX9::loadTextures(IDirect3DDevice9*) { return false; }

SceneLoader::~SceneLoader() = default;
HRESULT SceneLoader::CreateFrame(LPCSTR, D3DXFRAME**) { return E_NOTIMPL; }
HRESULT SceneLoader::CreateMeshContainer(LPCSTR, const D3DXMESHDATA*, const D3DXMATERIAL*, const D3DXEFFECTINSTANCE*,
                                         DWORD, const DWORD*, ID3DXSkinInfo*, D3DXMESHCONTAINER**) {
    return E_NOTIMPL;
}
HRESULT SceneLoader::DestroyFrame(D3DXFRAME*) { return E_NOTIMPL; }
HRESULT SceneLoader::DestroyMeshContainer(D3DXMESHCONTAINER*) { return E_NOTIMPL; }
void SceneLoader::replaceRootDirectory(vnt::String&) {}
unsigned& SceneLoader::unnamedFrameCounter() {
    static unsigned counter = 0;
    return counter;
}

SkinnedMeshDX9::SkinnedMeshDX9(const SkinnedMeshDX9& other) { *this = other; }
SkinnedMeshDX9& SkinnedMeshDX9::operator=(const SkinnedMeshDX9& other) {
    if (this == &other) return *this;
    if (other.blendedMesh) other.blendedMesh->AddRef();
    if (other.boneCombinationTable) other.boneCombinationTable->AddRef();
    release();
    blendedMesh = other.blendedMesh;
    boneCombinationTable = other.boneCombinationTable;
    numBoneCombinations = other.numBoneCombinations;
    maxFaceInfluences = other.maxFaceInfluences;
    sourceMeshContainer = other.sourceMeshContainer;
    return *this;
}
void SkinnedMeshDX9::release() {
    if (blendedMesh) blendedMesh->Release();
    if (boneCombinationTable) boneCombinationTable->Release();
    blendedMesh = nullptr;
    boneCombinationTable = nullptr;
    sourceMeshContainer = nullptr;
}

vnt::OrderedHashTable<vnt::String, IDirect3DTexture9*>& textureTable() {
    static vnt::OrderedHashTable<vnt::String, IDirect3DTexture9*> table;
    return table;
}

VirtualRealityDX9::VirtualRealityDX9() = default;
VirtualRealityDX9::~VirtualRealityDX9() = default;
bool VirtualRealityDX9::setupAnimation(IDirect3DDevice9*) { return false; }
bool VirtualRealityDX9::loadVirtualReality(const vnt::String&, IDirect3DDevice9*) { return false; }
bool VirtualRealityDX9::advance(float) { return false; }
bool VirtualRealityDX9::render(IDirect3DDevice9*) { return false; }
D3DXVECTOR3 VirtualRealityDX9::cameraPosition() const { return m_viewer.translation(); }
D3DXVECTOR3 VirtualRealityDX9::cameraTarget() const { return m_viewer.lookAt(); }
bool VirtualRealityDX9::loadResource(const vnt::String&, IDirect3DDevice9*) { return false; }
int VirtualRealityDX9::resourceCount() const { return 0; }
void VirtualRealityDX9::createLight(const D3DCOLORVALUE& colour, D3DLIGHT9& light) {
    VirtualReality::createLight(colour, light);
}
void VirtualRealityDX9::release() {}
bool VirtualRealityDX9::reload(IDirect3DDevice9*) { return false; }
bool VirtualRealityDX9::testFrameLoadResult() { return false; }
bool VirtualRealityDX9::indexFrames(D3DXFRAME*) { return false; }
bool VirtualRealityDX9::testFrameIndex() { return false; }
bool VirtualRealityDX9::testIndexCompleteness(D3DXFRAME*) { return false; }
bool VirtualRealityDX9::createSkinInfoList() { return false; }
bool VirtualRealityDX9::constructSkinnedMesh(ID3DXSkinInfo*, D3DXMESHCONTAINER*) { return false; }
bool VirtualRealityDX9::testSkinnedMeshList() { return false; }
bool VirtualRealityDX9::setFrameBoneOffset() { return false; }
FrameWrapperDX9& VirtualRealityDX9::frameWrapper(const vnt::String&) { return m_frameIndex.valueAt(0); }
void VirtualRealityDX9::updateFrameMatrices(FrameWrapperDX9&) {}
bool VirtualRealityDX9::drawRigidFrames(IDirect3DDevice9*) { return false; }
bool VirtualRealityDX9::drawSkinnedMeshes(IDirect3DDevice9*) { return false; }

}  // namespace d3d9test
