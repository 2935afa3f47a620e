// Meshes: vertices of one flexible vertex format, indices, one attribute per face; subsets drawn
// with the device's state.

#include <algorithm>

#include "Device.h"
#include "Scene.h"

namespace d3d9layer {

namespace {

// The vertex, index and attribute buffers are plain vectors. Locks hand out their memory directly
// and unlocks do nothing. Every lock clears indicesChecked, so the next DrawSubset checks the
// indices again. The mesh holds a device reference from construction until destruction.
class Mesh final : public Counted<ID3DXPMesh> {
public:
    // The buffers are sized from the counts: vertexCount × stride bytes of vertices, and faces × 3
    // indices of 2 or 4 bytes each. Every attribute starts at 0. indexSize reads options, which is
    // declared before indices, so it is set by the time the index buffer is sized.
    Mesh(Device* d, DWORD faces, DWORD vertexCount, DWORD options, DWORD fvf)
        : Counted("ID3DXMesh"), device(d), options(options), fvf(fvf), stride(fvfVertexSize(fvf)),
          vertices(static_cast<std::size_t>(vertexCount) * stride), indices(faces * 3 * indexSize()),
          attributes(faces, 0), vertexCount(vertexCount), faceCount(faces) {
        device->AddRef();
    }
    DWORD GetFVF() override { return fvf; }
    DWORD GetNumVertices() override { return vertexCount; }
    DWORD GetNumFaces() override { return faceCount; }
    DWORD GetNumBytesPerVertex() override { return stride; }
    DWORD GetOptions() override { return options; }
    HRESULT GetDevice(IDirect3DDevice9** out) override {
        if (out == nullptr) return D3DERR_INVALIDCALL;
        device->AddRef();
        *out = device;
        return D3D_OK;
    }
    HRESULT LockVertexBuffer(DWORD, void** data) override { return lock(vertices.data(), data); }
    HRESULT UnlockVertexBuffer() override { return D3D_OK; }
    HRESULT LockIndexBuffer(DWORD, void** data) override { return lock(indices.data(), data); }
    HRESULT UnlockIndexBuffer() override { return D3D_OK; }
    HRESULT LockAttributeBuffer(DWORD, DWORD** data) override {
        if (data == nullptr) return D3DERR_INVALIDCALL;
        *data = attributes.data();
        // The attributes may be rewritten through the returned pointer, so any attribute table is
        // dropped rather than left describing old faces.
        table.clear();
        indicesChecked = false;
        return D3D_OK;
    }
    HRESULT UnlockAttributeBuffer() override { return D3D_OK; }
    // Only face bounds are checked here. Vertex fields may be out of range; DrawSubset clamps them
    // when it computes the blend ranges.
    HRESULT SetAttributeTable(const D3DXATTRIBUTERANGE* t, DWORD size) override {
        if (t == nullptr && size != 0) return D3DERR_INVALIDCALL;
        for (DWORD i = 0; i < size; ++i)
            if (t[i].FaceStart + t[i].FaceCount > faceCount) return D3DERR_INVALIDCALL;
        table.assign(t, t + size);
        indicesChecked = false;
        return D3D_OK;
    }
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* t, DWORD* size) override {
        if (size == nullptr) return D3DERR_INVALIDCALL;
        // Copies at most *size entries, then reports the full count. A null t just asks for the
        // count.
        if (t != nullptr)
            for (DWORD i = 0; i < std::min<DWORD>(*size, static_cast<DWORD>(table.size())); ++i) t[i] = table[i];
        *size = static_cast<DWORD>(table.size());
        return D3D_OK;
    }
    HRESULT DrawSubset(DWORD attribId) override {
        // Indices must name vertices of the mesh.
        if (!indicesChecked) {
            // One index at or past vertexCount fails the draw before anything is drawn, and the
            // check runs again on the next call.
            for (DWORD i = 0; i < faceCount * 3; ++i)
                if (index(i) >= vertexCount) return D3DERR_INVALIDCALL;
            // The vertices a range's blending covers: its own, unless its faces reach outside them.
            blendRanges.clear();
            for (const auto& range : table) {
                // For example, take a range with VertexStart 10 and VertexCount 5 in a 12-vertex
                // mesh: the window is 10 to 12. If one of its faces uses vertex 3, the window
                // widens to the whole mesh, 0 to 12.
                DWORD end = std::min(range.VertexStart + range.VertexCount, vertexCount);
                DWORD start = std::min(range.VertexStart, end);
                for (DWORD i = range.FaceStart * 3; i < (range.FaceStart + range.FaceCount) * 3; ++i)
                    if (index(i) < start || index(i) >= end) {
                        start = 0;
                        end = vertexCount;
                        break;
                    }
                blendRanges.emplace_back(start, end);
            }
            indicesChecked = true;
        }
        HRESULT result = D3D_OK;
        // Any position type other than plain XYZ carries blend weights, so those vertices go to
        // the blended draw together with their vertex window.
        const bool weighted = (fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ;
        auto draw = [&](DWORD firstFace, DWORD faces, DWORD vertexStart, DWORD vertexEnd) {
            // After the first failure, later ranges are skipped, and that failure is what
            // DrawSubset returns.
            if (faces == 0 || FAILED(result)) return;
            if (weighted)
                result = device->drawBlended(fvf, vertices.data(), stride, indices.data(), indexSize() == 4,
                                             firstFace * 3, faces * 3, vertexStart, vertexEnd);
            else
                result = device->drawIndexed(fvf, vertices.data(), stride, indices.data(), indexSize() == 4,
                                             firstFace * 3, faces * 3);
        };
        // When a table is set, only its ranges with a matching AttribId are drawn, and the
        // per-face attribute buffer is not read.
        if (!table.empty()) {
            for (std::size_t r = 0; r < table.size(); ++r) {
                const auto& range = table[r];
                if (range.AttribId != attribId) continue;
                draw(range.FaceStart, range.FaceCount, blendRanges[r].first, blendRanges[r].second);
            }
            return result;
        }
        // Runs of faces with the subset's attribute.
        DWORD start = 0;
        // With no table, each maximal run of faces with the attribute is drawn with one call. For
        // attributes [1,1,0,1] and subset 1, that makes two calls: faces 0–1, then face 3.
        while (start < faceCount) {
            if (attributes[start] != attribId) {
                ++start;
                continue;
            }
            DWORD end = start;
            while (end < faceCount && attributes[end] == attribId) ++end;
            draw(start, end - start, 0, vertexCount);
            start = end;
        }
        return result;
    }

private:
    // Gives back the device reference taken in the constructor.
    ~Mesh() override { device->Release(); }
    std::size_t indexSize() const { return (options & D3DXMESH_32BIT) ? 4 : 2; }
    // Reads index i at the width chosen by D3DXMESH_32BIT: 32-bit when the flag is set, 16-bit
    // otherwise.
    DWORD index(DWORD i) const {
        if (indexSize() == 4) return reinterpret_cast<const std::uint32_t*>(indices.data())[i];
        return reinterpret_cast<const std::uint16_t*>(indices.data())[i];
    }
    HRESULT lock(std::uint8_t* buffer, void** data) {
        if (data == nullptr) return D3DERR_INVALIDCALL;
        *data = buffer;
        indicesChecked = false;
        return D3D_OK;
    }

    Device* device;
    DWORD options;
    DWORD fvf;
    UINT stride;
    std::vector<std::uint8_t> vertices;
    std::vector<std::uint8_t> indices;
    std::vector<DWORD> attributes;
    std::vector<D3DXATTRIBUTERANGE> table;
    std::vector<std::pair<DWORD, DWORD>> blendRanges;  // per range of the table
    DWORD vertexCount;
    DWORD faceCount;
    bool indicesChecked = false;
};

// Holds only the patch count; it has nothing to draw.
class PatchMesh final : public Counted<ID3DXPatchMesh> {
public:
    explicit PatchMesh(DWORD n) : Counted("ID3DXPatchMesh"), patches(n) {}
    DWORD GetNumPatches() override { return patches; }

private:
    DWORD patches;
};

}  // namespace

// The dynamic_cast yields null for any mesh that is not this layer's Mesh.
ID3DXPMesh* asProgressiveMesh(ID3DXMesh* mesh) { return dynamic_cast<Mesh*>(mesh); }

ID3DXPatchMesh* makePatchMesh(DWORD patches) { return new PatchMesh(patches); }

}  // namespace d3d9layer

// Both counts must be at least 1, and the FVF must give a nonzero vertex size. Without
// D3DXMESH_32BIT, indices are 16-bit and cannot address more than 65535 vertices. Counts above
// 2^26 are refused as out of memory before any allocation.
HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          ID3DXMesh** mesh) {
    using namespace d3d9layer;
    auto* d = dynamic_cast<Device*>(device);
    if (d == nullptr || mesh == nullptr || numFaces == 0 || numVertices == 0 || fvfVertexSize(fvf) == 0)
        return D3DERR_INVALIDCALL;
    if (numVertices > 0xFFFF && (options & D3DXMESH_32BIT) == 0) return D3DERR_INVALIDCALL;
    if (numFaces > (1u << 26) || numVertices > (1u << 26)) return E_OUTOFMEMORY;
    *mesh = new Mesh(d, numFaces, numVertices, options, fvf);
    return D3D_OK;
}
