// Frames per second of the plain pipeline test (the library's export, as the video module calls it)
// at 640x480 on this machine's GL (llvmpipe without a GPU), beside a bare loop that draws the same
// scene through the 3D layer (clear, advance, render, present; no statistics text, no test loop)
// in the same run, and beside a plain OpenGL reference: the same scene loaded once by the layer's
// loader, its meshes, materials, lights, frame matrices and bone combinations taken out of it and
// drawn with bare fixed-function GL calls in a surfaceless context of its own, with the same CPU
// skinning per frame. Rounds alternate; the best of each side counts.
//
//   pipeline_bench [milliseconds per round] [rounds]       (default 4000 3)

#define GL_GLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <dlfcn.h>
#include <stb/stb_image.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstring>
#include <map>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>
#include <vector>

#include "FixedPipelineTest.h"
#include "BenchDevice.h"
#include "VirtualRealityDX9.h"
#include "d3d9/Layer.h"
#include "kuvo5/TestAccess.h"

namespace fs = std::filesystem;
using kuvo5::TestAccess;

namespace {

// main changes into this folder, so relative scene and texture names resolve, and loads the
// pipeline library from it.
const fs::path folder = fs::path(VNTR_INSTALL_TREE_DEFAULT) / "Modules/vntr2d3dvideo";

// Counts Present calls in the layer's call log and clears the log, so each call returns the
// presents since the previous call; libraryFps calls it once first to discard earlier entries.
int presents() {
    int n = 0;
    for (const auto& l : d3d9layer::callLog()) n += l == "Present";
    d3d9layer::clearCallLog();
    return n;
}

double libraryFps(FixedPipelineTestFunction function, unsigned lengthMs) {
    // Creates a named parameter and gives it its value through TestAccess, returning the
    // module-held reference.
    auto parameter = [](const char* name, const kuvo5::DataType& type, kuvo5::Value value) -> kuvo5::Parameter& {
        kuvo5::Parameter& p = kuvo5::DiagModule::createParameter(name, type, "", false, false);
        TestAccess::give(p, std::move(value));
        return p;
    };
    // The statics are created on the first call only, so later calls reuse them with the first
    // lengthMs; main passes the same length every round.
    static kuvo5::Parameter& length = parameter("AnimationLength", kuvo5::DataType::UINT32(), kuvo5::Value(lengthMs));
    static kuvo5::Parameter& step = parameter("AnimationTimestep", kuvo5::DataType::UINT32(), kuvo5::Value(20u));
    static kuvo5::Parameter& file = parameter("AnimationFile", kuvo5::DataType::STRING(), kuvo5::Value("vntrscene.x"));
    static kuvo5::Parameter& lines = parameter("LineAntiAliasing", kuvo5::DataType::BOOLEAN(), kuvo5::Value("false"));
    static kuvo5::Parameter& stencil = parameter("CleanStencil", kuvo5::DataType::BOOLEAN(), kuvo5::Value("false"));
    // Created without a value.
    static kuvo5::Parameter& list = kuvo5::DiagModule::createParameter("IncompatibleDeviceList",
                                                                      kuvo5::DataType::STRINGARRAY(), "", false, false);
    static kuvo5::Parameter& tolerance = parameter("Tolerance", kuvo5::DataType::UINT32(), kuvo5::Value(0u));
    const kuvo5::FixedPipelineTestParameters block{&length, &step, &file, &lines, &stencil, &list, &tolerance, 0, 100};
    const vnt::String locator("card0-DVI-I-1");
    const kuvo5::DiagDevice device = TestAccess::device("Corvane GX 7600", {});
    // Discards log entries left by earlier work, so only this test's presents are counted.
    presents();
    // Frames over the call's own wall time (scene loading included), not over the nominal length.
    const auto start = std::chrono::steady_clock::now();
    const kuvo5::TestResult* result = function(&locator, &device, &block);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Any result other than PASS prints the result and ends the process with status 1.
    if (*result != kuvo5::TestResult::PASS()) {
        std::cerr << "the test ended " << result->toString().vntString().utf8() << "\n";
        std::exit(1);
    }
    // Presents over measured wall time, e.g. 240 presents in 4.8 s give 50 frames/s.
    return presents() / seconds;
}

// Frames per second of `draw` (which gives its frame count) over the shipped scene, loaded with
// its animation on a 640 x 480 device of the layer.
double framesPerSecond(unsigned lengthMs,
                       const std::function<int(IDirect3DDevice9*, d3d9test::VirtualRealityDX9&)>& draw) {
    // A 640 x 480 device of the layer, as the pipeline test uses.
    const benchhelp::LayerDevice made = benchhelp::layerDevice(640, 480);
    IDirect3D9* d3d = made.d3d;
    IDirect3DDevice9* device = made.device;
    int frames = 0;
    {
        // The scene lives in its own block, so it is destroyed before the device and the Direct3D
        // object are released.
        d3d9test::VirtualRealityDX9 scene;
        // Loaded by relative name, which relies on main having changed into the module's folder.
        if (!scene.loadVirtualReality("vntrscene.x", device)) {
            std::cerr << "the scene does not load\n";
            std::exit(1);
        }
        scene.setupAnimation(device);
        frames = draw(device, scene);
    }
    device->Release();
    d3d->Release();
    // Clears this run's presents so they are not counted by the next libraryFps.
    d3d9layer::clearCallLog();
    // Divides by the nominal length rather than measured time, e.g. 1,200 frames at 4000 ms give
    // 300 frames/s; the loop may overrun by part of one frame.
    return frames / (lengthMs / 1000.0);
}

double bareFps(unsigned lengthMs) {
    return framesPerSecond(lengthMs, [&](IDirect3DDevice9* device, d3d9test::VirtualRealityDX9& scene) {
        int frames = 0;
        device->SetRenderState(D3DRS_ZENABLE, 1);
        device->SetRenderState(D3DRS_LIGHTING, 1);
        device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
        device->SetRenderState(D3DRS_SPECULARENABLE, 1);
        device->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(lengthMs)) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF7F7F7F, 1.0f, 0);
            device->BeginScene();
            // Advances by 20, the same step as AnimationTimestep and the reference's frame, so all
            // three sides move the animation alike.
            scene.advance(20.0f);
            scene.render(device);
            device->EndScene();
            device->Present(nullptr, nullptr, nullptr, nullptr);
            ++frames;
        }
        return frames;
    });
}

// ---- the plain OpenGL reference -----------------------------------------------------------------

// One subset as the layer would draw it: a range of faces with its material and texture.
struct Subset {
    // firstIndex and indexCount count indices (faces times 3); vertexStart to vertexEnd is a
    // half-open range.
    DWORD firstIndex, indexCount, vertexStart, vertexEnd;
    const D3DMATERIAL9* material;
    GLuint texture;
    std::vector<DWORD> bones;  // skinned subsets: the bone of each blend slot, or ~0u
};

// Byte copies of a mesh's vertex and index buffers with their subsets; rigid meshes set frame,
// skinned meshes set skin.
struct GlMesh {
    DWORD fvf = 0;
    UINT stride = 0;
    std::vector<std::uint8_t> vertices;
    std::vector<std::uint8_t> indices;
    bool indices32 = false;
    std::vector<Subset> subsets;
    d3d9test::FrameWrapperDX9* frame = nullptr;  // rigid meshes
    ID3DXSkinInfo* skin = nullptr;               // skinned meshes
};

// All reference state: a surfaceless EGL context, a 640 x 480 framebuffer, textures by file name,
// the meshes, and a scratch buffer of eight floats per blended vertex.
struct Reference {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint framebuffer = 0, colour = 0, depth = 0;
    std::map<std::string, GLuint> textures;
    std::vector<GlMesh> rigid, skinned;
    std::vector<float> blended;
};

// Null or empty names give 0, meaning untextured; a repeated name returns its cached name,
// including 0 after a failed load, so each failure is printed once.
GLuint referenceTexture(Reference& r, const char* file) {
    if (file == nullptr || *file == 0) return 0;
    auto it = r.textures.find(file);
    if (it != r.textures.end()) return it->second;
    std::string path = file;
    // Backslash separators become slashes so the relative path opens on POSIX.
    std::replace(path.begin(), path.end(), '\\', '/');
    int w = 0, h = 0, channels = 0;
    // Requesting four channels makes stbi return RGBA whatever the file holds.
    stbi_uc* data = stbi_load(path.c_str(), &w, &h, &channels, 4);
    GLuint name = 0;
    if (data != nullptr) {
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
        stbi_image_free(data);
    } else {
        std::cerr << "the reference cannot read " << path << "\n";
    }
    // Cached under the name as the scene gives it, before the slash change.
    r.textures.emplace(file, name);
    return name;
}

// Index bytes are faces times 3 times 2, or 4 with D3DXMESH_32BIT; e.g. 100 faces of 16-bit
// indices copy 600 bytes.
GlMesh copyMesh(ID3DXMesh* mesh) {
    GlMesh m;
    m.fvf = mesh->GetFVF();
    m.stride = mesh->GetNumBytesPerVertex();
    m.indices32 = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
    void* data = nullptr;
    mesh->LockVertexBuffer(0, &data);
    const auto* v = static_cast<const std::uint8_t*>(data);
    m.vertices.assign(v, v + static_cast<std::size_t>(mesh->GetNumVertices()) * m.stride);
    mesh->UnlockVertexBuffer();
    mesh->LockIndexBuffer(0, &data);
    const auto* i = static_cast<const std::uint8_t*>(data);
    m.indices.assign(i, i + static_cast<std::size_t>(mesh->GetNumFaces()) * 3 * (m.indices32 ? 4 : 2));
    mesh->UnlockIndexBuffer();
    return m;
}

// The first call only reports the count; the second fills the table. A mesh without an attribute
// table gives an empty vector.
std::vector<D3DXATTRIBUTERANGE> attributeTable(ID3DXMesh* mesh) {
    DWORD size = 0;
    mesh->GetAttributeTable(nullptr, &size);
    std::vector<D3DXATTRIBUTERANGE> table(size);
    if (size != 0) mesh->GetAttributeTable(table.data(), &size);
    return table;
}

// Returns false on any failed step; the caller then exits.
bool makeReference(Reference& r, d3d9test::VirtualRealityDX9& scene) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) return false;
    // The surfaceless platform gives a display without any window, so all drawing goes to the
    // framebuffer made below.
    r.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (r.display == EGL_NO_DISPLAY || !eglInitialize(r.display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API))
        return false;
    // A compatibility profile is needed for the fixed-function calls used in drawing.
    EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    // No config is needed since no surface is ever created; the context is made current with none.
    r.context = eglCreateContext(r.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (r.context == EGL_NO_CONTEXT || !eglMakeCurrent(r.display, EGL_NO_SURFACE, EGL_NO_SURFACE, r.context))
        return false;
    glGenFramebuffers(1, &r.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, r.framebuffer);
    glGenRenderbuffers(1, &r.colour);
    glBindRenderbuffer(GL_RENDERBUFFER, r.colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 640, 480);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, r.colour);
    glGenRenderbuffers(1, &r.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, r.depth);
    // A combined depth and stencil buffer, matching the layer configuration's D24S8.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 640, 480);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, r.depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;

    // Rigid frames: every frame but the skinned one, each material a subset.
    const auto& skinnedNames = scene.skinnedFrameNames();
    // Frames named like the first skinned frame, compared without case, are skipped; with no
    // skinned names nothing is skipped.
    for (unsigned f = 0; f < scene.frameIndex().keyCount(); ++f) {
        d3d9test::FrameWrapperDX9& wrapper = scene.frameIndex().valueAt(f);
        if (skinnedNames.size() != 0 && vnt::String(wrapper.frame()->Name).compareNoCase(skinnedNames[0]) == 0)
            continue;
        for (D3DXMESHCONTAINER* c = wrapper.frame()->pMeshContainer; c != nullptr; c = c->pNextMeshContainer) {
            // Only plain and progressive meshes are drawn; any other type is left out.
            ID3DXMesh* mesh = c->MeshData.Type == D3DXMESHTYPE_MESH    ? c->MeshData.pMesh
                              : c->MeshData.Type == D3DXMESHTYPE_PMESH ? c->MeshData.pPMesh
                                                                        : nullptr;
            if (mesh == nullptr) continue;
            GlMesh m = copyMesh(mesh);
            // Points into the scene's frame index, so the scene must outlive the reference, as it
            // does in referenceFps.
            m.frame = &wrapper;
            auto table = attributeTable(mesh);
            // E.g. face attributes {1, 0, 1} with two materials: attribute 0 copies face 1 (first
            // 0, count 1), attribute 1 copies faces 0 and 2 (first 1, count 2).
            if (table.empty()) {
                // No table: the faces of each attribute, gathered from the attribute buffer into
                // index runs of their own.
                DWORD* attributes = nullptr;
                mesh->LockAttributeBuffer(0, &attributes);
                std::vector<std::uint8_t> sorted;
                const std::size_t faceBytes = m.indices32 ? 12 : 6;
                for (DWORD i = 0; i < c->NumMaterials; ++i) {
                    const DWORD first = static_cast<DWORD>(sorted.size() / faceBytes);
                    for (DWORD f = 0; f < mesh->GetNumFaces(); ++f)
                        if (attributes[f] == i)
                            sorted.insert(sorted.end(), m.indices.begin() + f * faceBytes,
                                          m.indices.begin() + (f + 1) * faceBytes);
                    const DWORD count = static_cast<DWORD>(sorted.size() / faceBytes) - first;
                    // Fields in order: attribute, first face, face count, first vertex, vertex
                    // count; the whole vertex range is used.
                    table.push_back({i, first, count, 0, mesh->GetNumVertices()});
                }
                mesh->UnlockAttributeBuffer();
                // Faces whose attribute is not below NumMaterials are left out of the new index
                // order.
                m.indices = std::move(sorted);
            }
            // Subsets follow material order; ranges without faces are skipped and face counts
            // become index counts.
            for (DWORD i = 0; i < c->NumMaterials; ++i)
                for (const D3DXATTRIBUTERANGE& a : table)
                    if (a.AttribId == i && a.FaceCount != 0)
                        m.subsets.push_back({a.FaceStart * 3, a.FaceCount * 3, a.VertexStart,
                                             a.VertexStart + a.VertexCount, &c->pMaterials[i].MatD3D,
                                             referenceTexture(r, c->pMaterials[i].pTextureFilename), {}});
            r.rigid.push_back(std::move(m));
        }
    }
    // Skinned meshes: the blended mesh, one subset per bone combination.
    for (unsigned i = 0; i < scene.skinnedMeshList().size(); ++i) {
        d3d9test::SkinnedMeshDX9& record = scene.skinnedMeshList()[i];
        ID3DXSkinInfo* skin = scene.skinInfoList()[i];
        GlMesh m = copyMesh(record.blendedMesh);
        m.skin = skin;
        auto* combinations = static_cast<D3DXBONECOMBINATION*>(record.boneCombinationTable->GetBufferPointer());
        D3DXMESHCONTAINER* source = record.sourceMeshContainer;
        for (DWORD j = 0; j < record.numBoneCombinations; ++j) {
            const D3DXBONECOMBINATION& b = combinations[j];
            // A combination whose attribute has no material keeps a null material, and drawing
            // then leaves the previous material in place.
            Subset s{b.FaceStart * 3, b.FaceCount * 3, b.VertexStart, b.VertexStart + b.VertexCount, nullptr, 0, {}};
            if (b.AttribId < source->NumMaterials) {
                s.material = &source->pMaterials[b.AttribId].MatD3D;
                s.texture = referenceTexture(r, source->pMaterials[b.AttribId].pTextureFilename);
            }
            // Any bone id not below the skin's bone count becomes ~0u, which drawing skips.
            for (DWORD k = 0; k < record.maxFaceInfluences; ++k)
                s.bones.push_back(b.BoneId[k] < skin->GetNumBones() ? b.BoneId[k] : ~0u);
            m.subsets.push_back(std::move(s));
        }
        r.skinned.push_back(std::move(m));
    }
    // The arrays are set for position, normal and one texture pair.
    for (const auto* list : {&r.rigid, &r.skinned})
        for (const GlMesh& m : *list)
            if ((m.fvf & ~D3DFVF_POSITION_MASK) != (D3DFVF_NORMAL | D3DFVF_TEX1) ||
                (m.skin == nullptr && (m.fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ)) {
                std::cerr << "the reference does not draw vertex format " << m.fvf << "\n";
                return false;
            }
    std::cerr << "reference: " << r.rigid.size() << " rigid and " << r.skinned.size() << " skinned meshes, "
              << r.textures.size() << " textures\n";
    // True only if no GL error arose during setup, texture uploads included.
    return glGetError() == GL_NO_ERROR;
}

// A context that was never made needs no cleanup; otherwise it is made current again so the GL
// objects can be deleted before it is destroyed.
void dropReference(Reference& r) {
    if (r.context == EGL_NO_CONTEXT) return;
    eglMakeCurrent(r.display, EGL_NO_SURFACE, EGL_NO_SURFACE, r.context);
    for (auto& [file, name] : r.textures) glDeleteTextures(1, &name);
    glDeleteRenderbuffers(1, &r.colour);
    glDeleteRenderbuffers(1, &r.depth);
    glDeleteFramebuffers(1, &r.framebuffer);
    eglMakeCurrent(r.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(r.display, r.context);
}

// D3DX row-vector order: a vertex is transformed by a, then by b.
D3DXMATRIX product(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, &a, &b);
    return out;
}

// D3DCOLORVALUE holds r, g, b, a contiguously, so the address of r passes four floats; GL accepts
// shininess only between 0 and 128, hence the clamp.
void setMaterial(const D3DMATERIAL9& m) {
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &m.Ambient.r);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &m.Diffuse.r);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, &m.Specular.r);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &m.Emissive.r);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(m.Power, 0.0f, 128.0f));
}

// With texturing disabled, untextured subsets draw with material colour only.
void setTexture(GLuint texture) {
    if (texture != 0) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
}

// Vertex arrays of position, normal and one texture pair at the given offsets.
void setArrays(const std::uint8_t* base, GLsizei stride, std::size_t normal, std::size_t tex) {
    glVertexPointer(3, GL_FLOAT, stride, base);
    glNormalPointer(GL_FLOAT, stride, base + normal);
    glTexCoordPointer(2, GL_FLOAT, stride, base + tex);
}

// Blends position and normal with USED + 1 matrices, the last weight one minus the others.
template <unsigned USED>
void blend(const GlMesh& m, const Subset& s, const D3DXMATRIX* world, unsigned weights, float* outBase) {
    for (DWORD v = s.vertexStart; v < s.vertexEnd; ++v) {
        const auto* in = reinterpret_cast<const float*>(m.vertices.data() + static_cast<std::size_t>(v) * m.stride);
        float* out = outBase + static_cast<std::size_t>(v) * 8;
        float w[USED + 1];
        float last = 1.0f;
        for (unsigned k = 0; k < USED; ++k) {
            w[k] = in[3 + k];
            last -= w[k];
        }
        w[USED] = last;
        const float* normal = in + 3 + weights;
        float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
        for (unsigned k = 0; k <= USED; ++k)
            for (int c = 0; c < 3; ++c) {
                // Row-vector transform: the position adds the translation row 3; the normal uses
                // only the upper 3 x 3.
                p[c] += w[k] * (in[0] * world[k].m[0][c] + in[1] * world[k].m[1][c] + in[2] * world[k].m[2][c] +
                                world[k].m[3][c]);
                n[c] += w[k] * (normal[0] * world[k].m[0][c] + normal[1] * world[k].m[1][c] +
                                normal[2] * world[k].m[2][c]);
            }
        std::memcpy(out, p, 12);
        std::memcpy(out + 3, n, 12);
        // Output is eight floats per vertex: position, normal, then the UV pair copied from after
        // the normal.
        std::memcpy(out + 6, normal + 3, 8);
    }
}

void drawReferenceFrame(Reference& r, d3d9test::VirtualRealityDX9& scene) {
    glViewport(0, 0, 640, 480);
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClearDepth(1.0);
    // The stencil stays, as in the library's test run without "CleanStencil".
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene.advance(20.0f);
    // Frame matrices are recomputed from the root after the advance, so every combined transform
    // used below is current for this frame.
    scene.updateFrameMatrices(scene.frameWrapper(scene.rootFrame()->Name));
    const D3DXMATRIX view = scene.viewer().viewTransform();
    // Direct3D's depth range 0..1 to OpenGL's -1..1.
    D3DXMATRIX depth;
    D3DXMatrixIdentity(&depth);
    // Rows 2 and 3 map z to 2z - w, so Direct3D's depth 0 becomes -1 and 1 stays 1 after division
    // by w.
    depth.m[2][2] = 2;
    depth.m[3][2] = -1;
    const D3DXMATRIX projection = product(scene.viewer().projectionTransform(), depth);
    glMatrixMode(GL_PROJECTION);
    // A row-major D3DX matrix for row vectors has the same 16 floats as a column-major GL matrix
    // for column vectors, so no transpose is needed.
    glLoadMatrixf(&projection.m[0][0]);
    glMatrixMode(GL_MODELVIEW);
    // Light positions are transformed by the model-view current when set, so loading the view
    // first places lights in world space.
    glLoadMatrixf(&view.m[0][0]);
    for (unsigned i = 0; i < scene.lights().size(); ++i) {
        const D3DLIGHT9& l = scene.lights()[i];
        const GLenum id = GL_LIGHT0 + i;
        glEnable(id);
        glLightfv(id, GL_DIFFUSE, &l.Diffuse.r);
        glLightfv(id, GL_SPECULAR, &l.Specular.r);
        glLightfv(id, GL_AMBIENT, &l.Ambient.r);
        if (l.Type == D3DLIGHT_DIRECTIONAL) {
            // A Direct3D direction points where light travels; a GL light with w = 0 is given as
            // the direction towards the light, hence the negation.
            const float d[4] = {-l.Direction.x, -l.Direction.y, -l.Direction.z, 0};
            glLightfv(id, GL_POSITION, d);
        } else {
            const float p[4] = {l.Position.x, l.Position.y, l.Position.z, 1};
            glLightfv(id, GL_POSITION, p);
            glLightf(id, GL_CONSTANT_ATTENUATION, l.Attenuation0);
            glLightf(id, GL_LINEAR_ATTENUATION, l.Attenuation1);
            glLightf(id, GL_QUADRATIC_ATTENUATION, l.Attenuation2);
        }
    }
    for (const GlMesh& m : r.rigid) {
        // Rigid meshes replace the view with combined transform, bone offset and view, in that
        // order.
        const D3DXMATRIX modelView =
            product(product(m.frame->combinedTransform(), m.frame->boneOffset()), view);
        glLoadMatrixf(&modelView.m[0][0]);
        // Offsets 12 and 24 follow the checked format: three position floats, three normal floats,
        // then the UV pair.
        setArrays(m.vertices.data(), static_cast<GLsizei>(m.stride), 12, 24);
        for (const Subset& s : m.subsets) {
            setMaterial(*s.material);
            setTexture(s.texture);
            // The index offset is in bytes, so firstIndex is scaled by the index size.
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(s.indexCount),
                           m.indices32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                           m.indices.data() + s.firstIndex * (m.indices32 ? 4 : 2));
        }
    }
    // Skinned vertices are blended into world space: only the view stays on the stack.
    glLoadMatrixf(&view.m[0][0]);
    for (const GlMesh& m : r.skinned) {
        // The XYZB position types step by 2 from 6, so (6 - 4) / 2 gives one weight, 8 gives two,
        // 10 gives three.
        const unsigned weights = ((m.fvf & D3DFVF_POSITION_MASK) - 4) / 2;
        const std::size_t count = m.vertices.size() / m.stride;
        // The scratch buffer only grows and is shared by every skinned mesh and frame.
        if (r.blended.size() < count * 8) r.blended.resize(count * 8);
        setArrays(reinterpret_cast<const std::uint8_t*>(r.blended.data()), 32, 12, 24);
        D3DXMATRIX world[4];
        for (const Subset& s : m.subsets) {
            unsigned slots = 0;
            for (unsigned k = 0; k < s.bones.size() && k < 4; ++k) {
                if (s.bones[k] == ~0u) continue;
                ++slots;
                // Each used slot's matrix is bone offset, then the bone frame's combined
                // transform.
                world[k] = product(*m.skin->GetBoneOffsetMatrix(s.bones[k]),
                                   scene.frameWrapper(m.skin->GetBoneName(s.bones[k])).combinedTransform());
            }
            // A subset with no valid bone is not drawn.
            if (slots == 0) continue;
            if (s.material != nullptr) setMaterial(*s.material);
            setTexture(s.texture);
            // Matrices used are the slots, at most one more than the stored weights; e.g. 3 slots
            // with 2 weights blend with 3 matrices, 3 slots with 1 weight with 2.
            switch (std::min(slots - 1, weights)) {
                case 0: blend<0>(m, s, world, weights, r.blended.data()); break;
                case 1: blend<1>(m, s, world, weights, r.blended.data()); break;
                case 2: blend<2>(m, s, world, weights, r.blended.data()); break;
                default: blend<3>(m, s, world, weights, r.blended.data()); break;
            }
            // Drawn right after its own vertex range is blended, since the scratch buffer is
            // shared.
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(s.indexCount),
                           m.indices32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                           m.indices.data() + s.firstIndex * (m.indices32 ? 4 : 2));
        }
    }
    glFlush();
}

double referenceFps(unsigned lengthMs) {
    // The layer's loader reads the scene once; after that the layer draws nothing.
    return framesPerSecond(lengthMs, [&](IDirect3DDevice9*, d3d9test::VirtualRealityDX9& scene) {
        int frames = 0;
        Reference r;
        if (!makeReference(r, scene)) {
            std::cerr << "the reference's GL context does not come up\n";
            std::exit(1);
        }
        // State is set once for all frames; clockwise front faces with back culling match
        // Direct3D's default winding.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_LIGHTING);
        const float black[4] = {0, 0, 0, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
        glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
        glFrontFace(GL_CW);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glEnable(GL_NORMALIZE);
        glDisable(GL_DITHER);
        glShadeModel(GL_SMOOTH);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(lengthMs)) {
            drawReferenceFrame(r, scene);
            ++frames;
        }
        // Waits for every queued frame to finish before the count is returned.
        glFinish();
        // The reference is dropped inside the callback, before framesPerSecond releases the layer
        // device.
        dropReference(r);
        return frames;
    });
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number.
    const unsigned lengthMs = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 4000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    // The API's reports go to a socket drained here; without one it takes every test for stopped.
    int ends[2];
    // A thread drains the other end, so writes to the reports socket never block on a full buffer;
    // detached, it ends with the process.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 1;
    std::thread([fd = ends[1]] {
        char buffer[4096];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
    }).detach();
    // The process id keeps concurrent runs from sharing one configuration file.
    const fs::path config = fs::temp_directory_path() / ("pipeline-bench-" + std::to_string(getpid()) + ".config");
    // The adapter name matches the locator libraryFps passes, and the current mode matches the 640
    // x 480 devices.
    std::ofstream(config) << "<d3d9config><adapter name=\"card0-DVI-I-1\" depthStencil=\"D24S8\">"
                             "<current width=\"640\" height=\"480\"/></adapter>"
                             "<font face=\"Arial\" file=\"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf\"/>"
                             "</d3d9config>";
    std::string program = "pipeline_bench", setting = "-Dd3d9.config=" + config.string(),
                logs = "-Dvntr.log.folder=" + fs::temp_directory_path().string(), fd = std::to_string(ends[0]);
    char* args[] = {program.data(), setting.data(), logs.data(), fd.data(), nullptr};
    // Must come before loading the library and scene, which use relative paths.
    fs::current_path(folder);  // the scene's textures are found from the module's folder
    kuvo5::DiagModule::setCmdLineArgs(4, args);
    d3d9layer::setConfigurationFile(config.string());

    // RTLD_NOW resolves every symbol at load time, so a missing one fails here; RTLD_LOCAL keeps
    // the library's symbols out of the global namespace.
    void* library = dlopen((folder / kFixedPipelineLibrary).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::cerr << dlerror() << "\n";
        return 1;
    }
    auto function = reinterpret_cast<FixedPipelineTestFunction>(dlsym(library, kFixedTLPipelineTestExport));
    const d3d9layer::Probe probe = d3d9layer::probe();
    // Best frames per second of the library test, the bare layer loop and the plain GL reference,
    // in that order.
    double best[3] = {0, 0, 0};
    // Each round runs the three sides in turn, and only each side's best round is kept.
    for (int round = 0; round < rounds; ++round) {
        best[0] = std::max(best[0], libraryFps(function, lengthMs));
        best[1] = std::max(best[1], bareFps(lengthMs));
        best[2] = std::max(best[2], referenceFps(lengthMs));
    }
    dlclose(library);
    fs::remove(config);
    std::printf("GL: %s, %s; %u cores; %u ms per round, best of %d\n", probe.glRenderer.c_str(), probe.glVersion.c_str(),
                std::thread::hardware_concurrency(), lengthMs, rounds);
    std::printf("fixedTLPipelineTest at 640x480:          %.1f frames/s\n", best[0]);
    std::printf("bare scene loop through the layer:       %.1f frames/s\n", best[1]);
    std::printf("plain OpenGL reference, same scene:      %.1f frames/s\n", best[2]);
    // With zero rounds every best stays 0 and the ratios have no meaning.
    std::printf("ratio library / reference: %.2f (goal at least 0.80)\n", best[0] / best[2]);
    std::printf("ratio library / bare layer loop: %.2f\n", best[0] / best[1]);
    return 0;
}
