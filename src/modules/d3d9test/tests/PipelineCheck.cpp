// A 3D test library for the whole-program check, built from the adapter, the device filter, the
// overlay and the scene: per locator it brings the test up, clears one frame, writes the frame rate
// over it through the text renderer, presents it and writes it as "<locator>.png" into the folder
// the module setting "d3d9check.frames" names; then it loads the scene that `AnimationFile` names
// and writes its frames 0 and 25 (advanced by 40 each) as "<locator>-scene-00.png" and "-25.png".

#include <filesystem>

#include "FixedPipelineTest.h"
#include "ModuleLog.h"
#include "TextRenderer.h"
#include "TransformationAndLightingTestDX9.h"
#include "VirtualRealityDX9.h"
#include "d3d9/Layer.h"
#include "vnt/Logger.h"

using namespace kuvo5;
using namespace d3d9test;

namespace {

LocalizedString& g_fps = DiagModule::createLocalizedString("FPS");

bool writeFrame(IDirect3DDevice9* d, const std::string& name) {
    const std::string folder = DiagModule::setting("d3d9check.frames");
    if (folder.empty()) return true;
    d3d9layer::Image frame;
    return d3d9layer::readBackBuffer(d, frame) &&
           d3d9layer::writePng((std::filesystem::path(folder) / (name + ".png")).string(), frame);
}

// The scene's frame after the steps so far.
void drawScene(IDirect3DDevice9* d, VirtualRealityDX9& scene) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    scene.render(d);
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
}

const TestResult* check(const vnt::String* locator, const DiagDevice* device, const FixedPipelineTestParameters* block,
                        bool multisample) {
    const uint32_t step = (block->percentDoneEnd - block->percentDoneStart) / 3;
    TransformationAndLightingTestDX9 test;
    test.adapter().setMultisampleRequest(multisample);
    if (!test.initialize(*locator, *device, *block->IncompatibleDeviceList)) {
        VNT_LOG(moduleLogger(), ERROR) << "Test device initialialization failed";
        return &TestResult::NOTSUPPORTED();
    }
    DiagModule::percentDone(static_cast<int>(block->percentDoneStart + step));

    IDirect3DDevice9* d = test.adapter().getDevice();
    const D3DPRESENT_PARAMETERS& p = test.adapter().presentParameters();
    d->Clear(0, nullptr, p.EnableAutoDepthStencil ? D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER : D3DCLEAR_TARGET, 0xFF7F7F7F,
             1.0f, 0);
    FontSetting font;
    font.height = 15;
    font.weight = 700;
    font.charSet = 1;
    font.faceName = "Arial";
    font.colour = 0xFFFFFFFF;
    TextRenderer::configureFont(d, font);
    g_fps.setVariable("fps", Value("0"));
    d->BeginScene();
    TextRenderer::draw(d, g_fps.localizedString().vntString(),
                       RECT{10, 10, static_cast<long>(p.BackBufferWidth), static_cast<long>(p.BackBufferHeight)});
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    TextRenderer::release();

    if (!writeFrame(d, locator->utf8())) return &TestResult::INTERNALERROR();

    const vnt::String file = block->AnimationFile->value().valueString().vntString();
    VirtualRealityDX9 scene;
    if (!scene.loadVirtualReality(file, d)) {
        VNT_LOG(moduleLogger(), ERROR) << "Failed to load " << file;
        return &TestResult::INTERNALERROR();
    }
    d->SetRenderState(D3DRS_LIGHTING, 1);
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_AMBIENT, 0xFF505050);
    d->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    scene.setupAnimation(d);
    drawScene(d, scene);
    if (!writeFrame(d, locator->utf8() + "-scene-00")) return &TestResult::INTERNALERROR();
    for (int i = 0; i < 25; ++i) scene.advance(40.0f);
    drawScene(d, scene);
    if (!writeFrame(d, locator->utf8() + "-scene-25")) return &TestResult::INTERNALERROR();
    return &TestResult::PASS();
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const TestResult* fixedTLPipelineTest(const vnt::String* locator,
                                                                              const DiagDevice* device,
                                                                              const FixedPipelineTestParameters* block) {
    VNT_TRACE(moduleLogger(), "fixedTLPipelineTest");
    return check(locator, device, block, true);
}

__attribute__((visibility("default"))) const TestResult* fixedTLPipelineWireframeTest(
    const vnt::String* locator, const DiagDevice* device, const FixedPipelineTestParameters* block) {
    VNT_TRACE(moduleLogger(), "fixedTLPipelineWireframeTest");
    return check(locator, device, block, false);
}
}
