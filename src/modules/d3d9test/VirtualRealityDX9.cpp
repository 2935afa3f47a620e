/*
 * Loads an animated X-file scene through the D3DX hierarchy loader and draws it with the
 * fixed-function pipeline. SceneLoader builds each frame and mesh container, copying names,
 * materials and adjacency and taking its own references to meshes and skin info.
 * loadVirtualReality then checks the tree, indexes every frame by name in FrameWrapperDX9 records,
 * loads textures into the shared textureTable and turns each skinned container into a blended
 * mesh. Each render propagates parent transforms down the tree, draws rigid frames, then draws
 * blended meshes with per-bone world matrices. setupAnimation sets the camera and lights, advance
 * moves the animation, and release drops everything but the texture table.
 */
#include "VirtualRealityDX9.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "ModuleLog.h"
#include "vnt/Exception.h"
#include "vnt/Logger.h"

namespace d3d9test {

namespace {

// Throws vnt::AssertionFailure carrying the file, line and condition text when the condition is
// false.
#define SCENE_ASSERT(condition) \
    if (!(condition)) throw vnt::AssertionFailure(__FILE__, __LINE__, #condition)

const D3DXVECTOR3 CAMERA_START{28.0845108f, 21.3978062f, -30.7805405f};
const D3DCOLORVALUE LIGHT_COLOUR{0.690196097f, 0.690196097f, 0.690196097f, 1.0f};
// Per-light attenuation factors and position; the colour is shared by all three lights.
struct LightPlace {
    float attenuation[3];
    D3DVECTOR position;
};
// With attenuation 1, 0.2, 0 a point 10 units away is lit at 1/(1 + 0.2·10) = 1/3 of full
// intensity.
const LightPlace LIGHTS[3] = {
    {{1.0f, 0.2f, 0.0f}, {-11.0f, 11.4f, -16.3f}},
    {{1.0f, 0.2f, 0.0f}, {0.0f, 13.4f, 0.0f}},
    {{1.0f, 0.1f, 0.0f}, {11.0f, 11.4f, -16.3f}},
};
// Frame whose combined transform gives the camera position in advance; it must be present in the
// index or frameWrapper throws.
const char* const CAMERA_FRAME = "CameraDummy";

// Returns a null-terminated copy that the caller frees with delete[], or null when allocation
// fails.
char* copyText(const std::string& text) {
    char* copy = new (std::nothrow) char[text.size() + 1];
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Frees what a partly built container holds, and the container.
void freeContainer(D3DXMESHCONTAINER* container) {
    if (container == nullptr) return;
    delete[] container->Name;
    if (container->pMaterials != nullptr) {
        for (DWORD i = 0; i < container->NumMaterials; ++i) delete[] container->pMaterials[i].pTextureFilename;
        delete[] container->pMaterials;
    }
    // Releases only the union member that matches the mesh type; an unknown type releases nothing.
    switch (container->MeshData.Type) {
        case D3DXMESHTYPE_MESH:
            if (container->MeshData.pMesh) container->MeshData.pMesh->Release();
            break;
        case D3DXMESHTYPE_PMESH:
            if (container->MeshData.pPMesh) container->MeshData.pPMesh->Release();
            break;
        case D3DXMESHTYPE_PATCHMESH:
            if (container->MeshData.pPatchMesh) container->MeshData.pPatchMesh->Release();
            break;
    }
    if (container->pSkinInfo != nullptr) container->pSkinInfo->Release();
    delete[] container->pAdjacency;
    delete container;
}

}  // namespace

// ---- VirtualReality ----------------------------------------------------------------------------

void VirtualReality::createLight(const D3DCOLORVALUE& colour, D3DLIGHT9& light) {
    light = D3DLIGHT9{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = colour;
    // The square root of the largest float, about 1.8e19, so no geometry falls outside the light.
    light.Range = std::sqrt(std::numeric_limits<float>::max());
    light.Falloff = 1.0f;
    light.Attenuation0 = 0.0f;
    // Attenuation of 0, 1, 0 makes intensity fall off as 1/d; callers overwrite these per light.
    light.Attenuation1 = 1.0f;
    light.Attenuation2 = 0.0f;
}

// ---- FrameWrapperDX9 ---------------------------------------------------------------------------

FrameWrapperDX9::FrameWrapperDX9() {
    // Both start as identity, so a root frame's combined transform is just its own matrix and a
    // frame never named by a bone gets no offset.
    D3DXMatrixIdentity(&m_parentTransform);
    D3DXMatrixIdentity(&m_boneOffset);
}

FrameWrapperDX9::FrameWrapperDX9(const FrameWrapperDX9& other) = default;

FrameWrapperDX9& FrameWrapperDX9::operator=(const FrameWrapperDX9& other) {
    m_parentTransform = other.m_parentTransform;
    m_frame = other.m_frame;
    return *this;
}

// D3DX uses row vectors, so the frame's local matrix is applied first and the parent's second.
D3DXMATRIX FrameWrapperDX9::combinedTransform() const {
    D3DXMATRIX combined;
    D3DXMatrixMultiply(&combined, &m_frame->TransformationMatrix, &m_parentTransform);
    return combined;
}

bool FrameWrapperDX9::loadTextures(IDirect3DDevice9* renderDevice) {
    VNT_TRACE(moduleLogger(), "FrameWrapperDX9::loadTextures");
    SCENE_ASSERT(renderDevice != NULL);
    SCENE_ASSERT(m_frame != NULL);
    // The table is shared by all frames, so a texture file is loaded once however many materials
    // name it.
    auto& table = textureTable();
    for (D3DXMESHCONTAINER* c = m_frame->pMeshContainer; c != nullptr; c = c->pNextMeshContainer) {
        for (DWORD i = 0; i < c->NumMaterials; ++i) {
            const char* file = c->pMaterials[i].pTextureFilename;
            // Materials without a texture name, or with one already loaded, need no work.
            if (file == nullptr || *file == 0 || table.contains(file)) continue;
            IDirect3DTexture9* texture = nullptr;
            const std::u16string wide = vnt::String(file).getUCS2Buffer();
            // A file that fails to load is only logged; its materials later find no texture and
            // draw untextured.
            if (FAILED(D3DXCreateTextureFromFileW(renderDevice, wide.c_str(), &texture))) {
                VNT_LOG(moduleLogger(), ERROR) << "FrameWrapperDX9 fail to load texture file " << file;
                continue;
            }
            // On insertion failure the new texture is released here because the table holds no
            // reference to it.
            if (!table.insert(file, texture)) {
                texture->Release();
                VNT_LOG(moduleLogger(), ERROR) << "Cannot insert texture " << file;
                return false;
            }
        }
    }
    return true;
}

bool FrameWrapperDX9::draw(IDirect3DDevice9* renderDevice) {
    SCENE_ASSERT(renderDevice != NULL);
    D3DXMATRIX world;
    const D3DXMATRIX combined = combinedTransform();
    // The world matrix is the combined transform followed by the bone offset set from skin info.
    D3DXMatrixMultiply(&world, &combined, &m_boneOffset);
    auto& table = textureTable();
    for (D3DXMESHCONTAINER* c = m_frame->pMeshContainer; c != nullptr; c = c->pNextMeshContainer) {
        // Set again for each container, since every container of the frame shares the same world
        // matrix.
        renderDevice->SetTransform(D3DTS_WORLD, &world);
        for (DWORD i = 0; i < c->NumMaterials; ++i) {
            renderDevice->SetMaterial(&c->pMaterials[i].MatD3D);
            const char* file = c->pMaterials[i].pTextureFilename;
            // A name not found in the table leaves stage 0 empty, since the texture was cleared
            // after the previous subset.
            if (file != nullptr && *file != 0)
                if (IDirect3DTexture9** texture = table.find(file)) renderDevice->SetTexture(0, *texture);
            switch (c->MeshData.Type) {
                case D3DXMESHTYPE_MESH:
                    if (FAILED(c->MeshData.pMesh->DrawSubset(i))) {
                        VNT_LOG(moduleLogger(), ERROR) << "DrawSubset of " << m_frame->Name << " " << c->Name << " "
                                                       << static_cast<unsigned>(i) << " fails\n";
                        // The texture is unbound before returning so later draws are not left with
                        // this material's texture.
                        renderDevice->SetTexture(0, nullptr);
                        return false;
                    }
                    break;
                case D3DXMESHTYPE_PMESH:
                    if (FAILED(c->MeshData.pPMesh->DrawSubset(i))) {
                        renderDevice->SetTexture(0, nullptr);
                        return false;
                    }
                    break;
                // Patch meshes are kept in the container but never drawn.
                case D3DXMESHTYPE_PATCHMESH:
                    break;
                default:
                    VNT_LOG(moduleLogger(), ERROR) << "Not drawing mesh";
                    break;
            }
            // Clearing after each subset keeps a texture from carrying over to an untextured one.
            renderDevice->SetTexture(0, nullptr);
        }
    }
    return true;
}

// ---- SceneLoader -------------------------------------------------------------------------------

unsigned& SceneLoader::unnamedFrameCounter() {
    // Function-local static shared by every SceneLoader; reset to 0 here and in
    // VirtualRealityDX9::release so a reload gives unnamed frames the same names.
    static unsigned counter = 0;
    return counter;
}

SceneLoader::~SceneLoader() { unnamedFrameCounter() = 0; }

HRESULT SceneLoader::CreateFrame(LPCSTR name, D3DXFRAME** newFrame) {
    VNT_TRACE(moduleLogger(), "SceneLoader::CreateFrame");
    // Value-initialised, so every pointer and the matrix start at zero.
    D3DXFRAME* frame = new (std::nothrow) D3DXFRAME{};
    SCENE_ASSERT(frame != NULL);
    std::string frameName = name != nullptr ? name : "";
    // An empty or null name becomes prefix plus counter: with prefix "dummy_" and counter 2 the
    // frame is named "dummy_2" and the counter becomes 3, which keeps index keys distinct.
    if (frameName.empty()) frameName = m_unnamedFramePrefix.utf8() + std::to_string(unnamedFrameCounter()++);
    frame->Name = copyText(frameName);
    if (frame->Name == nullptr) {
        delete frame;
        VNT_LOG(moduleLogger(), ERROR) << "Cannot create frame name";
        return E_OUTOFMEMORY;
    }
    *newFrame = frame;
    return S_OK;
}

HRESULT SceneLoader::CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* meshData, const D3DXMATERIAL* materials,
                                         const D3DXEFFECTINSTANCE*, DWORD numMaterials, const DWORD* adjacency,
                                         ID3DXSkinInfo* skinInfo, D3DXMESHCONTAINER** newMeshContainer) {
    VNT_TRACE(moduleLogger(), "SceneLoader::CreateMeshContainer");
    D3DXMESHCONTAINER* container = new (std::nothrow) D3DXMESHCONTAINER{};
    SCENE_ASSERT(container != NULL);
    // The container is freed before the assertion throws, so a null name does not leak it.
    if (name == nullptr) {
        delete container;
        SCENE_ASSERT(name != NULL);
    }
    const std::string fileName = name;
    container->Name = copyText(fileName);
    if (container->Name == nullptr) {
        freeContainer(container);
        return E_OUTOFMEMORY;
    }
    const std::string containerName = container->Name;
    // Confirms the copy holds the whole name.
    SCENE_ASSERT(containerName.size() == fileName.size());

    if (materials != nullptr && numMaterials != 0) {
        // Value-initialised so every pTextureFilename starts null and freeContainer can run after
        // a failure partway through the loop.
        container->pMaterials = new (std::nothrow) D3DXMATERIAL[numMaterials]{};
        if (container->pMaterials == nullptr) {
            freeContainer(container);
            return E_OUTOFMEMORY;
        }
        // Set only after the allocation succeeds, so freeContainer never walks an array that does
        // not exist.
        container->NumMaterials = numMaterials;
        for (DWORD i = 0; i < numMaterials; ++i) {
            D3DXMATERIAL& m = container->pMaterials[i];
            m.MatD3D = materials[i].MatD3D;
            // Ambient is forced to the diffuse colour and the specular power to 1.5 for every
            // material.
            m.MatD3D.Ambient = m.MatD3D.Diffuse;
            m.MatD3D.Power = 1.5f;
            if (materials[i].pTextureFilename != nullptr && *materials[i].pTextureFilename != 0) {
                vnt::String path(materials[i].pTextureFilename);
                // A source path such as "C:\art\wood.bmp" becomes ".\textures\wood.bmp" under the
                // root set in loadVirtualReality.
                replaceRootDirectory(path);
                m.pTextureFilename = copyText(path.utf8());
                if (m.pTextureFilename == nullptr) {
                    freeContainer(container);
                    return E_OUTOFMEMORY;
                }
            }
        }
    }

    if (meshData != nullptr) {
        DWORD faces = 0;
        // The type is set before the switch so freeContainer releases the right member if a later
        // step fails.
        container->MeshData.Type = meshData->Type;
        switch (meshData->Type) {
            case D3DXMESHTYPE_MESH:
                container->MeshData.pMesh = meshData->pMesh;
                if (meshData->pMesh) {
                    // The container takes its own reference, released by freeContainer when the
                    // loader destroys it.
                    meshData->pMesh->AddRef();
                    faces = meshData->pMesh->GetNumFaces();
                }
                break;
            case D3DXMESHTYPE_PMESH:
                container->MeshData.pPMesh = meshData->pPMesh;
                if (meshData->pPMesh) {
                    meshData->pPMesh->AddRef();
                    faces = meshData->pPMesh->GetNumFaces();
                }
                break;
            case D3DXMESHTYPE_PATCHMESH:
                container->MeshData.pPatchMesh = meshData->pPatchMesh;
                // Patch meshes leave faces at 0, so no adjacency is copied for them.
                if (meshData->pPatchMesh) meshData->pPatchMesh->AddRef();
                break;
            default:
                freeContainer(container);
                return E_INVALIDARG;
        }
        VNT_LOG(moduleLogger(), INFO) << "Copying adjacency data numFaces =" << static_cast<unsigned>(faces);
        if (adjacency != nullptr && faces != 0) {
            // Three neighbour entries per face: 100 faces give 300 DWORDs, or 1200 bytes copied.
            container->pAdjacency = new (std::nothrow) DWORD[faces * 3];
            if (container->pAdjacency == nullptr) {
                freeContainer(container);
                return E_OUTOFMEMORY;
            }
            std::memcpy(container->pAdjacency, adjacency, sizeof(DWORD) * faces * 3);
        }
    }
    // Also held by reference; createSkinInfoList adds a second reference for the scene's own list.
    container->pSkinInfo = skinInfo;
    if (skinInfo != nullptr) skinInfo->AddRef();
    *newMeshContainer = container;
    return S_OK;
}

HRESULT SceneLoader::DestroyFrame(D3DXFRAME* frame) {
    // Name was allocated by copyText with new[], so it needs delete[].
    if (frame != nullptr) delete[] frame->Name;
    delete frame;
    return S_OK;
}

HRESULT SceneLoader::DestroyMeshContainer(D3DXMESHCONTAINER* meshContainer) {
    if (meshContainer == nullptr) return E_INVALIDARG;
    freeContainer(meshContainer);
    return S_OK;
}

// An empty path is left unchanged; a path without a backslash keeps its whole text as the file
// part.
void SceneLoader::replaceRootDirectory(vnt::String& path) {
    if (path.utf8().empty()) {
        VNT_LOG(moduleLogger(), INFO) << "User passes an empty string to replaceRootDirectory";
        return;
    }
    const std::string& text = path.utf8();
    const std::size_t cut = text.rfind('\\');
    const std::string last = cut == std::string::npos ? text : text.substr(cut + 1);
    path = m_textureRootDirectory + vnt::String("\\") + vnt::String(last);
}

// ---- SkinnedMeshDX9 ----------------------------------------------------------------------------

SkinnedMeshDX9::SkinnedMeshDX9(const SkinnedMeshDX9& other) { *this = other; }

// Taking the new references before releasing the old ones keeps a shared mesh alive when this
// record and the other point to the same objects.
SkinnedMeshDX9& SkinnedMeshDX9::operator=(const SkinnedMeshDX9& other) {
    if (this == &other) return *this;
    if (other.blendedMesh) other.blendedMesh->AddRef();
    if (other.boneCombinationTable) other.boneCombinationTable->AddRef();
    release();
    blendedMesh = other.blendedMesh;
    boneCombinationTable = other.boneCombinationTable;
    numBoneCombinations = other.numBoneCombinations;
    maxFaceInfluences = other.maxFaceInfluences;
    // The source container is borrowed, not referenced; it belongs to the frame tree.
    sourceMeshContainer = other.sourceMeshContainer;
    return *this;
}

void SkinnedMeshDX9::release() {
    if (blendedMesh) blendedMesh->Release();
    if (boneCombinationTable) boneCombinationTable->Release();
    blendedMesh = nullptr;
    boneCombinationTable = nullptr;
    // Zeroing the pointers lets release run again, from the destructor or operator=, without a
    // second Release.
    sourceMeshContainer = nullptr;
}

vnt::OrderedHashTable<vnt::String, IDirect3DTexture9*>& textureTable() {
    // Created on first use and shared by every scene in the process.
    static vnt::OrderedHashTable<vnt::String, IDirect3DTexture9*> table;
    return table;
}

// ---- VirtualRealityDX9: loading ----------------------------------------------------------------

VirtualRealityDX9::VirtualRealityDX9() = default;

VirtualRealityDX9::~VirtualRealityDX9() {
    VNT_TRACE(moduleLogger(), "VirtualRealityDX9::~VirtualRealityDX9()");
    auto& table = textureTable();
    // The table owns one reference per texture; releasing them here empties it for every scene,
    // not only this one.
    for (unsigned i = 0; i < table.keyCount(); ++i)
        if (table.valueAt(i) != nullptr) table.valueAt(i)->Release();
    table.clear();
    release();
}

bool VirtualRealityDX9::loadVirtualReality(const vnt::String& filename, IDirect3DDevice9* aRenderDevice) {
    VNT_TRACE(moduleLogger(), "VirtualRealityDX9::loadVirtualReality");
    SCENE_ASSERT(filename.size() != 0);
    SCENE_ASSERT(aRenderDevice != NULL);
    // Drops any earlier scene through the same loader before its fields are overwritten.
    release();
    m_sceneLoader.setTextureRootDirectory(".\\textures");
    m_sceneLoader.setUnnamedFramePrefix("dummy_");

    const std::u16string wide = filename.getUCS2Buffer();
    // Managed memory is tried first; D3DERR_INVALIDCALL retries with system memory, and any other
    // result ends the loop.
    const DWORD options[] = {D3DXMESH_MANAGED, D3DXMESH_SYSTEMMEM};
    HRESULT result = E_FAIL;
    for (DWORD meshOptions : options) {
        result = D3DXLoadMeshHierarchyFromXW(wide.c_str(), meshOptions, aRenderDevice, &m_sceneLoader, nullptr,
                                             &m_rootFrame, &m_animationController);
        if (result != D3DERR_INVALIDCALL) break;
        VNT_LOG(moduleLogger(), ERROR) << "Switching to system memory";
    }
    if (FAILED(result)) {
        VNT_LOG(moduleLogger(), ERROR) << "VirtualRealityDX9::loadVirtualReality failed to load " << filename << " "
                                       << result;
        return false;
    }
    if (!testFrameLoadResult()) {
        VNT_LOG(moduleLogger(), ERROR) << "VirtualRealityDX9::testFrameLoadResult() failed";
        return false;
    }
    if (!indexFrames(m_rootFrame)) {
        VNT_LOG(moduleLogger(), ERROR) << "Frame indexing fails";
        return false;
    }
    // Texture load results are not checked; loadTextures logs its own failures.
    for (unsigned i = 0; i < m_frameIndex.keyCount(); ++i) m_frameIndex.valueAt(i).loadTextures(aRenderDevice);
    if (!testFrameIndex()) {
        VNT_LOG(moduleLogger(), ERROR) << "Frame has been indexed incorrectly";
        return false;
    }
    // Bone offsets are set only when every skin info was turned into a valid blended mesh record;
    // a scene without skin stops at the list checks.
    if (createSkinInfoList() && testSkinnedMeshList()) setFrameBoneOffset();

    m_animationController->ResetTime();
    const UINT tracks = m_animationController->GetMaxNumTracks();
    for (UINT t = 0; t < tracks; ++t) {
        m_animationController->SetTrackEnable(t, 1);
        // Every track is enabled and runs at speed -1.
        m_animationController->SetTrackSpeed(t, -1.0f);
    }
    // Stored only after success, so reload uses the last file that loaded.
    m_filename = filename;
    return true;
}

namespace {

// The frame, its siblings, then its first child.
bool walkContainers(D3DXFRAME* frame) {
    bool ok = true;
    for (D3DXFRAME* f = frame; f != nullptr; f = f->pFrameSibling) {
        for (D3DXMESHCONTAINER* c = f->pMeshContainer; c != nullptr; c = c->pNextMeshContainer) {
            // A missing material only logs a warning and does not fail the check.
            if (c->NumMaterials == 0 || c->pMaterials == nullptr)
                VNT_LOG(moduleLogger(), ERROR) << "Warning : " << f->Name << " meshContainer does not have a material";
            const D3DXMESHDATA& d = c->MeshData;
            // A container whose mesh pointer is null for its type fails the check, but the walk
            // goes on so every container is logged.
            if ((d.Type == D3DXMESHTYPE_MESH && d.pMesh == nullptr) ||
                (d.Type == D3DXMESHTYPE_PMESH && d.pPMesh == nullptr) ||
                (d.Type == D3DXMESHTYPE_PATCHMESH && d.pPatchMesh == nullptr))
                ok = false;
        }
    }
    // Recurses into the first child of each sibling, so the whole tree below the frame is visited.
    for (D3DXFRAME* f = frame; f != nullptr; f = f->pFrameSibling)
        if (!walkContainers(f->pFrameFirstChild)) ok = false;
    return ok;
}

}  // namespace

bool VirtualRealityDX9::testFrameLoadResult() {
    VNT_TRACE(moduleLogger(), "VirtualRealityDX9::testFrameLoadResult");
    if (m_rootFrame == nullptr) {
        VNT_LOG(moduleLogger(), ERROR) << "No root frame loaded";
        return false;
    }
    if (m_animationController == nullptr) {
        VNT_LOG(moduleLogger(), ERROR) << "No animation controller loaded";
        return false;
    }
    // A scene with no animation sets is refused, since advance drives everything through the
    // controller.
    if (m_animationController->GetNumAnimationSets() == 0) {
        VNT_LOG(moduleLogger(), ERROR) << "VirtualReality Controller does not contain any data";
        return false;
    }
    return walkContainers(m_rootFrame);
}

// Inserts in preorder: the frame, then its siblings' chain, then its children; any insertion the
// table refuses stops the walk with false.
bool VirtualRealityDX9::indexFrames(D3DXFRAME* frame) {
    if (frame == nullptr) return true;
    FrameWrapperDX9 wrapper;
    wrapper.setFrame(frame);
    if (!m_frameIndex.insert(frame->Name, wrapper)) {
        VNT_LOG(moduleLogger(), ERROR) << frame->Name << " insertion failed";
        return false;
    }
    return indexFrames(frame->pFrameSibling) && indexFrames(frame->pFrameFirstChild);
}

// Checks both directions: each index entry names its own frame here, and testIndexCompleteness
// finds each tree frame in the index.
bool VirtualRealityDX9::testFrameIndex() {
    VNT_TRACE(moduleLogger(), "VirtualRealityDX9::testFrameIndex");
    for (unsigned i = 0; i < m_frameIndex.keyCount(); ++i) {
        const vnt::String& key = m_frameIndex.keyAt(i);
        D3DXFRAME* frame = m_frameIndex.valueAt(i).frame();
        if (frame == nullptr) {
            VNT_LOG(moduleLogger(), ERROR) << "Index " << key << " contains a FrameWrapperDX9 with no frame";
            return false;
        }
        if (key != vnt::String(frame->Name)) {
            VNT_LOG(moduleLogger(), ERROR) << "HashKey " << key << " mismatch with stored frame";
            return false;
        }
    }
    return testIndexCompleteness(m_rootFrame);
}

bool VirtualRealityDX9::testIndexCompleteness(D3DXFRAME* frame) {
    if (frame == nullptr) return true;
    FrameWrapperDX9* wrapper = m_frameIndex.find(frame->Name);
    if (wrapper == nullptr) {
        VNT_LOG(moduleLogger(), ERROR) << "Cannot find FrameWrapperDX9 " << frame->Name;
        return false;
    }
    if (wrapper->frame() != frame) {
        VNT_LOG(moduleLogger(), ERROR) << "FrameWrapperDX9 " << frame->Name << " points to the wrong frame";
        return false;
    }
    return testIndexCompleteness(frame->pFrameSibling) && testIndexCompleteness(frame->pFrameFirstChild);
}

bool VirtualRealityDX9::createSkinInfoList() {
    VNT_TRACE(moduleLogger(), "VirtualRealityDX9::createSkinInfoList");
    if (m_frameIndex.keyCount() == 0) {
        VNT_LOG(moduleLogger(), ERROR) << "VirtualRealityDX9::createSkinInfoList invoked on an empty m_frameIndex";
        return false;
    }
    for (unsigned i = 0; i < m_frameIndex.keyCount(); ++i) {
        D3DXFRAME* frame = m_frameIndex.valueAt(i).frame();
        for (D3DXMESHCONTAINER* c = frame->pMeshContainer; c != nullptr; c = c->pNextMeshContainer) {
            if (c->pSkinInfo == nullptr) continue;
            // The list takes its own reference, released in release; m_skinInfoList and
            // m_skinnedFrameNames grow together so entries share an index.
            c->pSkinInfo->AddRef();
            m_skinInfoList.append(c->pSkinInfo);
            m_skinnedFrameNames.append(frame->Name);
            constructSkinnedMesh(c->pSkinInfo, c);
        }
    }
    return true;
}

bool VirtualRealityDX9::constructSkinnedMesh(ID3DXSkinInfo* skinInfo, D3DXMESHCONTAINER* sourceContainer) {
    VNT_TRACE(moduleLogger(), "VirtualRealityDX9::constructSkinnedMesh");
    SCENE_ASSERT(skinInfo != NULL);
    SCENE_ASSERT(sourceContainer != NULL);
    // The source must be a plain mesh, since ConvertToBlendedMesh reads pMesh.
    SCENE_ASSERT(sourceContainer->MeshData.pMesh != NULL);
    SkinnedMeshDX9 record;
    const HRESULT result = skinInfo->ConvertToBlendedMesh(
        sourceContainer->MeshData.pMesh, D3DXMESH_MANAGED | D3DXMESHOPT_VERTEXCACHE, sourceContainer->pAdjacency,
        nullptr, nullptr, nullptr, &record.maxFaceInfluences, &record.numBoneCombinations,
        &record.boneCombinationTable, &record.blendedMesh);
    if (FAILED(result)) {
        VNT_LOG(moduleLogger(), ERROR) << "ConvertToBlendedMesh fails " << result;
        return false;  // the record releases what was made
    }
    record.sourceMeshContainer = sourceContainer;
    // The appended copy takes its own references through operator=, and the local record releases
    // its own on return, leaving one reference held by the list.
    m_skinnedMeshList.append(record);
    return true;
}

bool VirtualRealityDX9::testSkinnedMeshList() {
    // Pairs skin info and blended mesh records by index, as drawSkinnedMeshes does.
    for (unsigned i = 0; i < m_skinInfoList.size(); ++i) {
        if (m_skinInfoList[i] == nullptr) {
            VNT_LOG(moduleLogger(), ERROR) << "Skin Info List " << i << " contains NULL ID3DXSkinInfo pointer";
            return false;
        }
        if (m_skinnedMeshList.size() == 0) {
            VNT_LOG(moduleLogger(), ERROR) << "Skinned Mesh List contains no data";
            return false;
        }
        const SkinnedMeshDX9& record = m_skinnedMeshList[i];
        if (record.blendedMesh == nullptr || record.boneCombinationTable == nullptr) {
            VNT_LOG(moduleLogger(), ERROR) << "Skinned Mesh List contains invalid data";
            return false;
        }
    }
    return true;
}

bool VirtualRealityDX9::setFrameBoneOffset() {
    VNT_TRACE(moduleLogger(), "VirtualRealityDX9::setFrameBoneOffset");
    if (m_skinInfoList.size() == 0 || m_frameIndex.keyCount() == 0) {
        VNT_LOG(moduleLogger(), ERROR) << "Cannot operate on empty list";
        return false;
    }
    for (unsigned i = 0; i < m_skinInfoList.size(); ++i) {
        ID3DXSkinInfo* skinInfo = m_skinInfoList[i];
        SCENE_ASSERT(skinInfo != NULL);
        // Each bone's offset goes to the wrapper of the frame with the bone's name; a bone whose
        // frame is not indexed makes frameWrapper throw.
        for (DWORD b = 0; b < skinInfo->GetNumBones(); ++b)
            frameWrapper(skinInfo->GetBoneName(b)).setBoneOffset(*skinInfo->GetBoneOffsetMatrix(b));
    }
    return true;
}

FrameWrapperDX9& VirtualRealityDX9::frameWrapper(const vnt::String& name) {
    FrameWrapperDX9* wrapper = m_frameIndex.find(name);
    // Throws rather than return a null reference, so callers need no check.
    if (wrapper == nullptr) throw vnt::AssertionFailure(__FILE__, __LINE__, "m_frameIndex.contains(name)");
    return *wrapper;
}

void VirtualRealityDX9::release() {
    // D3DXFrameDestroy calls the loader's DestroyFrame and DestroyMeshContainer for every frame
    // and container.
    if (m_rootFrame != nullptr) D3DXFrameDestroy(m_rootFrame, &m_sceneLoader);
    m_rootFrame = nullptr;
    SceneLoader::unnamedFrameCounter() = 0;
    if (m_animationController != nullptr) m_animationController->Release();
    m_animationController = nullptr;
    // Blended meshes release their references through SkinnedMeshDX9's destructor as the list is
    // cleared.
    m_frameIndex.clear();
    m_skinnedMeshList.clear();
    for (unsigned i = 0; i < m_skinInfoList.size(); ++i)
        if (m_skinInfoList[i] != nullptr) m_skinInfoList[i]->Release();
    m_skinInfoList.clear();
    m_skinnedFrameNames.clear();
}

bool VirtualRealityDX9::reload(IDirect3DDevice9* renderDevice) {
    SCENE_ASSERT(renderDevice != NULL);
    return loadVirtualReality(m_filename, renderDevice);
}

D3DXVECTOR3 VirtualRealityDX9::cameraPosition() const { return m_viewer.translation(); }
D3DXVECTOR3 VirtualRealityDX9::cameraTarget() const { return m_viewer.lookAt(); }
// This scene loads no separate resources: the call always fails and the count is always 0.
bool VirtualRealityDX9::loadResource(const vnt::String&, IDirect3DDevice9*) { return false; }
int VirtualRealityDX9::resourceCount() const { return 0; }

// ---- VirtualRealityDX9: animation and drawing --------------------------------------------------

void VirtualRealityDX9::createLight(const D3DCOLORVALUE& colour, D3DLIGHT9& light) {
    VirtualReality::createLight(colour, light);
    // Unlike the base light, specular and ambient take the same colour as diffuse.
    light.Specular = colour;
    light.Ambient = colour;
}

bool VirtualRealityDX9::setupAnimation(IDirect3DDevice9* renderDevice) {
    VNT_TRACE(moduleLogger(), "VirtualRealityDX9::setupAnimation");
    SCENE_ASSERT(renderDevice != NULL);
    // The camera starts at CAMERA_START looking at the origin; advance later moves only its
    // translation.
    m_viewer.setLookAt({0.0f, 0.0f, 0.0f});
    m_viewer.setTranslation(CAMERA_START);
    const D3DXMATRIX view = m_viewer.viewTransform();
    const D3DXMATRIX projection = m_viewer.projectionTransform();
    renderDevice->SetTransform(D3DTS_VIEW, &view);
    renderDevice->SetTransform(D3DTS_PROJECTION, &projection);

    D3DLIGHT9 light;
    createLight(LIGHT_COLOUR, light);
    // Cleared so repeated setup does not pile up copies.
    m_lights.clear();
    for (DWORD i = 0; i < 3; ++i) {
        light.Attenuation0 = LIGHTS[i].attenuation[0];
        light.Attenuation1 = LIGHTS[i].attenuation[1];
        light.Attenuation2 = LIGHTS[i].attenuation[2];
        light.Position = LIGHTS[i].position;
        m_lights.append(light);
        // Light i goes in device slot i, so the three lights use slots 0 to 2.
        renderDevice->SetLight(i, &light);
        renderDevice->LightEnable(i, 1);
    }
    return true;
}

bool VirtualRealityDX9::advance(float timeStep) {
    if (m_animationController == nullptr) return false;
    // AdvanceTime updates frame matrices; the camera reads them back through its frame.
    const HRESULT result = m_animationController->AdvanceTime(static_cast<double>(timeStep), nullptr);
    // Uses the parent transform stored by the last render, since advance does not propagate the
    // tree.
    const D3DXMATRIX camera = frameWrapper(CAMERA_FRAME).combinedTransform();
    // With row vectors the translation sits in the fourth row of the matrix.
    m_viewer.setTranslation({camera.m[3][0], camera.m[3][1], camera.m[3][2]});
    // The camera moves even when AdvanceTime fails; only the result reports the failure.
    return SUCCEEDED(result);
}

bool VirtualRealityDX9::render(IDirect3DDevice9* renderDevice) {
    SCENE_ASSERT(renderDevice != NULL);
    // Nothing loaded, or dropped by a failed reload: nothing to draw.
    if (m_rootFrame == nullptr || m_frameIndex.keyCount() == 0) return false;
    // The root keeps its stored parent transform, identity unless set, and is the start of
    // propagation.
    updateFrameMatrices(frameWrapper(m_rootFrame->Name));
    const D3DXMATRIX view = m_viewer.viewTransform();
    renderDevice->SetTransform(D3DTS_VIEW, &view);
    if (!drawRigidFrames(renderDevice)) {
        VNT_LOG(moduleLogger(), ERROR) << "Rigid body rendering fails";
        return false;
    }
    if (!drawSkinnedMeshes(renderDevice)) {
        VNT_LOG(moduleLogger(), ERROR) << "Skin rendering failed";
        return false;
    }
    return true;
}

// A sibling shares this frame's parent transform; the first child gets this frame's combined
// transform, so every descendant is updated before drawing.
void VirtualRealityDX9::updateFrameMatrices(FrameWrapperDX9& wrapper) {
    D3DXFRAME* frame = wrapper.frame();
    if (frame->pFrameSibling != nullptr) {
        FrameWrapperDX9& sibling = frameWrapper(frame->pFrameSibling->Name);
        sibling.setParentTransform(wrapper.parentTransform());
        updateFrameMatrices(sibling);
    }
    if (frame->pFrameFirstChild != nullptr) {
        FrameWrapperDX9& child = frameWrapper(frame->pFrameFirstChild->Name);
        child.setParentTransform(wrapper.combinedTransform());
        updateFrameMatrices(child);
    }
}

bool VirtualRealityDX9::drawRigidFrames(IDirect3DDevice9* renderDevice) {
    for (unsigned i = 0; i < m_frameIndex.keyCount(); ++i) {
        FrameWrapperDX9& wrapper = m_frameIndex.valueAt(i);
        // Frames whose name matches the first skinned frame name, ignoring case, are left for
        // drawSkinnedMeshes.
        if (m_skinnedFrameNames.size() != 0 &&
            vnt::String(wrapper.frame()->Name).compareNoCase(m_skinnedFrameNames[0]) == 0)
            continue;
        if (!wrapper.draw(renderDevice)) return false;
    }
    return true;
}

bool VirtualRealityDX9::drawSkinnedMeshes(IDirect3DDevice9* renderDevice) {
    SCENE_ASSERT(renderDevice != NULL);
    auto& table = textureTable();
    for (unsigned i = 0; i < m_skinnedMeshList.size(); ++i) {
        SkinnedMeshDX9& record = m_skinnedMeshList[i];
        // The record at index i was made from skin info at index i.
        ID3DXSkinInfo* skinInfo = m_skinInfoList[i];
        auto* combinations = static_cast<D3DXBONECOMBINATION*>(record.boneCombinationTable->GetBufferPointer());
        renderDevice->SetFVF(record.blendedMesh->GetFVF());
        const DWORD bones = skinInfo->GetNumBones();
        for (DWORD j = 0; j < record.numBoneCombinations; ++j) {
            const D3DXBONECOMBINATION& combination = combinations[j];
            // A slot counts when it names one of the skin's bones: an id equal to the number of
            // bones is one past the last, whose name and offset do not exist.
            DWORD slots = 0;
            // Slot k feeds world matrix k, the bone's offset followed by its frame's combined
            // transform.
            for (DWORD k = 0; k < record.maxFaceInfluences; ++k) {
                const DWORD bone = combination.BoneId[k];
                if (bone >= bones) continue;
                ++slots;
                const D3DXMATRIX combined = frameWrapper(skinInfo->GetBoneName(bone)).combinedTransform();
                D3DXMATRIX world;
                D3DXMatrixMultiply(&world, skinInfo->GetBoneOffsetMatrix(bone), &combined);
                renderDevice->SetTransform(D3DTS_WORLDMATRIX(k), &world);
            }
            // No bone at all: nothing to blend with (the blend count would be −1).
            if (slots == 0) continue;
            D3DXMESHCONTAINER* sourceMeshContainer = record.sourceMeshContainer;
            SCENE_ASSERT(sourceMeshContainer != NULL);
            // An attribute outside the material range leaves the previous material bound.
            if (combination.AttribId < sourceMeshContainer->NumMaterials) {
                const D3DXMATERIAL& material = sourceMeshContainer->pMaterials[combination.AttribId];
                renderDevice->SetMaterial(&material.MatD3D);
                if (material.pTextureFilename != nullptr && *material.pTextureFilename != 0)
                    if (IDirect3DTexture9** texture = table.find(material.pTextureFilename))
                        renderDevice->SetTexture(0, *texture);
            }
            // The blend state is the count of matrices minus one: three slots give 2, two blend
            // weights with the third implied.
            renderDevice->SetRenderState(D3DRS_VERTEXBLEND, slots - 1);
            if (FAILED(record.blendedMesh->DrawSubset(j))) {
                renderDevice->SetTexture(0, nullptr);
                renderDevice->SetRenderState(D3DRS_VERTEXBLEND, 0);
                return false;
            }
            renderDevice->SetTexture(0, nullptr);
            // Reset so the next combination, and next frame's rigid drawing, starts without vertex
            // blending.
            renderDevice->SetRenderState(D3DRS_VERTEXBLEND, 0);
        }
    }
    return true;
}

}  // namespace d3d9test
