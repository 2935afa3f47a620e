// The scene: the authored scene loaded on a layer device (index, textures, bone offsets, blended
// meshes, log lines against a golden file), its frames against golden images, the bad-input table,
// vertex blending through the call log, release and reload.

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <sstream>

#include "AdapterD3D9.h"
#include "D3D9TestSupport.h"
#include "GoldenImage.h"
#include "VirtualRealityDX9.h"
#include "vnt/Exception.h"

namespace fs = std::filesystem;

// The largest single allocation while tracking is on: a count that the file's data cannot fill must
// be refused before anything of its size is allocated, which the load's result alone does not show.
// The sanitizers bring allocators of their own, so there the test is skipped.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VNTR_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC and newer Clang report the sanitizers through these predefined macros rather than through
// `__has_feature`, so both checks set the same flag.
#define VNTR_SANITIZED_ALLOCATOR 1
#endif

namespace {
// Switched on only around a single load in CountsBeyondTheDataAllocateNothingOfTheirSize. Relaxed
// ordering is enough because the flag and the maximum are read by the thread that set them.
std::atomic<bool> g_trackAllocations{false};
// The largest request size seen while tracking is on. The test resets it to 0 before each case, so
// the value belongs to one load only.
std::atomic<std::size_t> g_largestAllocation{0};
}  // namespace

#ifndef VNTR_SANITIZED_ALLOCATOR
// Replaces the global `operator new` for the whole test program, so every single-object allocation
// made through it, including those inside standard containers, passes through this check while
// tracking is on.
void* operator new(std::size_t size) {
    if (g_trackAllocations.load(std::memory_order_relaxed)) {
        std::size_t seen = g_largestAllocation.load(std::memory_order_relaxed);
        // `compare_exchange_weak` reloads `seen` when it fails, so the loop ends once the stored
        // maximum is at least `size` or `size` has been stored. For example, with 100 stored and a
        // request of 300, 300 is stored; if another thread stored 500 first, `seen` becomes 500
        // and the loop stops.
        while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size)) {
        }
    }
    // `malloc(0)` may return null, so a zero-size request asks for 1 byte. That keeps `new`'s rule
    // of a non-null result, and a real failure still throws `std::bad_alloc`.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Both delete forms free with `free`, matching the `malloc` above; the sized form is also replaced
// because the compiler may call either one.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

using d3d9testing::LayerTest;
using namespace d3d9test;

// The per-channel difference allowed by `sameImage` before a pixel counts as different.
constexpr int TOLERANCE = 24;
// The amount passed to `advance` for one frame step, so frame 25 is 25 calls of 40 each.
constexpr float STEP = 40.0f;

// The shipped module folder inside the source tree, which holds `vntrscene.x` and its `textures`
// folder.
fs::path moduleFolder() { return vntrtest::sourceDir() / "data/install/Modules/vntr2d3dvideo"; }

// Golden files are rewritten only when the variable is exactly "1"; any other value, or no value,
// compares against them.
bool goldenUpdate() {
    const char* update = std::getenv("VNTR_UPDATE_GOLDEN");
    return update != nullptr && std::string(update) == "1";
}

// Formats the 4×4 matrix row by row with three decimals. Rows are separated by ";" and the whole
// is wrapped in brackets, so identity reads "[1.000 0.000 0.000 0.000; 0.000 1.000 0.000 0.000;
// 0.000 0.000 1.000 0.000; 0.000 0.000 0.000 1.000]".
std::string matrixText(const D3DXMATRIX& m) {
    std::string out;
    char cell[32];
    for (int r = 0; r < 4; ++r) {
        out += r == 0 ? "[" : " ";
        for (int c = 0; c < 4; ++c) {
            // `-0.0f == 0.0f` is true, so a negative zero is printed as plain 0.000 and the golden
            // text does not depend on the sign of zeros.
            std::snprintf(cell, sizeof cell, "%s%.3f", c == 0 ? "" : " ", m.m[r][c] == 0.0f ? 0.0f : m.m[r][c]);
            out += cell;
        }
        out += r == 3 ? "]" : ";";
    }
    return out;
}

// The fixture behind the scene tests: it opens a layer adapter, holds the scene under test, and
// gives helpers to load, draw and describe it. Each test calls `open` before anything else.
class Scene : public LayerTest {
protected:
    // `faults` is handed to `openAdapter` unchanged; the bad-input table uses it to make the layer
    // refuse managed meshes or to hand out other mesh data types.
    void open(const std::string& faults = "") {
        openAdapter(adapter, device, 320, 240, faults);
        // On a fatal failure `startFolder` stays empty and `scene` stays null, so TearDown leaves
        // the working folder alone.
        if (HasFatalFailure()) return;
        // Recorded before any loader changes the working folder, so TearDown and the case loops
        // can put it back.
        startFolder = fs::current_path();
        scene = std::make_unique<VirtualRealityDX9>();
    }
    // The scene is released before the adapter cleans up, while the device its objects were
    // created on still exists.
    void TearDown() override {
        scene.reset();
        adapter.cleanup();
        if (!startFolder.empty()) fs::current_path(startFolder);
        LayerTest::TearDown();
    }

    // The module's folder is the working folder, as the engine starts the module there.
    bool loadShipped() {
        // The change of folder stays in effect until TearDown, or a case loop, restores
        // `startFolder`.
        fs::current_path(moduleFolder());
        return scene->loadVirtualReality("vntrscene.x", device);
    }
    // A small scene in a folder of its own with the named textures (copied from the shipped ones).
    bool loadSmall(const std::string& text, const std::vector<std::string>& textures = {"wood.png"}) {
        // `overwrite_existing` lets a loop call `loadSmall` again into the same folder without a
        // copy failing.
        fs::create_directories(dir / "textures");
        for (const auto& t : textures) fs::copy_file(moduleFolder() / "textures" / t, dir / "textures" / t,
                                                     fs::copy_options::overwrite_existing);
        vntrtest::writeFile(dir / "small.x", text);
        fs::current_path(dir.path());
        // The scene is rewritten and loaded by its relative name from `dir`, so texture paths
        // resolve against `dir/textures`.
        return scene->loadVirtualReality("small.x", device);
    }

    // Lighting, depth test, a grey ambient term, normalised normals and linear texture filtering.
    // Every frame helper applies these before `setupAnimation`.
    void basicRenderState() {
        device->SetRenderState(D3DRS_LIGHTING, 1);
        device->SetRenderState(D3DRS_ZENABLE, 1);
        device->SetRenderState(D3DRS_AMBIENT, 0xFF505050);
        device->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }
    // With `skinnedOnly` the helper updates the frame matrices from the root frame and sets the
    // view transform itself, then draws only the skinned meshes. Otherwise `render` draws the
    // whole scene. There is no Present: the image is read straight from the back buffer after
    // EndScene.
    d3d9layer::Image drawFrame(bool skinnedOnly = false) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        if (skinnedOnly) {
            scene->updateFrameMatrices(scene->frameWrapper(scene->rootFrame()->Name));
            const D3DXMATRIX view = scene->viewer().viewTransform();
            device->SetTransform(D3DTS_VIEW, &view);
            EXPECT_TRUE(scene->drawSkinnedMeshes(device));
        } else {
            EXPECT_TRUE(scene->render(device));
        }
        device->EndScene();
        d3d9layer::Image image;
        EXPECT_TRUE(d3d9layer::readBackBuffer(device, image));
        return image;
    }
    // Frame n: the scene set up, then advanced n times by the step.
    d3d9layer::Image frameAt(int n, bool skinnedOnly = false) {
        // Each call reruns the animation set-up, so the tests reload the scene before each
        // `frameAt` to count the `n` steps from a fresh load.
        basicRenderState();
        scene->setupAnimation(device);
        for (int i = 0; i < n; ++i) EXPECT_TRUE(scene->advance(STEP));
        return drawFrame(skinnedOnly);
    }
    void expectGolden(const d3d9layer::Image& image, const std::string& name) {
        // The path is relative to the source tree; the helper itself handles comparing against or
        // updating the golden image.
        vntrtest::expectGoldenImage(image, fs::path("src/modules/d3d9test/tests/golden") / name);
    }

    // Builds the text compared against `golden/scene-load.txt`: frame index keys, texture table
    // keys, bone offsets per frame, skinned frame names, the bone combination tables and the log
    // lines. Any change to order or format here changes that golden file.
    std::string describe() {
        std::ostringstream out;
        out << "frames:\n";
        auto& index = scene->frameIndex();
        for (unsigned i = 0; i < index.keyCount(); ++i) out << "  " << i << " " << index.keyAt(i).utf8() << "\n";
        out << "textures:\n";
        auto& table = textureTable();
        for (unsigned i = 0; i < table.keyCount(); ++i) out << "  " << table.keyAt(i).utf8() << "\n";
        out << "bone offsets:\n";
        for (unsigned i = 0; i < index.keyCount(); ++i)
            out << "  " << index.keyAt(i).utf8() << " " << matrixText(index.valueAt(i).boneOffset()) << "\n";
        out << "skinned frames:\n";
        for (unsigned i = 0; i < scene->skinnedFrameNames().size(); ++i)
            out << "  " << scene->skinnedFrameNames()[i].utf8() << "\n";
        out << "bone combinations:\n";
        for (unsigned i = 0; i < scene->skinnedMeshList().size(); ++i) {
            SkinnedMeshDX9& record = scene->skinnedMeshList()[i];
            out << "  mesh " << i << ": " << record.numBoneCombinations << " combinations, max face influences "
                << record.maxFaceInfluences << ", vertex format " << record.blendedMesh->GetFVF() << "\n";
            auto* c = static_cast<D3DXBONECOMBINATION*>(record.boneCombinationTable->GetBufferPointer());
            for (DWORD j = 0; j < record.numBoneCombinations; ++j) {
                out << "    attribute " << c[j].AttribId << " faces " << c[j].FaceStart << "+" << c[j].FaceCount
                    << " vertices " << c[j].VertexStart << "+" << c[j].VertexCount << " bones";
                // Only the first `maxFaceInfluences` bone ids of each combination are printed.
                // 0xFFFFFFFF is written in hex so it stays readable in the golden text.
                for (DWORD k = 0; k < record.maxFaceInfluences; ++k) {
                    if (c[j].BoneId[k] == 0xFFFFFFFFu)
                        out << " 0xFFFFFFFF";
                    else
                        out << " " << c[j].BoneId[k];
                }
                out << "\n";
            }
        }
        out << "log:\n";
        for (const auto& l : lines()) out << "  " << l << "\n";
        return out.str();
    }

    // Returns 0 when the layer lists no live object of that kind.
    long liveOf(const std::string& kind) {
        for (const auto& [k, n] : d3d9layer::liveObjectsByKind())
            if (k == kind) return n;
        return 0;
    }

    AdapterD3D9 adapter;
    IDirect3DDevice9* device = nullptr;
    std::unique_ptr<VirtualRealityDX9> scene;
    fs::path startFolder;
};

TEST_F(Scene, TheShippedSceneLoadsAsTheGoldenFileSays) {
    open();
    ASSERT_TRUE(loadShipped());
    const std::string text = describe();
    const fs::path golden = vntrtest::sourceDir() / "src/modules/d3d9test/tests/golden/scene-load.txt";
    // In update mode the golden file is rewritten and the test returns before any comparison.
    if (goldenUpdate()) {
        vntrtest::writeFile(golden, text);
        return;
    }
    EXPECT_EQ(text, vntrtest::readFile(golden));
    // Every track plays backwards at speed −1.
    ID3DXAnimationController* controller = scene->animationController();
    // Every track the controller can hold is checked, not only those the scene's animation sets
    // use.
    for (UINT t = 0; t < controller->GetMaxNumTracks(); ++t) {
        D3DXTRACK_DESC desc{};
        ASSERT_EQ(controller->GetTrackDesc(t, &desc), D3D_OK);
        EXPECT_TRUE(desc.Enable);
        EXPECT_EQ(desc.Speed, -1.0f);
    }
}

TEST_F(Scene, FramesZeroAndTwentyFiveEqualTheirGoldenImagesAndTheArmBends) {
    open();
    ASSERT_TRUE(loadShipped());
    // The scene is reloaded before each `frameAt`, because advancing changes the scene's state and
    // frame 25 must count from a fresh load.
    expectGolden(frameAt(0), "scene-frame-00.png");
    ASSERT_TRUE(loadShipped());
    expectGolden(frameAt(25), "scene-frame-25.png");

    ASSERT_TRUE(loadShipped());
    d3d9layer::Image straight = frameAt(0, true);
    ASSERT_TRUE(loadShipped());
    d3d9layer::Image bent = frameAt(25, true);
    std::string summary;
    // Only the skinned meshes are drawn here, so a difference in more than 1 % of pixels between
    // frames 0 and 25 comes from the skin moving.
    EXPECT_FALSE(d3d9layer::sameImage(straight, bent, TOLERANCE, 0.01, &summary)) << "the arm did not move";
    // The camera follows its frame.
    const D3DXVECTOR3 eye = scene->cameraPosition();
    // After 25 steps the eye must be more than 10 units away from the given x and z, measured as
    // the sum of the two distances, while its height stays within 0.01 of the given y.
    EXPECT_GT(std::abs(eye.x - 28.0845108f) + std::abs(eye.z + 30.7805405f), 10.0f);
    EXPECT_NEAR(eye.y, 21.3978062f, 0.01f);
}

TEST_F(Scene, ATwoBoneCombinationBlendsWithOneWeightAndSwitchesBlendingOffAfterwards) {
    open();
    ASSERT_TRUE(loadShipped());
    basicRenderState();
    scene->setupAnimation(device);
    // Cleared after set-up, so the log holds only the calls of the one skinned draw.
    d3d9layer::clearCallLog();
    drawFrame(true);
    std::vector<std::string> blendCalls;
    for (const auto& c : d3d9layer::callLog())
        if (c.find("VERTEXBLEND") != std::string::npos || c.rfind("DrawBlended", 0) == 0) blendCalls.push_back(c);
    const std::vector<std::string> once = {"SetRenderState(VERTEXBLEND, 1)", "DrawBlended(1)",
                                           "SetRenderState(VERTEXBLEND, 0)"};
    // A count that is not a multiple of three means a combination drew without its full
    // set-draw-reset triple; the non-empty check makes sure at least one combination drew.
    ASSERT_EQ(blendCalls.size() % 3, 0u);
    ASSERT_FALSE(blendCalls.empty());
    for (size_t i = 0; i < blendCalls.size(); ++i) EXPECT_EQ(blendCalls[i], once[i % 3]) << i;
}

TEST_F(Scene, BoneIdsPastTheLastBoneAreLeftOutAndACombinationWithoutBonesIsSkipped) {
    open();
    ASSERT_TRUE(loadShipped());
    SkinnedMeshDX9& record = scene->skinnedMeshList()[0];
    auto* c = static_cast<D3DXBONECOMBINATION*>(record.boneCombinationTable->GetBufferPointer());
    const DWORD bones = scene->skinInfoList()[0]->GetNumBones();
    ASSERT_GE(record.numBoneCombinations, 2u);
    ASSERT_EQ(record.maxFaceInfluences, 2u);
    // Combination 0 keeps one valid bone and gets one id past the end. Combination 1 gets no valid
    // bone at all.
    c[0].BoneId[1] = bones;  // one past the last bone
    c[1].BoneId[0] = bones;
    c[1].BoneId[1] = 0xFFFFFFFFu;
    basicRenderState();
    scene->setupAnimation(device);
    d3d9layer::clearCallLog();
    drawFrame(true);
    std::vector<std::string> blendCalls;
    for (const auto& call : d3d9layer::callLog())
        if (call.find("VERTEXBLEND") != std::string::npos || call.rfind("DrawBlended", 0) == 0) blendCalls.push_back(call);
    // Combination 0 is drawn with blending off and one matrix, since only one bone remains.
    // Combination 1 adds no calls. Each further combination keeps the normal triple, so three
    // combinations give six calls.
    std::vector<std::string> expected = {"SetRenderState(VERTEXBLEND, 0)", "DrawBlended(0)",
                                         "SetRenderState(VERTEXBLEND, 0)"};
    for (DWORD j = 2; j < record.numBoneCombinations; ++j)
        expected.insert(expected.end(), {"SetRenderState(VERTEXBLEND, 1)", "DrawBlended(1)", "SetRenderState(VERTEXBLEND, 0)"});
    EXPECT_EQ(blendCalls, expected);
}

TEST_F(Scene, ReleaseFreesEverythingAndAReloadGivesTheSameIndexAndFrame) {
    // Baselines taken before `open`, because the layer counts live objects across the whole
    // process.
    const long textures = liveOf("IDirect3DTexture9"), meshes = liveOf("ID3DXMesh");
    open();
    ASSERT_TRUE(loadShipped());
    std::vector<std::string> keys;
    for (unsigned i = 0; i < scene->frameIndex().keyCount(); ++i) keys.push_back(scene->frameIndex().keyAt(i).utf8());
    const d3d9layer::Image first = frameAt(3);
    // The texture count after the first load, which the reload must not raise.
    const long texturesLoaded = liveOf("IDirect3DTexture9");

    scene->release();
    EXPECT_EQ(scene->rootFrame(), nullptr);
    // Meshes go back to the count before the test, while skin info, controllers and buffers must
    // all be gone.
    EXPECT_EQ(liveOf("ID3DXMesh"), meshes);
    EXPECT_EQ(liveOf("ID3DXSkinInfo"), 0);
    EXPECT_EQ(liveOf("ID3DXAnimationController"), 0);
    EXPECT_EQ(liveOf("ID3DXBuffer"), 0);
    // An empty scene neither animates nor draws.
    EXPECT_FALSE(scene->advance(STEP));
    EXPECT_FALSE(scene->render(device));

    ASSERT_TRUE(scene->reload(device));
    std::vector<std::string> again;
    for (unsigned i = 0; i < scene->frameIndex().keyCount(); ++i) again.push_back(scene->frameIndex().keyAt(i).utf8());
    EXPECT_EQ(again, keys);
    // The reload finds its textures still loaded, since only destroying the scene frees them (see
    // the end of the test).
    EXPECT_EQ(liveOf("IDirect3DTexture9"), texturesLoaded) << "textures are loaded once";
    std::string summary;
    // Tolerance 0 and share 0.0 require the reloaded frame 3 to be identical pixel for pixel.
    EXPECT_TRUE(d3d9layer::sameImage(frameAt(3), first, 0, 0.0, &summary)) << summary;

    scene.reset();
    // Only destroying the scene frees its textures and empties the texture table.
    EXPECT_EQ(liveOf("IDirect3DTexture9"), textures);
    EXPECT_EQ(textureTable().keyCount(), 0u);
}

// ---- Bad input ---------------------------------------------------------------------------------

const char* const MATRIX_ID = "FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }";

// A textual mesh of four vertices and one four-sided face, with normals, texture coordinates and
// one material. The texture name is added only when it is non-empty, and `skin` is placed inside
// the Mesh's braces.
std::string quadMesh(const std::string& name, const std::string& texture, const std::string& skin = "") {
    std::string materialBody = "1;1;1;1;; 10; 0;0;0;; 0;0;0;;";
    if (!texture.empty()) materialBody += " TextureFilename { \"" + texture + "\"; }";
    return "Mesh " + name + " { 4; 0;0;0;, 0;1;0;, 1;1;0;, 1;0;0;; 1; 4;0,1,2,3;;"
           " MeshNormals { 4; 0;0;-1;, 0;0;-1;, 0;0;-1;, 0;0;-1;; 1; 4;0,1,2,3;; }"
           " MeshTextureCoords { 4; 0;1;, 0;0;, 1;0;, 1;1;; }"
           " MeshMaterialList { 1; 1; 0;; Material { " + materialBody + " } } " + skin + "}";
}

// Gives all four vertices of the quad weight 1 on the named bone, with an identity offset matrix.
std::string skinOf(const std::string& bone) {
    return "SkinWeights { \"" + bone + "\"; 4; 0,1,2,3; 1,1,1,1; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }";
}

// One tick per second. With `animated`, an AnimationSet adds two keys on CameraDummy, at times 0
// and 100.
std::string smallScene(const std::string& frames, bool animated = true) {
    std::string text = "xof 0303txt 0032\nAnimationTicksPerSecond { 1; }\n" + frames + "\n";
    if (animated)
        text += "AnimationSet Loop { Animation { {CameraDummy} AnimationKey { 2; 2; 0;3;0,0,-5;;, 100;3;0,2,-5;;; } } }\n";
    return text;
}

// A CameraDummy frame with the identity matrix; most cases include it so that the camera lookup
// finds its frame.
const std::string CAMERA = std::string("Frame CameraDummy { ") + MATRIX_ID + " }";

// One bad-input case: the scene text, the layer faults for `open`, whether the load must succeed,
// and the log lines it must produce.
struct BadInput {
    const char* name;
    std::string text;
    const char* faults;
    bool loads;
    std::vector<std::string> logged;  // lines that must appear, each exactly once
};

TEST_F(Scene, BadInputTable) {
    // The codes are compared as the decimal text the log writes.
    const std::string invalidData = std::to_string(D3DXERR_INVALIDDATA);
    const std::string notFound = std::to_string(D3DERR_NOTFOUND);
    const std::vector<BadInput> cases = {
        {"no animation set", smallScene("Frame Root { " + CAMERA + quadMesh("Quad", "") + " }", false), "", false,
         {"ERROR VirtualReality Controller does not contain any data",
          "ERROR VirtualRealityDX9::testFrameLoadResult() failed"}},
        {"two frames of one name",
         smallScene("Frame Root { " + CAMERA + " Frame Twin { " + quadMesh("A", "") + " } Frame Twin { } }"), "", false,
         {"ERROR Twin insertion failed", "ERROR Frame indexing fails"}},
        {"managed meshes refused", smallScene("Frame Root { " + CAMERA + quadMesh("Quad", "") + " }"),
         "managedMeshesRefused=\"true\"", true, {"ERROR Switching to system memory", "ERROR Cannot operate on empty list"}},
        {"no skin", smallScene("Frame Root { " + CAMERA + quadMesh("Quad", "x\\\\\\\\y\\\\\\\\wood.png") + " }"), "", true,
         {"ERROR Cannot operate on empty list"}},
        {"missing texture", smallScene("Frame Root { " + CAMERA + quadMesh("Quad", "missing.png") + " }"), "", true,
         {"ERROR FrameWrapperDX9 fail to load texture file .\\textures\\missing.png"}},
        {"binary file", "xof 0303bin 0032\x01\x02\x03", "", false,
         {"ERROR small.x(1): the format \"bin \" is not read, only \"txt \"",
          "ERROR VirtualRealityDX9::loadVirtualReality failed to load small.x " + invalidData}},
        {"compressed file", "xof 0303tzip0032\x01\x02", "", false,
         {"ERROR VirtualRealityDX9::loadVirtualReality failed to load small.x " + invalidData}},
        {"malformed file", "xof 0303txt 0032\nFrame Root {\n FrameTransformMatrix { 1, 2 ;; }\n Mesh { 3; 0;0;0;\n", "",
         false,
         {"ERROR small.x(5): '}' missing for Mesh of line 4",
          "ERROR VirtualRealityDX9::loadVirtualReality failed to load small.x " + invalidData}},
        {"face index out of range",
         "xof 0303txt 0032\nFrame Root {\n Mesh M { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,7;; }\n}\n", "", false,
         {"ERROR small.x(3): face index out of range"}},
        {"a count larger than the data",
         "xof 0303txt 0032\nFrame Root {\n Mesh M { 10000000; 0;0;0;; 1; 3;0,0,0;; }\n}\n", "", false,
         {"ERROR small.x(3): Mesh data cut short"}},
        {"too many frames", "xof 0303txt 0032\n" + [] {
             std::string frames;
             for (int i = 0; i < 4097; ++i) frames += "Frame F" + std::to_string(i) + " { }\n";
             return frames;
         }(), "", false, {"ERROR small.x(4098): more than 4096 frames"}},
        {"progressive mesh data", smallScene("Frame Root { " + CAMERA + quadMesh("Quad", "wood.png") + " }"),
         "meshData=\"pmesh\"", true, {"ERROR Cannot operate on empty list"}},
        {"patch mesh data", smallScene("Frame Root { " + CAMERA + quadMesh("Quad", "wood.png") + " }"),
         "meshData=\"patch\"", true, {"ERROR Cannot operate on empty list", "INFO Copying adjacency data numFaces =0"}},
    };
    // Each case opens its own adapter and resets `logStart`, so `lines` sees only that case's log.
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.faults);
        logStart = readLog().size();
        EXPECT_EQ(loadSmall(c.text), c.loads);
        const std::vector<std::string> got = lines();
        for (const auto& want : c.logged)
            EXPECT_EQ(std::count(got.begin(), got.end(), want), 1) << want << "\n" << logText();
        // Cases whose load must succeed must also animate one step and draw without failing.
        if (c.loads) {
            basicRenderState();
            scene->setupAnimation(device);
            EXPECT_TRUE(scene->advance(STEP));
            EXPECT_TRUE(scene->render(device)) << logText();
        }
        // Per-case cleanup in the same order as TearDown; afterwards the layer must hold no more
        // objects than `live`.
        scene.reset();
        adapter.cleanup();
        fs::current_path(startFolder);
        EXPECT_EQ(d3d9layer::liveObjects(), live) << "objects left";
    }
}

// Counts far beyond the data (each up to the reader's limit of 2^24) are refused before a block of
// their size is allocated.
TEST_F(Scene, CountsBeyondTheDataAllocateNothingOfTheirSize) {
#ifdef VNTR_SANITIZED_ALLOCATOR
    GTEST_SKIP() << "the sanitizer's allocator cannot be watched";
#endif
    // A valid triangle placed before the sub-blocks, so that in those cases only the sub-block's
    // count is oversized.
    const std::string quad = " 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; ";
    struct Case {
        const char* name;
        std::string mesh;
    };
    const Case cases[] = {
        {"vertices", " 16000000; 0;0;0;; 1; 3;0,0,0;; "},
        {"faces", " 3; 0;0;0;, 1;0;0;, 0;1;0;; 16000000; 3;0,1,2;; "},
        {"normals", quad + "MeshNormals { 16000000; 0;0;1;; 1; 3;0,0,0;; } "},
        {"normal faces", quad + "MeshNormals { 1; 0;0;1;; 16000000; 3;0,0,0;; } "},
        {"texture coordinates", quad + "MeshTextureCoords { 16000000; 0;0;; } "},
        {"material faces", quad + "MeshMaterialList { 1; 16000000; 0;; } "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        logStart = readLog().size();
        // Tracking covers only the load; the reset first makes the maximum belong to this case
        // alone.
        g_largestAllocation = 0;
        g_trackAllocations = true;
        const bool loaded = loadSmall("xof 0303txt 0032\nFrame Root {\n Mesh M {" + c.mesh + "}\n}\n");
        g_trackAllocations = false;
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(logged("ERROR small.x(3): Mesh data cut short") || logged("ERROR small.x(3): MeshNormals data cut short") ||
                    logged("ERROR small.x(3): MeshTextureCoords data cut short") ||
                    logged("ERROR small.x(3): MeshMaterialList data cut short"))
            << logText();
        // 16 << 20 is 16,777,216 bytes. A vertex array for 16,000,000 entries of three floats
        // would need 192,000,000 bytes, so any block sized by such a count exceeds this bound.
        EXPECT_LT(g_largestAllocation.load(), std::size_t{16} << 20);
        // Per-case cleanup, since the next iteration calls `open` again.
        scene.reset();
        adapter.cleanup();
        fs::current_path(startFolder);
    }
}

TEST_F(Scene, AMissingFileFailsWithItsCode) {
    open();
    fs::current_path(dir.path());
    // A missing file leaves the scene empty: the load fails with the not-found code, and `advance`
    // and `render` both refuse to work.
    EXPECT_FALSE(scene->loadVirtualReality("nothere.x", device));
    EXPECT_TRUE(logged("ERROR VirtualRealityDX9::loadVirtualReality failed to load nothere.x " +
                       std::to_string(D3DERR_NOTFOUND)))
        << logText();
    EXPECT_FALSE(scene->advance(STEP));
    EXPECT_FALSE(scene->render(device));
}

TEST_F(Scene, BackslashesSeparateFoldersInTheSceneName) {
    open();
    fs::create_directories(dir / "sub");
    vntrtest::writeFile(dir / "sub/s.x", smallScene("Frame Root { " + CAMERA + quadMesh("Quad", "") + " }"));
    fs::current_path(dir.path());
    // The scene name uses backslashes, which must act as folder separators so that `sub/s.x` is
    // found.
    EXPECT_TRUE(scene->loadVirtualReality(".\\sub\\s.x", device)) << logText();
}

// Outside data that breaks the scene's rules ends the module: the assertion failures.
struct Broken {
    // The case name, the scene text, whether the assertion failure comes from the load itself or
    // from the first `advance`, and a piece of text that `what()` must contain.
    const char* name;
    std::string text;
    bool throwsOnLoad;
    const char* condition;
};

TEST_F(Scene, BrokenScenesRaiseTheAssertionFailures) {
    const std::vector<Broken> cases = {
        {"unnamed mesh container", smallScene("Frame Root { " + CAMERA + quadMesh("", "") + " }"), true, "name != NULL"},
        {"bone without a frame", smallScene("Frame Root { " + CAMERA + quadMesh("Skin", "", skinOf("Nobody")) + " }"),
         true, "m_frameIndex.contains(name)"},
        {"no CameraDummy", smallScene("Frame Root { Frame CameraDummyNot { } " + quadMesh("Quad", "") + " }"), false,
         "m_frameIndex.contains(name)"},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        // If the load throws, the catch checks the condition. Otherwise the case must be one that
        // loads, and its first `advance` must throw; reaching ADD_FAILURE means nothing threw.
        try {
            bool loaded = loadSmall(c.text);
            EXPECT_FALSE(c.throwsOnLoad) << "loaded: " << loaded;
            EXPECT_TRUE(loaded) << logText();
            scene->advance(STEP);
            ADD_FAILURE() << "no assertion failure";
        } catch (const vnt::AssertionFailure& e) {
            EXPECT_NE(std::string(e.what()).find(c.condition), std::string::npos) << e.what();
        }
        // The cleanup runs after the catch too, so an exception thrown part way through must still
        // leave no objects behind.
        scene.reset();
        adapter.cleanup();
        fs::current_path(startFolder);
        EXPECT_EQ(d3d9layer::liveObjects(), live) << "objects left";
    }
}

TEST_F(Scene, TwoSkinnedFramesLeaveOnlyTheFirstOutOfTheRigidPass) {
    open();
    const std::string bones = "Frame B0 { " + std::string(MATRIX_ID) + " }";
    // Two skinned frames share bone B0; SkinA must come first in the list of skinned frame names.
    ASSERT_TRUE(loadSmall(smallScene("Frame Root { " + CAMERA + bones + " Frame SkinA { " +
                                     quadMesh("MA", "wood.png", skinOf("B0")) + " } Frame SkinB { " +
                                     quadMesh("MB", "", skinOf("B0")) + " } }")))
        << logText();
    ASSERT_EQ(scene->skinnedFrameNames().size(), 2u);
    EXPECT_EQ(scene->skinnedFrameNames()[0], vnt::String("SkinA"));
    // A container of no known mesh type says so when the rigid pass reaches it.
    D3DXMESHCONTAINER* a = scene->frameWrapper("SkinA").frame()->pMeshContainer;
    D3DXMESHCONTAINER* b = scene->frameWrapper("SkinB").frame()->pMeshContainer;
    // A mesh data type of 0 matches no known type, so any container the rigid pass reaches logs
    // "Not drawing mesh". Exactly one such line means only SkinB reached it.
    a->MeshData.Type = static_cast<D3DXMESHDATATYPE>(0);
    b->MeshData.Type = static_cast<D3DXMESHDATATYPE>(0);
    basicRenderState();
    scene->setupAnimation(device);
    // Taken after set-up, so only the rigid pass's lines are counted.
    logStart = readLog().size();
    EXPECT_TRUE(scene->drawRigidFrames(device));
    // The types are restored before the full render and before the scene is released.
    a->MeshData.Type = D3DXMESHTYPE_MESH;
    b->MeshData.Type = D3DXMESHTYPE_MESH;
    const std::vector<std::string> got = lines();
    EXPECT_EQ(std::count(got.begin(), got.end(), "ERROR Not drawing mesh"), 1) << logText();
    EXPECT_TRUE(scene->render(device));
}

TEST(SceneGenerator, TheShippedSceneIsWhatItsGeneratorWrites) {
    // The generator needs python3; without it the test is skipped.
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    vntrtest::TempDir out;
    const std::string command = "python3 '" + (vntrtest::sourceDir() / "data/scene/make_scene.py").string() + "' '" +
                                out.path().string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The scene text must match byte for byte.
    EXPECT_EQ(vntrtest::readFile(out / "vntrscene.x"), vntrtest::readFile(moduleFolder() / "vntrscene.x"));
    // Pictures compared by their pixels: another zlib may pack the same pixels otherwise.
    for (const char* file : {"textures/checker.png", "textures/stone.png", "textures/wood.png", "textures/skin.png"}) {
        d3d9layer::Image written, shipped;
        ASSERT_TRUE(d3d9layer::readImage((out / file).string(), written)) << file;
        ASSERT_TRUE(d3d9layer::readImage((moduleFolder() / file).string(), shipped)) << file;
        EXPECT_EQ(written.rgba, shipped.rgba) << file;
    }
}

// Only the part after the last backslash is kept behind the texture root. Forward slashes do not
// split the name, and an empty path stays empty.
TEST(SceneLoaderPaths, OnlyTheLastPartStaysBehindTheTextureFolder) {
    SceneLoader loader;
    loader.setTextureRootDirectory(".\\textures");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\work\\textures\\stone.png", ".\\textures\\stone.png"},
        {"wood.png", ".\\textures\\wood.png"},
        {".\\art\\ground\\checker.png", ".\\textures\\checker.png"},
        {"dir/with/slashes.png", ".\\textures\\dir/with/slashes.png"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        vnt::String path(in);
        loader.replaceRootDirectory(path);
        EXPECT_EQ(path.utf8(), out) << in;
    }
}

TEST(PerspectiveViewerTest, TheProjectionIsLeftHandedWithTheFarPlaneAtTheLargestFloat) {
    PerspectiveViewer viewer;
    const D3DXMATRIX p = viewer.projectionTransform();
    EXPECT_FLOAT_EQ(p.m[1][1], 1.0f / std::tan(0.785398185f / 2));
    // The horizontal scale is the vertical scale divided by the aspect ratio 1.33.
    EXPECT_FLOAT_EQ(p.m[0][0], p.m[1][1] / 1.33f);
    // With the far plane at the largest float, zf/(zf−zn) rounds to 1 and −zn·zf/(zf−zn) to −zn,
    // so these two entries show a near plane at 1. m[2][3] = 1 copies view-space z into w, as a
    // left-handed projection does.
    EXPECT_EQ(p.m[2][2], 1.0f);
    EXPECT_EQ(p.m[2][3], 1.0f);
    EXPECT_EQ(p.m[3][2], -1.0f);
    viewer.setTranslation({0, 0, -10});
    viewer.setLookAt({0, 0, 0});
    // A point in front of the eye lands at positive depth.
    const D3DXMATRIX v = viewer.viewTransform();
    // The eye at z = −10 looking at the origin puts the origin at depth +10 in view space.
    EXPECT_FLOAT_EQ(v.m[3][2], 10.0f);
}

}  // namespace
