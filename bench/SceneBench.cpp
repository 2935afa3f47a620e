// Animation and CPU skinning of the shipped scene per frame (advance, frame matrices, the skinned
// draw's matrices and the layer's vertex blending, with the draws kept from GL) beside a plain loop
// blending the same vertices with the same matrices in the same run. Figures: blended vertices per
// second and their ratio; then the whole frame of the skinned mesh including GL (Mesa), for
// information.
//
//   d3d9_scene_bench [frames]       (default 2000)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include <unistd.h>

#include "BenchDevice.h"
#include "VirtualRealityDX9.h"
#include "d3d9/Layer.h"

namespace fs = std::filesystem;

namespace {

constexpr int ROUNDS = 7;

double seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// What the plain loop blends: one combination's vertex range with its matrices.
struct Work {
    DWORD start, count;
    std::vector<D3DXMATRIX> matrices;
};

// Position and normal blended with the matrices, the last weight 1 minus the others; the rest of
// the vertex copied, as the layer does before it draws.
void plainBlend(const std::uint8_t* vertices, UINT stride, UINT weights, const Work& w, std::vector<float>& out) {
    const UINT used = static_cast<UINT>(w.matrices.size()) - 1;
    for (DWORD v = w.start; v < w.start + w.count; ++v) {
        const auto* in = reinterpret_cast<const float*>(vertices + static_cast<std::size_t>(v) * stride);
        float* o = &out[static_cast<std::size_t>(v) * 8];
        float wt[4];
        float last = 1.0f;
        for (UINT k = 0; k < used; ++k) last -= (wt[k] = in[3 + k]);
        wt[used] = last;
        const float* n = in + 3 + weights;
        float p[3] = {0, 0, 0}, q[3] = {0, 0, 0};
        for (UINT k = 0; k <= used; ++k) {
            const D3DXMATRIX& m = w.matrices[k];
            for (int c = 0; c < 3; ++c) {
                p[c] += wt[k] * (in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + m.m[3][c]);
                q[c] += wt[k] * (n[0] * m.m[0][c] + n[1] * m.m[1][c] + n[2] * m.m[2][c]);
            }
        }
        std::memcpy(o, p, 12);
        std::memcpy(o + 3, q, 12);
        std::memcpy(o + 6, n + 3, 8);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
    const fs::path folder = fs::path(VNTR_INSTALL_TREE_DEFAULT) / "Modules/vntr2d3dvideo";
    const fs::path config = fs::temp_directory_path() / ("scene-bench-" + std::to_string(getpid()) + ".config");
    std::ofstream(config) << "<d3d9config><adapter name=\"card0-DVI-I-1\"><current width=\"320\" height=\"240\"/>"
                             "</adapter></d3d9config>";
    d3d9layer::setConfigurationFile(config.string());
    d3d9layer::setLogSink([](int, const std::string&) {});
    const benchhelp::LayerDevice made = benchhelp::layerDevice(320, 240);
    IDirect3D9* d3d = made.d3d;
    IDirect3DDevice9* device = made.device;
    fs::remove(config);
    fs::current_path(folder);
    int status = 0;
    {
        d3d9test::VirtualRealityDX9 scene;
        if (!scene.loadVirtualReality("vntrscene.x", device)) {
            std::cerr << "the scene does not load\n";
            return 1;
        }
        device->SetRenderState(D3DRS_LIGHTING, 1);
        device->SetRenderState(D3DRS_ZENABLE, 1);
        scene.setupAnimation(device);
        d3d9test::FrameWrapperDX9& root = scene.frameWrapper(scene.rootFrame()->Name);
        d3d9test::SkinnedMeshDX9& record = scene.skinnedMeshList()[0];
        ID3DXSkinInfo* skin = scene.skinInfoList()[0];
        auto* table = static_cast<D3DXBONECOMBINATION*>(record.boneCombinationTable->GetBufferPointer());
        DWORD perFrame = 0;
        for (DWORD j = 0; j < record.numBoneCombinations; ++j) perFrame += table[j].VertexCount;

        // Warm up, then the scene's frames.
        for (int i = 0; i < 50; ++i) {
            scene.advance(40.0f);
            scene.updateFrameMatrices(root);
            scene.drawSkinnedMeshes(device);
        }
        d3d9layer::Image image;
        d3d9layer::readBackBuffer(device, image);
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            scene.advance(40.0f);
            scene.updateFrameMatrices(root);
            scene.drawSkinnedMeshes(device);
        }
        d3d9layer::readBackBuffer(device, image);  // every draw done
        const double withGlSeconds = seconds(t0);
        d3d9layer::setSubmitDraws(false);
        auto sceneRound = [&] {
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < frames; ++i) {
                scene.advance(40.0f);
                scene.updateFrameMatrices(root);
                scene.drawSkinnedMeshes(device);
            }
            return seconds(start);
        };

        // The plain loop: the same vertices, with the matrices of the last frame.
        std::vector<Work> work;
        for (DWORD j = 0; j < record.numBoneCombinations; ++j) {
            Work w{table[j].VertexStart, table[j].VertexCount, {}};
            for (DWORD k = 0; k < record.maxFaceInfluences; ++k) {
                if (table[j].BoneId[k] >= skin->GetNumBones()) continue;
                D3DXMATRIX combined = scene.frameWrapper(skin->GetBoneName(table[j].BoneId[k])).combinedTransform(), m;
                D3DXMatrixMultiply(&m, skin->GetBoneOffsetMatrix(table[j].BoneId[k]), &combined);
                w.matrices.push_back(m);
            }
            work.push_back(std::move(w));
        }
        void* data = nullptr;
        record.blendedMesh->LockVertexBuffer(0, &data);
        const UINT stride = record.blendedMesh->GetNumBytesPerVertex();
        const UINT weights = record.maxFaceInfluences - 1;
        std::vector<float> out(static_cast<std::size_t>(record.blendedMesh->GetNumVertices()) * 8);
        auto plainRound = [&] {
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < frames; ++i)
                for (const Work& w : work) plainBlend(static_cast<const std::uint8_t*>(data), stride, weights, w, out);
            return seconds(start);
        };
        // Rounds in turn on a shared machine: the best of each side.
        double sceneSeconds = 1e30, plainSeconds = 1e30;
        for (int round = 0; round < ROUNDS; ++round) {
            sceneSeconds = std::min(sceneSeconds, sceneRound());
            plainSeconds = std::min(plainSeconds, plainRound());
        }
        d3d9layer::setSubmitDraws(true);
        record.blendedMesh->UnlockVertexBuffer();
        volatile float sink = out[0];
        (void)sink;

        const double sceneRate = perFrame * double(frames) / sceneSeconds;
        const double plainRate = perFrame * double(frames) / plainSeconds;
        std::printf("blended vertices per frame: %u, frames: %d, best of %d rounds\n", perFrame, frames, ROUNDS);
        std::printf("scene (advance, matrices, blending):      %.3f ms per frame, %.3g vertices/s\n",
                    1000 * sceneSeconds / frames, sceneRate);
        std::printf("plain blending loop:                      %.3f ms per frame, %.3g vertices/s\n",
                    1000 * plainSeconds / frames, plainRate);
        std::printf("ratio: %.2f (goal at least 0.8)\n", sceneRate / plainRate);
        std::printf("with the draws through GL:                %.3f ms per frame, %.3g vertices/s\n",
                    1000 * withGlSeconds / frames, perFrame * double(frames) / withGlSeconds);
        status = sceneRate / plainRate >= 0.8 ? 0 : 2;
    }
    device->Release();
    d3d->Release();
    return status;
}
