// libFuzzer target: a scene file of any content loads into a hierarchy or is refused, never a
// crash, and what the load made is all released again. The file is what a script names, so its
// numbers (counts, indices into vertices, bones, materials) are outside input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "d3d9/Layer.h"
#include "d3d9/d3dx9.h"

namespace {

char* copyName(LPCSTR name) {
    if (name == nullptr) return nullptr;
    char* copy = new char[std::strlen(name) + 1];
    std::strcpy(copy, name);
    return copy;
}

// The smallest allocator the loader's contract allows: names copied, mesh and skin held.
class Allocator : public ID3DXAllocateHierarchy {
public:
    HRESULT CreateFrame(LPCSTR name, D3DXFRAME** newFrame) override {
        auto* frame = new D3DXFRAME{};
        frame->Name = copyName(name);
        D3DXMatrixIdentity(&frame->TransformationMatrix);
        *newFrame = frame;
        return D3D_OK;
    }
    HRESULT CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* meshData, const D3DXMATERIAL*, const D3DXEFFECTINSTANCE*,
                                DWORD, const DWORD* adjacency, ID3DXSkinInfo* skinInfo,
                                D3DXMESHCONTAINER** newContainer) override {
        // A skinned mesh is blended as the pipeline tests do, with the file's bones and weights.
        if (skinInfo && meshData->Type == D3DXMESHTYPE_MESH) blend(skinInfo, meshData->pMesh, adjacency);
        auto* container = new D3DXMESHCONTAINER{};
        container->Name = copyName(name);
        container->MeshData = *meshData;
        held(container->MeshData)->AddRef();
        container->pSkinInfo = skinInfo;
        if (skinInfo) skinInfo->AddRef();
        *newContainer = container;
        return D3D_OK;
    }
    HRESULT DestroyFrame(D3DXFRAME* frame) override {
        delete[] frame->Name;
        delete frame;
        return D3D_OK;
    }
    HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* container) override {
        delete[] container->Name;
        held(container->MeshData)->Release();
        if (container->pSkinInfo) container->pSkinInfo->Release();
        delete container;
        return D3D_OK;
    }

private:
    static void blend(ID3DXSkinInfo* skin, ID3DXMesh* mesh, const DWORD* adjacency) {
        DWORD influences = 0, combinations = 0;
        ID3DXBuffer* table = nullptr;
        ID3DXMesh* blended = nullptr;
        if (skin->ConvertToBlendedMesh(mesh, D3DXMESH_MANAGED, adjacency, nullptr, nullptr, nullptr, &influences,
                                       &combinations, &table, &blended) == D3D_OK) {
            if (table) table->Release();
            if (blended) blended->Release();
        }
    }
    static IUnknown* held(const D3DXMESHDATA& data) {
        if (data.Type == D3DXMESHTYPE_PATCHMESH) return data.pPatchMesh;
        if (data.Type == D3DXMESHTYPE_PMESH) return data.pPMesh;
        return data.pMesh;
    }
};

// A folder of our own for the files the loader reads: a name guessed in /tmp could be a link.
const std::string& privateFolder() {
    static const std::string folder = [] {
        char name[] = "/tmp/vntr-scene-fuzz-XXXXXX";
        if (::mkdtemp(name) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        return std::string(name);
    }();
    return folder;
}

IDirect3DDevice9* device() {
    static IDirect3DDevice9* made = [] {
        d3d9layer::setLogSink([](int, const std::string&) {});
        const std::string config = privateFolder() + "/d3d9.config";
        std::ofstream(config) << "<d3d9config><adapter name=\"card0-HDMI-A-1\"><current width=\"64\" height=\"64\"/>"
                                 "</adapter></d3d9config>";
        d3d9layer::setConfigurationFile(config);
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        std::remove(config.c_str());
        IDirect3DDevice9* d = nullptr;
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 64;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.EnableAutoDepthStencil = 1;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        if (d3d == nullptr || d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &d) != D3D_OK) {
            std::fprintf(stderr, "no device for the scene fuzzer\n");
            std::abort();
        }
        return d;
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IDirect3DDevice9* d = device();
    static const std::string file = privateFolder() + "/scene.x";
    static const std::u16string wide(file.begin(), file.end());
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        // Most inputs should reach the parser: the header is given unless the input brings one.
        if (size < 4 || std::memcmp(data, "xof ", 4) != 0) out << "xof 0303txt 0032\n";
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const long before = d3d9layer::liveObjects();
    Allocator allocator;
    D3DXFRAME* root = nullptr;
    ID3DXAnimationController* animation = nullptr;
    if (D3DXLoadMeshHierarchyFromXW(wide.c_str(), D3DXMESH_MANAGED, d, &allocator, nullptr, &root, &animation) == D3D_OK) {
        if (animation) {
            animation->AdvanceTime(0.5, nullptr);
            animation->Release();
        }
        D3DXFrameDestroy(root, &allocator);
    } else if (root != nullptr || animation != nullptr) {
        std::fprintf(stderr, "a refused scene handed out a hierarchy\n");
        std::abort();
    }
    if (d3d9layer::liveObjects() != before) {
        std::fprintf(stderr, "the load left %ld objects\n", d3d9layer::liveObjects() - before);
        std::abort();
    }
    return 0;
}
