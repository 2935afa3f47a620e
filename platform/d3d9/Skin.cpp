// Skin information and its conversion to a blended mesh: faces grouped into bone combinations of at
// most four bones, each with its own copies of the vertices and their weights in slot order.

#include <algorithm>
#include <cstring>
#include <map>

#include "Scene.h"

namespace d3d9layer {

namespace {

// The bound on bones per vertex, per face and per combination.
constexpr DWORD MAX_SLOTS = 4;
// Fills the BoneId entries that a combination with fewer bones leaves unused.
constexpr DWORD NO_BONE = 0xFFFFFFFFu;

class Buffer final : public Counted<ID3DXBuffer> {
public:
    // The bytes start zeroed, so any part of the buffer left unwritten reads as 0.
    explicit Buffer(std::size_t size) : Counted("ID3DXBuffer"), bytes(size) {}
    void* GetBufferPointer() override { return bytes.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(bytes.size()); }

private:
    std::vector<std::uint8_t> bytes;
};

class SkinInfo final : public Counted<ID3DXSkinInfo> {
public:
    SkinInfo(DWORD numVertices, std::vector<Bone> b) : Counted("ID3DXSkinInfo"), vertexCount(numVertices), bones(std::move(b)) {}
    DWORD GetNumBones() override { return static_cast<DWORD>(bones.size()); }
    // An out-of-range bone gives null here, and 0 from GetNumBoneInfluences.
    LPCSTR GetBoneName(DWORD bone) override { return bone < bones.size() ? bones[bone].name.c_str() : nullptr; }
    D3DXMATRIX* GetBoneOffsetMatrix(DWORD bone) override { return bone < bones.size() ? &bones[bone].offset : nullptr; }
    DWORD GetNumBoneInfluences(DWORD bone) override {
        return bone < bones.size() ? static_cast<DWORD>(bones[bone].vertices.size()) : 0;
    }
    // The caller's arrays must hold at least GetNumBoneInfluences entries.
    HRESULT GetBoneInfluence(DWORD bone, DWORD* vertices, float* weights) override {
        if (bone >= bones.size() || vertices == nullptr || weights == nullptr) return D3DERR_INVALIDCALL;
        std::copy(bones[bone].vertices.begin(), bones[bone].vertices.end(), vertices);
        std::copy(bones[bone].weights.begin(), bones[bone].weights.end(), weights);
        return D3D_OK;
    }
    HRESULT GetMaxFaceInfluences(DWORD* out) override {
        if (out == nullptr) return D3DERR_INVALIDCALL;
        *out = 0;
        return D3D_OK;
    }
    HRESULT ConvertToBlendedMesh(ID3DXMesh* meshIn, DWORD options, const DWORD* adjacencyIn, DWORD* adjacencyOut,
                                 DWORD* faceRemap, ID3DXBuffer** vertexRemap, DWORD* maxFaceInfluences,
                                 DWORD* numBoneCombinations, ID3DXBuffer** boneCombinationTable,
                                 ID3DXMesh** meshOut) override;

private:
    // Influences of each vertex: (bone, weight), heaviest first, at most four.
    std::vector<std::vector<std::pair<DWORD, float>>> influences() const {
        // Drops influences on vertices past vertexCount and influences with weights of zero or
        // less. Pairs beyond the shorter of a bone's two lists are ignored. The stable sort keeps
        // bone order among equal weights. For example, bone 0 at 0.2, bone 1 at 0.5 and bone 2 at
        // 0.2 become (1,0.5), (0,0.2), (2,0.2).
        std::vector<std::vector<std::pair<DWORD, float>>> out(vertexCount);
        for (DWORD b = 0; b < bones.size(); ++b)
            for (std::size_t i = 0; i < bones[b].vertices.size() && i < bones[b].weights.size(); ++i)
                if (bones[b].vertices[i] < vertexCount && bones[b].weights[i] > 0)
                    out[bones[b].vertices[i]].push_back({b, bones[b].weights[i]});
        for (auto& v : out) {
            std::stable_sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.second > b.second; });
            if (v.size() > MAX_SLOTS) v.resize(MAX_SLOTS);
        }
        return out;
    }

    DWORD vertexCount;
    std::vector<Bone> bones;
};

HRESULT SkinInfo::ConvertToBlendedMesh(ID3DXMesh* meshIn, DWORD options, const DWORD*, DWORD* adjacencyOut,
                                       DWORD* faceRemap, ID3DXBuffer** vertexRemap, DWORD* maxFaceInfluences,
                                       DWORD* numBoneCombinations, ID3DXBuffer** boneCombinationTable,
                                       ID3DXMesh** meshOut) {
    if (meshIn == nullptr || maxFaceInfluences == nullptr || numBoneCombinations == nullptr ||
        boneCombinationTable == nullptr || meshOut == nullptr)
        return D3DERR_INVALIDCALL;
    // Adjacency output and remaps are not produced, and the adjacency input is ignored.
    if (adjacencyOut != nullptr || faceRemap != nullptr || vertexRemap != nullptr) return E_NOTIMPL;
    // The input must use plain XYZ positions and have exactly the vertex count the skin was built
    // for; the output adds the weights.
    if (meshIn->GetNumVertices() != vertexCount || (meshIn->GetFVF() & D3DFVF_POSITION_MASK) != D3DFVF_XYZ)
        return D3DERR_INVALIDCALL;
    const DWORD faces = meshIn->GetNumFaces();
    const DWORD inStride = meshIn->GetNumBytesPerVertex();
    const bool index32 = (meshIn->GetOptions() & D3DXMESH_32BIT) != 0;
    void* vp = nullptr;
    void* ip = nullptr;
    DWORD* attributes = nullptr;
    meshIn->LockVertexBuffer(0, &vp);
    meshIn->LockIndexBuffer(0, &ip);
    meshIn->LockAttributeBuffer(0, &attributes);
    const auto* inVertices = static_cast<const std::uint8_t*>(vp);
    auto index = [&](DWORD i) -> DWORD {
        return index32 ? static_cast<const std::uint32_t*>(ip)[i] : static_cast<const std::uint16_t*>(ip)[i];
    };
    const auto inf = influences();

    // Faces in attribute order, then file order; a face joins the open combination of its
    // attribute while the bones still fit in four slots.
    std::vector<DWORD> order(faces);
    for (DWORD f = 0; f < faces; ++f) order[f] = f;
    // The sort is stable, so faces stay in file order within each attribute. The stable sort also
    // makes each attribute's faces contiguous, so only the last combination can still be open.
    std::stable_sort(order.begin(), order.end(), [&](DWORD a, DWORD b) { return attributes[a] < attributes[b]; });
    struct Combination {
        DWORD attribute;
        std::vector<DWORD> bones;
        std::vector<DWORD> faces;
    };
    std::vector<Combination> combinations;
    DWORD maxInfluences = 1;
    // A face's bones are the union of its three corners' bones in corner order, cut to four.
    for (DWORD f : order) {
        std::vector<DWORD> faceBones;
        for (int c = 0; c < 3; ++c)
            for (auto& [bone, weight] : inf[index(f * 3 + c)])
                if (std::find(faceBones.begin(), faceBones.end(), bone) == faceBones.end()) faceBones.push_back(bone);
        if (faceBones.size() > MAX_SLOTS) faceBones.resize(MAX_SLOTS);
        maxInfluences = std::max<DWORD>(maxInfluences, static_cast<DWORD>(faceBones.size()));
        // An example of joining: an open combination with bones {0,1,2} takes a face with {2,3},
        // becoming {0,1,2,3}. A following face with {4} would make five bones, so it starts a new
        // combination.
        Combination* open = combinations.empty() || combinations.back().attribute != attributes[f] ? nullptr
                                                                                                   : &combinations.back();
        if (open != nullptr) {
            std::vector<DWORD> joined = open->bones;
            for (DWORD b : faceBones)
                if (std::find(joined.begin(), joined.end(), b) == joined.end()) joined.push_back(b);
            if (joined.size() <= MAX_SLOTS) {
                open->bones = joined;
                open->faces.push_back(f);
                continue;
            }
        }
        // A new combination starts with just this face's bones; this includes the first face of
        // each attribute.
        combinations.push_back({attributes[f], faceBones, {f}});
    }

    // Each combination gets its own vertices: position, weights for its slots, the rest as given.
    const DWORD weights = maxInfluences - 1;
    const DWORD positionType = weights == 0 ? D3DFVF_XYZ : D3DFVF_XYZB1 + 2 * (weights - 1);
    const DWORD fvf = (meshIn->GetFVF() & ~D3DFVF_POSITION_MASK) | positionType;
    const UINT outStride = fvfVertexSize(fvf);
    std::vector<std::uint8_t> outVertices;
    std::vector<DWORD> outIndices;
    std::vector<D3DXATTRIBUTERANGE> ranges;
    for (DWORD j = 0; j < combinations.size(); ++j) {
        const Combination& c = combinations[j];
        // Maps each input vertex to its copy in this combination. A vertex shared by two
        // combinations is copied into each, so output vertices can outnumber input vertices.
        std::map<DWORD, DWORD> copies;
        const DWORD vertexStart = static_cast<DWORD>(outVertices.size() / outStride);
        // The range's AttribId is the combination index j. The face's own attribute is kept in the
        // bone combination entry.
        ranges.push_back({j, static_cast<DWORD>(outIndices.size() / 3), static_cast<DWORD>(c.faces.size()), vertexStart, 0});
        for (DWORD f : c.faces)
            for (int k = 0; k < 3; ++k) {
                DWORD v = index(f * 3 + k);
                // A vertex already copied reuses its index. A new vertex gets vertexStart plus the
                // number of copies made so far.
                auto [it, fresh] = copies.emplace(v, vertexStart + static_cast<DWORD>(copies.size()));
                outIndices.push_back(it->second);
                if (!fresh) continue;
                std::size_t at = outVertices.size();
                outVertices.resize(at + outStride);
                const std::uint8_t* src = inVertices + static_cast<std::size_t>(v) * inStride;
                // The first 12 bytes are the three position floats.
                std::memcpy(&outVertices[at], src, 12);
                float slot[MAX_SLOTS] = {};
                for (auto& [bone, weight] : inf[v]) {
                    auto s = std::find(c.bones.begin(), c.bones.end(), bone);
                    // Weights are placed in the combination's bone order. An influence whose bone
                    // is not in the combination is dropped, which happens only when a face had
                    // more than four bones.
                    if (s != c.bones.end()) slot[s - c.bones.begin()] = weight;
                }
                float sum = 0;
                for (float w : slot) sum += w;
                // The weights that remain are rescaled to sum to 1. For example, 0.5 and 0.3
                // become 0.625 and 0.375.
                for (float& w : slot) w = sum > 0 ? w / sum : 0;
                if (sum == 0) slot[0] = 1;  // an unweighted vertex follows the first bone
                // Only the first maxInfluences − 1 weights are written; the last slot's weight is
                // left to be one minus the others. The rest of the input vertex is then copied
                // after them.
                std::memcpy(&outVertices[at + 12], slot, weights * sizeof(float));
                std::memcpy(&outVertices[at + 12 + weights * 4], src + 12, inStride - 12);
            }
        ranges.back().VertexCount = static_cast<DWORD>(copies.size());
    }
    const DWORD outCount = static_cast<DWORD>(outVertices.size() / outStride);
    // Copying can push the vertex count past 65535 even when the input fits in 16-bit indices, so
    // the index width is chosen from the output count.
    DWORD meshOptions = (options & (D3DXMESH_MANAGED | D3DXMESH_SYSTEMMEM)) | (outCount > 0xFFFF ? D3DXMESH_32BIT : 0);
    IDirect3DDevice9* device = nullptr;
    meshIn->GetDevice(&device);
    ID3DXMesh* out = nullptr;
    // The face count is unchanged, because each face joins exactly one combination.
    HRESULT hr = D3DXCreateMeshFVF(faces, outCount, meshOptions, fvf, device, &out);
    // Returns the reference GetDevice added.
    if (device) device->Release();
    if (FAILED(hr)) return hr;
    void* data = nullptr;
    out->LockVertexBuffer(0, &data);
    std::memcpy(data, outVertices.data(), outVertices.size());
    out->UnlockVertexBuffer();
    out->LockIndexBuffer(0, &data);
    for (std::size_t i = 0; i < outIndices.size(); ++i) {
        if (meshOptions & D3DXMESH_32BIT)
            static_cast<std::uint32_t*>(data)[i] = outIndices[i];
        else
            static_cast<std::uint16_t*>(data)[i] = static_cast<std::uint16_t>(outIndices[i]);
    }
    out->UnlockIndexBuffer();
    DWORD* outAttributes = nullptr;
    out->LockAttributeBuffer(0, &outAttributes);
    // Each face's attribute becomes its combination's index, so DrawSubset(j) draws combination j.
    for (const auto& r : ranges)
        for (DWORD f = 0; f < r.FaceCount; ++f) outAttributes[r.FaceStart + f] = r.AttribId;
    out->UnlockAttributeBuffer();
    // The table is set last because locking this layer's attribute buffer clears it.
    out->SetAttributeTable(ranges.data(), static_cast<DWORD>(ranges.size()));

    // The table: the combinations, then their bone ids, in one buffer.
    const std::size_t head = combinations.size() * sizeof(D3DXBONECOMBINATION);
    auto* table = new Buffer(head + combinations.size() * maxInfluences * sizeof(DWORD));
    auto* entries = static_cast<D3DXBONECOMBINATION*>(table->GetBufferPointer());
    auto* ids = reinterpret_cast<DWORD*>(static_cast<std::uint8_t*>(table->GetBufferPointer()) + head);
    for (std::size_t j = 0; j < combinations.size(); ++j) {
        entries[j] = {combinations[j].attribute, ranges[j].FaceStart, ranges[j].FaceCount, ranges[j].VertexStart,
                      ranges[j].VertexCount, ids + j * maxInfluences};
        for (DWORD k = 0; k < maxInfluences; ++k)
            entries[j].BoneId[k] = k < combinations[j].bones.size() ? combinations[j].bones[k] : NO_BONE;
    }
    *maxFaceInfluences = maxInfluences;
    *numBoneCombinations = static_cast<DWORD>(combinations.size());
    *boneCombinationTable = table;
    *meshOut = out;
    // Logs the combination and influence counts of the conversion.
    record("ConvertToBlendedMesh(" + std::to_string(combinations.size()) + " combinations, " +
           std::to_string(maxInfluences) + " influences)");
    return D3D_OK;
}

}  // namespace

ID3DXSkinInfo* makeSkinInfo(DWORD numVertices, std::vector<Bone> bones) { return new SkinInfo(numVertices, std::move(bones)); }

}  // namespace d3d9layer
