// The hierarchy loader: reads the text form of an X file (frames, meshes with normals, texture
// coordinates, materials and skin weights, animation sets) and hands frames and mesh containers to
// the caller's allocator in file order.

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

#include "Device.h"
#include "base/ReadFile.h"
#include "Scene.h"

namespace d3d9layer {

namespace {

// Upper bound in bytes passed to readRegularFile for the whole scene file.
constexpr std::size_t MAX_FILE = 64u << 20;
constexpr std::size_t MAX_FRAMES = 4096;

// Carries the source line so the loader can log "name(line): message".
struct ParseError : std::runtime_error {
    ParseError(int l, const std::string& what) : std::runtime_error(what), line(l) {}
    int line;
};

// One data object: its values in order and its children; a reference ("{ Name }") has only a name.
struct Node {
    std::string type;
    std::string name;
    int line = 0;
    bool reference = false;
    // Numbers and strings go to separate lists, so their order relative to each other is lost;
    // readers take each list in order.
    std::vector<double> numbers;
    std::vector<std::string> strings;
    std::vector<Node> children;
};

// Splits the text after the header into tokens. Commas, semicolons and white space all only
// separate tokens, so "1;2,3;;" yields three numbers. The line count advances on each newline
// skipped.
class Tokenizer {
public:
    enum Kind { End, Name, Number, String, Open, Close };
    struct Token {
        Kind kind = End;
        std::string text;
        double number = 0;
        int line = 0;
    };

    // The text is held by reference and must outlive the tokenizer.
    Tokenizer(const std::string& t, std::size_t start, int l) : text(t), at(start), line(l) {}

    Token next() {
        if (peeked) {
            peeked = false;
            return held;
        }
        return read();
    }
    // One token of lookahead: a peeked token is kept in held and returned by the next call to
    // next().
    const Token& peek() {
        if (!peeked) {
            held = read();
            peeked = true;
        }
        return held;
    }

private:
    Token read() {
        for (;;) {
            while (at < text.size() && (std::isspace(static_cast<unsigned char>(text[at])) || text[at] == ',' || text[at] == ';')) {
                if (text[at] == '\n') ++line;
                ++at;
            }
            // A comment runs to the end of its line; its newline is left for the skip loop so the
            // line count stays right.
            if (at < text.size() && (text[at] == '#' || text.compare(at, 2, "//") == 0)) {
                while (at < text.size() && text[at] != '\n') ++at;
                continue;
            }
            break;
        }
        Token t;
        t.line = line;
        if (at >= text.size()) return t;
        char c = text[at];
        if (c == '{' || c == '}') {
            ++at;
            t.kind = c == '{' ? Open : Close;
            return t;
        }
        if (c == '"') {
            ++at;
            while (at < text.size() && text[at] != '"') {
                if (text[at] == '\n') throw ParseError(line, "string not closed");
                if (text[at] == '\\' && at + 1 < text.size() && (text[at + 1] == '\\' || text[at + 1] == '"')) ++at;
                t.text += text[at++];
            }
            if (at >= text.size()) throw ParseError(line, "string not closed");
            ++at;
            t.kind = String;
            return t;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
            const char* begin = text.c_str() + at;
            char* end = nullptr;
            t.number = std::strtod(begin, &end);
            // A sign or dot that strtod cannot read as a number, such as a lone "-", is an error
            // rather than a name.
            if (end == begin) throw ParseError(line, std::string("unexpected '") + c + "'");
            at += static_cast<std::size_t>(end - begin);
            t.kind = Number;
            return t;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '<') {
            // Names; a template's guid in angle brackets reads as a name.
            std::size_t begin = at;
            // An unclosed '<' runs to the end of the text, and the rest of the text becomes one
            // name.
            if (c == '<') {
                while (at < text.size() && text[at] != '>') ++at;
                ++at;
            } else {
                while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_' ||
                                            text[at] == '-' || text[at] == '.'))
                    ++at;
            }
            t.kind = Name;
            t.text = text.substr(begin, at - begin);
            return t;
        }
        throw ParseError(line, std::string("unexpected '") + c + "'");
    }

    const std::string& text;
    std::size_t at;
    int line;
    bool peeked = false;
    Token held;
};

// Declared ahead because parseObject and parseBody call each other.
Node parseBody(Tokenizer& in, Node node, int depth);

Node parseObject(Tokenizer& in, const Tokenizer::Token& type, int depth) {
    Node node;
    node.type = type.text;
    node.line = type.line;
    // The object's name is optional; a Name token here is taken as the name only because a '{'
    // must follow it.
    if (in.peek().kind == Tokenizer::Name) node.name = in.next().text;
    Tokenizer::Token open = in.next();
    if (open.kind != Tokenizer::Open) throw ParseError(open.line, "'{' expected after " + node.type);
    return parseBody(in, std::move(node), depth);
}

Node parseBody(Tokenizer& in, Node node, int depth) {
    // Depth counts nested objects, so a deeply nested file fails here instead of exhausting the
    // stack.
    if (depth > 256) throw ParseError(node.line, "objects nested too deeply");
    for (;;) {
        Tokenizer::Token t = in.next();
        switch (t.kind) {
            case Tokenizer::End: throw ParseError(t.line, "'}' missing for " + node.type + " of line " + std::to_string(node.line));
            case Tokenizer::Close: return node;
            case Tokenizer::Number: node.numbers.push_back(t.number); break;
            case Tokenizer::String: node.strings.push_back(t.text); break;
            case Tokenizer::Open: {
                Node ref;
                ref.reference = true;
                ref.line = t.line;
                Tokenizer::Token name = in.next();
                if (name.kind != Tokenizer::Name) throw ParseError(name.line, "reference without a name");
                ref.name = name.text;
                while (in.peek().kind == Tokenizer::Name) in.next();  // a guid
                if (in.next().kind != Tokenizer::Close) throw ParseError(name.line, "'}' expected after reference");
                node.children.push_back(std::move(ref));
                break;
            }
            case Tokenizer::Name:
                // Templates are accepted only at the top level, where the loader skips them.
                if (t.text == "template") throw ParseError(t.line, "template inside an object");
                node.children.push_back(parseObject(in, t, depth + 1));
                break;
        }
    }
}

// Values of a node read in order.
class Values {
public:
    explicit Values(const Node& n) : node(n) {}
    // Each call consumes the next number; running out of numbers is reported as data cut short.
    double number() {
        if (at >= node.numbers.size()) throw ParseError(node.line, node.type + " data cut short");
        return node.numbers[at++];
    }
    float real() { return static_cast<float>(number()); }
    DWORD count(DWORD limit = 1u << 24) {
        double v = number();
        // A count or index must be a whole number in [0, limit]: for example, -1, 2.5 or anything
        // above limit throws.
        if (v < 0 || v > limit || v != static_cast<double>(static_cast<DWORD>(v)))
            throw ParseError(node.line, node.type + ": bad count or index " + std::to_string(v));
        return static_cast<DWORD>(v);
    }
    // A count of items of `size` numbers each, checked against the numbers left, so a short file
    // cannot ask for a large allocation.
    DWORD items(DWORD size) {
        DWORD n = count();
        // For example, 1000 positions of size 3 need 3000 numbers still unread. The std::min keeps
        // the subtraction from wrapping if at were past the end.
        if (static_cast<std::uint64_t>(n) * size > node.numbers.size() - std::min(at, node.numbers.size()))
            throw ParseError(node.line, node.type + " data cut short");
        return n;
    }
    // Sixteen numbers, row by row.
    D3DXMATRIX matrix() {
        D3DXMATRIX m;
        for (auto& row : m.m)
            for (float& v : row) v = real();
        return m;
    }

private:
    const Node& node;
    std::size_t at = 0;
};

struct ParsedMaterial {
    D3DMATERIAL9 material{};
    std::string texture;
};

// Reads four diffuse components, the power, three specular and three emissive components. Specular
// and emissive alpha are set to 1, and ambient stays zero. If several texture names are given, the
// last one wins.
ParsedMaterial readMaterial(const Node& n) {
    Values v(n);
    ParsedMaterial m;
    m.material.Diffuse = {v.real(), v.real(), v.real(), v.real()};
    m.material.Power = v.real();
    m.material.Specular = {v.real(), v.real(), v.real(), 1.0f};
    m.material.Emissive = {v.real(), v.real(), v.real(), 1.0f};
    for (const Node& c : n.children)
        if (c.type == "TextureFilename" || c.type == "TextureFileName") {
            if (c.strings.empty()) throw ParseError(c.line, "TextureFilename without a name");
            m.texture = c.strings[0];
        }
    return m;
}

class Loader {
public:
    Loader(Device* d, DWORD o, ID3DXAllocateHierarchy* a, std::map<std::string, const Node*> m)
        : device(d), options(o), allocator(a), materials(std::move(m)) {}

    // Makes the frame and its contents; linked at `slot` at once, so a failure can destroy what
    // was made so far.
    void frame(const Node& n, D3DXFRAME** slot) {
        // Counted before the allocator is called, so the limit is reached before anything more is
        // made.
        countFrame(n);
        D3DXFRAME* f = nullptr;
        check(allocator->CreateFrame(n.name.empty() ? nullptr : n.name.c_str(), &f), n, "CreateFrame");
        if (f == nullptr) throw ParseError(n.line, "the allocator made no frame");
        // Identity unless a FrameTransformMatrix child follows; with several such children, the
        // last one wins.
        D3DXMatrixIdentity(&f->TransformationMatrix);
        *slot = f;
        D3DXFRAME** child = &f->pFrameFirstChild;
        D3DXMESHCONTAINER** container = &f->pMeshContainer;
        for (const Node& c : n.children) {
            if (c.type == "FrameTransformMatrix") {
                Values v(c);
                f->TransformationMatrix = v.matrix();
            } else if (c.type == "Frame") {
                frame(c, child);
                while (*child) child = &(*child)->pFrameSibling;
            } else if (c.type == "Mesh") {
                mesh(c, container);
                while (*container) container = &(*container)->pNextMeshContainer;
            }
        }
    }

    // A mesh outside any frame gets an unnamed frame of its own.
    void looseMesh(const Node& n, D3DXFRAME** slot) {
        countFrame(n);
        D3DXFRAME* f = nullptr;
        check(allocator->CreateFrame(nullptr, &f), n, "CreateFrame");
        if (f == nullptr) throw ParseError(n.line, "the allocator made no frame");
        D3DXMatrixIdentity(&f->TransformationMatrix);
        *slot = f;
        mesh(n, &f->pMeshContainer);
    }

private:
    // Whoever walks the hierarchy recurses along sibling chains: a bounded number of frames keeps
    // that within the stack.
    void countFrame(const Node& n) {
        if (++frames > MAX_FRAMES) throw ParseError(n.line, "more than " + std::to_string(MAX_FRAMES) + " frames");
    }
    // Keeps the failing HRESULT in result, so the caller returns the allocator's or D3DX's own
    // error instead of D3DXERR_INVALIDDATA.
    void check(HRESULT hr, const Node& n, const char* what) {
        if (FAILED(hr)) {
            result = hr;
            throw ParseError(n.line, std::string(what) + " failed with " + std::to_string(hr));
        }
    }

    // The mesh body holds a position count, the positions, a face count, then each face as its
    // corner count followed by that many position indices. Each face needs at least four numbers,
    // hence items(4). A face has 3 to 64 corners.
    void mesh(const Node& n, D3DXMESHCONTAINER** slot) {
        Values v(n);
        const DWORD positions = v.items(3);
        std::vector<D3DXVECTOR3> p(positions);
        for (auto& x : p) x = {v.real(), v.real(), v.real()};
        const DWORD faces = v.items(4);
        std::vector<std::vector<DWORD>> polygons(faces);
        for (auto& poly : polygons) {
            DWORD k = v.count(64);
            if (k < 3) throw ParseError(n.line, "a face needs three corners");
            for (DWORD i = 0; i < k; ++i) {
                poly.push_back(v.count());
                if (poly.back() >= positions) throw ParseError(n.line, "face index out of range");
            }
        }
        std::vector<D3DXVECTOR3> normals;
        std::vector<std::vector<DWORD>> normalFaces;
        std::vector<std::pair<float, float>> uv;
        std::vector<DWORD> faceMaterials;
        std::vector<ParsedMaterial> mats;
        std::vector<Bone> bones;
        for (const Node& c : n.children) {
            // Values is made for every child, but only the four known types read from it; other
            // children are ignored.
            Values cv(c);
            if (c.type == "MeshNormals") {
                normals.resize(cv.items(3));
                for (auto& x : normals) x = {cv.real(), cv.real(), cv.real()};
                normalFaces.resize(cv.items(4));
                // Normal faces must match the mesh faces one for one and corner for corner; only
                // the indices may differ.
                if (normalFaces.size() != faces) throw ParseError(c.line, "MeshNormals: one face per mesh face needed");
                for (std::size_t f = 0; f < faces; ++f) {
                    DWORD k = cv.count(64);
                    if (k != polygons[f].size()) throw ParseError(c.line, "MeshNormals: corners differ from the face");
                    for (DWORD i = 0; i < k; ++i) {
                        normalFaces[f].push_back(cv.count());
                        if (normalFaces[f].back() >= normals.size()) throw ParseError(c.line, "normal index out of range");
                    }
                }
            } else if (c.type == "MeshTextureCoords") {
                uv.resize(cv.items(2));
                if (uv.size() != positions) throw ParseError(c.line, "MeshTextureCoords: one per vertex needed");
                for (auto& x : uv) x = {cv.real(), cv.real()};
            } else if (c.type == "MeshMaterialList") {
                // The material count may be at most 4096. Per-face indices follow, and each must
                // be below that count. Materials come either as references to named top-level
                // Materials or inline, in child order.
                DWORD count = cv.count(4096);
                faceMaterials.resize(cv.items(1));
                for (DWORD& m : faceMaterials) {
                    m = cv.count();
                    if (m >= count) throw ParseError(c.line, "material index out of range");
                }
                for (const Node& m : c.children) {
                    if (m.reference) {
                        auto it = materials.find(m.name);
                        if (it == materials.end()) throw ParseError(m.line, "no material named " + m.name);
                        mats.push_back(readMaterial(*it->second));
                    } else if (m.type == "Material") {
                        mats.push_back(readMaterial(m));
                    }
                }
                if (mats.size() != count) throw ParseError(c.line, "MeshMaterialList: " + std::to_string(count) +
                                                                       " materials named, " + std::to_string(mats.size()) + " given");
            } else if (c.type == "SkinWeights") {
                if (c.strings.empty()) throw ParseError(c.line, "SkinWeights without a bone name");
                Bone b;
                b.name = c.strings[0];
                // A bone needs k vertex indices, k weights and a 16-number offset matrix. The
                // items(2) check covers only the indices and weights; the matrix is checked as it
                // is read.
                DWORD k = cv.items(2);
                for (DWORD i = 0; i < k; ++i) {
                    b.vertices.push_back(cv.count());
                    if (b.vertices.back() >= positions) throw ParseError(c.line, "SkinWeights: vertex out of range");
                }
                for (DWORD i = 0; i < k; ++i) b.weights.push_back(cv.real());
                b.offset = cv.matrix();
                bones.push_back(std::move(b));
            }
        }

        // Vertices: one per position, or per position and normal where the normals are indexed
        // apart; `origin` says which position each came from.
        std::vector<DWORD> origin;
        std::vector<DWORD> normalOf;
        std::vector<std::vector<DWORD>> corners(faces);
        std::map<std::pair<DWORD, DWORD>, DWORD> made;
        bool same = true;
        // Without normals the loop does not run, so same stays true and vertices equal positions.
        for (std::size_t f = 0; f < faces && !normals.empty(); ++f)
            if (normalFaces[f] != polygons[f]) same = false;
        if (same) {
            for (DWORD i = 0; i < positions; ++i) origin.push_back(i);
            normalOf = origin;
            corners = polygons;
        } else {
            for (std::size_t f = 0; f < faces; ++f)
                for (std::size_t i = 0; i < polygons[f].size(); ++i) {
                    auto key = std::make_pair(polygons[f][i], normalFaces[f][i]);
                    auto [it, fresh] = made.emplace(key, static_cast<DWORD>(origin.size()));
                    if (fresh) {
                        origin.push_back(key.first);
                        normalOf.push_back(key.second);
                    }
                    corners[f].push_back(it->second);
                }
        }
        // In the shared case, vertex i takes normal i, so every position needs a normal, not only
        // those used by faces.
        if (!normals.empty() && same && normals.size() < positions) throw ParseError(n.line, "fewer normals than vertices");

        // The vertex layout written below follows this order: position, then the normal if
        // present, then one 2D texture coordinate if present.
        DWORD fvf = D3DFVF_XYZ | (normals.empty() ? 0 : D3DFVF_NORMAL) | (uv.empty() ? 0 : D3DFVF_TEX1);
        std::vector<DWORD> triangles;  // three indices each
        std::vector<DWORD> attributes;
        for (std::size_t f = 0; f < faces; ++f) {
            // If the material list has fewer entries than there are faces, the remaining faces
            // take its last entry.
            DWORD material = faceMaterials.empty() ? 0 : faceMaterials[std::min(f, faceMaterials.size() - 1)];
            // Each polygon is split into a fan around its first corner, giving k - 2 triangles:
            // the quad 0,1,2,3 gives (0,1,2) and (0,2,3).
            for (std::size_t i = 1; i + 1 < corners[f].size(); ++i) {
                triangles.insert(triangles.end(), {corners[f][0], corners[f][i], corners[f][i + 1]});
                attributes.push_back(material);
            }
        }
        const DWORD vertexCount = static_cast<DWORD>(origin.size());
        const DWORD triangleCount = static_cast<DWORD>(attributes.size());
        // Only reachable when faces is 0, since every face has at least three corners.
        if (vertexCount == 0 || triangleCount == 0) throw ParseError(n.line, "a mesh without vertices or faces");
        ID3DXMesh* m = nullptr;
        // More than 65535 vertices need 32-bit indices; for example, 70000 vertices sets
        // D3DXMESH_32BIT.
        DWORD meshOptions = options | (vertexCount > 0xFFFF ? D3DXMESH_32BIT : 0);
        check(D3DXCreateMeshFVF(triangleCount, vertexCount, meshOptions, fvf, device, &m), n, "D3DXCreateMeshFVF");
        // The holders release this function's references to the mesh and skin info on every exit,
        // including throws from check.
        struct Holder {
            IUnknown* object = nullptr;
            ~Holder() {
                if (object) object->Release();
            }
        } meshHolder{m}, skinHolder;
        void* data = nullptr;
        m->LockVertexBuffer(0, &data);
        auto* out = static_cast<float*>(data);
        for (DWORD i = 0; i < vertexCount; ++i) {
            const D3DXVECTOR3& x = p[origin[i]];
            *out++ = x.x, *out++ = x.y, *out++ = x.z;
            if (!normals.empty()) {
                const D3DXVECTOR3& nn = normals[normalOf[i]];
                *out++ = nn.x, *out++ = nn.y, *out++ = nn.z;
            }
            // Texture coordinates are stored per position, so split vertices share their
            // position's coordinate.
            if (!uv.empty()) *out++ = uv[origin[i]].first, *out++ = uv[origin[i]].second;
        }
        m->UnlockVertexBuffer();
        m->LockIndexBuffer(0, &data);
        for (std::size_t i = 0; i < triangles.size(); ++i) {
            if (meshOptions & D3DXMESH_32BIT)
                static_cast<std::uint32_t*>(data)[i] = triangles[i];
            else
                static_cast<std::uint16_t*>(data)[i] = static_cast<std::uint16_t>(triangles[i]);
        }
        m->UnlockIndexBuffer();
        DWORD* attributeBuffer = nullptr;
        m->LockAttributeBuffer(0, &attributeBuffer);
        std::copy(attributes.begin(), attributes.end(), attributeBuffer);
        m->UnlockAttributeBuffer();

        // Three words per face: the face across each edge, 0xFFFFFFFF for none.
        std::vector<DWORD> adjacency(triangles.size(), 0xFFFFFFFFu);
        // Edges are keyed by positions rather than vertices, so faces split apart by normals still
        // count as neighbours. Only an edge used by exactly two triangle sides links them; a
        // side's slot t*3+e maps back to its face as slot / 3.
        std::map<std::pair<DWORD, DWORD>, std::vector<DWORD>> edges;  // by positions, lower first
        for (DWORD t = 0; t < triangleCount; ++t)
            for (DWORD e = 0; e < 3; ++e) {
                DWORD a = origin[triangles[t * 3 + e]], b = origin[triangles[t * 3 + (e + 1) % 3]];
                edges[{std::min(a, b), std::max(a, b)}].push_back(t * 3 + e);
            }
        for (auto& [edge, uses] : edges)
            if (uses.size() == 2) {
                // For example, uses {1, 5} links side 1 of face 0 to face 1 and side 2 of face 1
                // to face 0.
                adjacency[uses[0]] = uses[1] / 3;
                adjacency[uses[1]] = uses[0] / 3;
            }

        ID3DXSkinInfo* skin = nullptr;
        if (!bones.empty()) {
            // Weights of a position go to every vertex made from it.
            std::vector<std::vector<DWORD>> copies(positions);
            // copies lists, for each position, every vertex made from it.
            for (DWORD i = 0; i < vertexCount; ++i) copies[origin[i]].push_back(i);
            for (Bone& b : bones) {
                // The expanded bone repeats a weight once for each vertex made from the weighted
                // position.
                Bone expanded{b.name, {}, {}, b.offset};
                for (std::size_t i = 0; i < b.vertices.size(); ++i)
                    for (DWORD c : copies[b.vertices[i]]) {
                        expanded.vertices.push_back(c);
                        expanded.weights.push_back(b.weights[i]);
                    }
                b = std::move(expanded);
            }
            skin = makeSkinInfo(vertexCount, std::move(bones));
            skinHolder.object = skin;
        }

        // The texture pointers point into mats, which outlives the CreateMeshContainer call below.
        std::vector<D3DXMATERIAL> given(mats.size());
        for (std::size_t i = 0; i < mats.size(); ++i)
            given[i] = {mats[i].material, mats[i].texture.empty() ? nullptr : mats[i].texture.data()};
        D3DXMESHDATA meshData{};
        meshData.Type = D3DXMESHTYPE_MESH;
        meshData.pMesh = m;
        // The device's fault settings pick the mesh data handed to the allocator: "pmesh" gives a
        // progressive mesh made from m, "patch" a patch mesh, and any other value the plain mesh.
        const std::string& kind = device->faults().meshData;
        ID3DXPatchMesh* patch = nullptr;
        if (kind == "pmesh") {
            meshData.Type = D3DXMESHTYPE_PMESH;
            meshData.pPMesh = asProgressiveMesh(m);
        } else if (kind == "patch") {
            patch = makePatchMesh(triangleCount);
            meshData.Type = D3DXMESHTYPE_PATCHMESH;
            meshData.pPatchMesh = patch;
        }
        D3DXMESHCONTAINER* container = nullptr;
        HRESULT hr = allocator->CreateMeshContainer(n.name.empty() ? nullptr : n.name.c_str(), &meshData,
                                                    given.empty() ? nullptr : given.data(), nullptr,
                                                    static_cast<DWORD>(given.size()), adjacency.data(), skin, &container);
        // Released after the call whether or not it succeeded, and before check can throw.
        if (patch) patch->Release();
        // The container is linked only on success; on failure the holders release the mesh and
        // skin info.
        check(hr, n, "CreateMeshContainer");
        *slot = container;
    }

    Device* device;
    DWORD options;
    ID3DXAllocateHierarchy* allocator;
    std::map<std::string, const Node*> materials;
    std::size_t frames = 0;

public:
    // Stays D3DXERR_INVALIDDATA unless check recorded a failed HRESULT.
    HRESULT result = D3DXERR_INVALIDDATA;
};

// The animated frame is named by a reference, or by a nested Frame's name if none was set yet; a
// later reference replaces either.
void readAnimation(const Node& n, FrameAnimation& a) {
    for (const Node& c : n.children) {
        if (c.reference) {
            a.frame = c.name;
        } else if (c.type == "AnimationKey") {
            Values v(c);
            // Key types are 0 rotation (4 values), 1 scale (3), 2 translation (3) and 4 matrix
            // (16); type 3 is refused. Each key needs at least three numbers, hence items(3).
            DWORD type = v.count(4);
            DWORD keys = v.items(3);
            for (DWORD k = 0; k < keys; ++k) {
                double time = v.number();
                DWORD values = v.count(16);
                const DWORD wanted[] = {4, 3, 3, 0, 16};
                if (type == 3 || values != wanted[type])
                    throw ParseError(c.line, "AnimationKey of type " + std::to_string(type) + " with " +
                                                 std::to_string(values) + " values");
                if (type == 0) a.rotation.push_back({time, v.real(), v.real(), v.real(), v.real()});
                if (type == 1) a.scale.push_back({time, v.real(), v.real(), v.real()});
                if (type == 2) a.translation.push_back({time, v.real(), v.real(), v.real()});
                if (type == 4) a.matrices.push_back({time, v.matrix()});
            }
            // The keys of all AnimationKey children so far are sorted again after each one. A
            // stable sort keeps keys with equal times in file order.
            auto byTime = [](const auto& x, const auto& y) { return x.time < y.time; };
            std::stable_sort(a.rotation.begin(), a.rotation.end(), byTime);
            std::stable_sort(a.scale.begin(), a.scale.end(), byTime);
            std::stable_sort(a.translation.begin(), a.translation.end(), byTime);
            std::stable_sort(a.matrices.begin(), a.matrices.end(), byTime);
        } else if (c.type == "Frame" && a.frame.empty()) {
            a.frame = c.name;
        }
    }
}

// Walks the sibling chain iteratively and recurses into children, destroying a frame's mesh
// containers before the frame itself. The sibling is read before the frame is freed.
void destroy(D3DXFRAME* frame, ID3DXAllocateHierarchy* allocator) {
    while (frame != nullptr) {
        D3DXFRAME* sibling = frame->pFrameSibling;
        destroy(frame->pFrameFirstChild, allocator);
        D3DXMESHCONTAINER* c = frame->pMeshContainer;
        while (c != nullptr) {
            D3DXMESHCONTAINER* next = c->pNextMeshContainer;
            allocator->DestroyMeshContainer(c);
            c = next;
        }
        allocator->DestroyFrame(frame);
        frame = sibling;
    }
}

}  // namespace

// Backslash separators become '/', so Windows-style names in scripts and files resolve.
std::string filePath(const std::string& path) {
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

}  // namespace d3d9layer

HRESULT D3DXFrameDestroy(D3DXFRAME* frameRoot, ID3DXAllocateHierarchy* allocator) {
    // Nothing is destroyed unless both the root and the allocator are given.
    if (frameRoot == nullptr || allocator == nullptr) return D3DERR_INVALIDCALL;
    d3d9layer::destroy(frameRoot, allocator);
    return D3D_OK;
}

HRESULT D3DXLoadMeshHierarchyFromXW(LPCWSTR file, DWORD options, IDirect3DDevice9* device,
                                    ID3DXAllocateHierarchy* allocator, ID3DXLoadUserData*, D3DXFRAME** frameHierarchy,
                                    ID3DXAnimationController** animationController) {
    using namespace d3d9layer;
    auto* d = dynamic_cast<Device*>(device);
    // Outputs are cleared once the arguments are known to be usable, so every later failure leaves
    // them null.
    if (file == nullptr || d == nullptr || allocator == nullptr || frameHierarchy == nullptr) return D3DERR_INVALIDCALL;
    *frameHierarchy = nullptr;
    if (animationController) *animationController = nullptr;
    const std::string name = utf8(file);
    record("D3DXLoadMeshHierarchyFromX(" + name + ", " + std::to_string(options) + ")");
    // A fault setting can refuse managed meshes outright, before the file is read.
    if ((options & D3DXMESH_MANAGED) && d->faults().managedMeshesRefused) return D3DERR_INVALIDCALL;
    // Gone for every device alike, as a removed file would be.
    if (!sceneFileStillThere(d->faults().sceneFileReads)) {
        log(2, "The scene file " + name + " cannot be read (it is gone)");
        return D3DERR_NOTFOUND;
    }

    // A script names the file: never through a link, only a plain file, never more than the bound.
    std::string text, reason;
    if (!vntr::base::readRegularFile(filePath(name), MAX_FILE, text, reason)) {
        log(2, "The scene file " + name + " cannot be read (" + reason + ")");
        return D3DERR_NOTFOUND;
    }
    auto fail = [&](int line, const std::string& what) {
        log(2, name + "(" + std::to_string(line) + "): " + what);
        return D3DXERR_INVALIDDATA;
    };
    // "xof 0303txt 0032": magic, version, format, float size.
    if (text.size() < 16 || text.compare(0, 4, "xof ") != 0) return fail(1, "not an X file");
    const std::string format = text.substr(8, 4);
    if (format != "txt ") return fail(1, "the format \"" + format + "\" is not read, only \"txt \"");

    std::vector<Node> top;
    try {
        Tokenizer t(text, 16, 1);
        for (;;) {
            Tokenizer::Token k = t.next();
            if (k.kind == Tokenizer::End) break;
            if (k.kind != Tokenizer::Name) throw ParseError(k.line, "an object's type expected");
            if (k.text == "template") {  // declarations of the format itself: skipped
                int depth = 0;
                do {
                    Tokenizer::Token s = t.next();
                    if (s.kind == Tokenizer::End) throw ParseError(k.line, "template not closed");
                    if (s.kind == Tokenizer::Open) ++depth;
                    if (s.kind == Tokenizer::Close) --depth;
                } while (depth > 0);
                continue;
            }
            top.push_back(parseObject(t, k, 0));
        }
    } catch (const ParseError& e) {
        return fail(e.line, e.what());
    }

    // Named top-level Materials are looked up by mesh references. The pointers refer into top,
    // which lives until the function returns.
    std::map<std::string, const Node*> materials;
    double ticksPerSecond = 4800;
    for (const Node& n : top) {
        if (n.type == "Material" && !n.name.empty()) materials[n.name] = &n;
        // The default of 4800 ticks per second is replaced by any positive value, with the last
        // one winning; every animation set uses it wherever it appears in the file.
        if (n.type == "AnimationTicksPerSecond" && !n.numbers.empty() && n.numbers[0] > 0) ticksPerSecond = n.numbers[0];
    }
    // Only the managed and system-memory bits are passed on to the meshes.
    Loader loader(d, options & (D3DXMESH_MANAGED | D3DXMESH_SYSTEMMEM), allocator, materials);
    D3DXFRAME* root = nullptr;
    std::vector<AnimationSet> sets;
    try {
        // Each top-level frame or loose mesh is linked at the end of root's sibling chain, keeping
        // file order.
        D3DXFRAME** slot = &root;
        for (const Node& n : top) {
            if (n.type == "Frame") loader.frame(n, slot);
            else if (n.type == "Mesh") loader.looseMesh(n, slot);
            else if (n.type == "Material") readMaterial(n);  // checked here, used by reference
            else if (n.type == "AnimationSet") {
                AnimationSet s{n.name, ticksPerSecond, {}};
                for (const Node& a : n.children)
                    if (a.type == "Animation") {
                        FrameAnimation fa;
                        readAnimation(a, fa);
                        s.animations.push_back(std::move(fa));
                    }
                sets.push_back(std::move(s));
            }
            while (*slot) slot = &(*slot)->pFrameSibling;
        }
        // A file with only materials, templates or animations is refused.
        if (root == nullptr) throw ParseError(1, "no frame or mesh in the file");
    } catch (const ParseError& e) {
        // The partial hierarchy is destroyed. fail only logs here; its return value is dropped in
        // favour of the loader's result.
        if (root) destroy(root, allocator);
        HRESULT hr = loader.result;
        fail(e.line, e.what());
        return hr;
    } catch (...) {
        // The allocator's own failures leave through here: nothing made may stay behind.
        if (root) destroy(root, allocator);
        throw;
    }
    *frameHierarchy = root;
    // The controller is made only when the caller asked for one, and it gets the finished
    // hierarchy.
    if (animationController) *animationController = makeAnimationController(std::move(sets), root);
    return D3D_OK;
}
