// The two exports of the 3D test library libvntr2d3dvideodx9.so, which the video memory module
// loads beside itself for each pipeline test call. Everything a call builds is gone when it returns;
// an exception raised below leaves the export after the destructors ran.

#include "FixedPipelineTest.h"
#include "ModuleLog.h"
#include "TransformationAndLightingTestDX9.h"
#include "VirtualRealityDX9.h"
#include "vnt/Logger.h"

using kuvo5::DiagModule;
using kuvo5::TestResult;
using namespace d3d9test;

namespace {

kuvo5::Event* g_adapterConfiguration = &DiagModule::createEvent("ErrorAdapterConfiguration");
kuvo5::Event* g_sceneFile = &DiagModule::createEvent("ErrorSceneFile");

// Not supported; when the 3D layer refused something on the way (its adapter configuration), an
// event says what, so the result does not stand without a reason.
const TestResult* notSupported() {
    VNT_LOG(moduleLogger(), ERROR) << "Test device initialialization failed";
    const std::string reason = takeLayerError();
    if (!reason.empty()) {
        g_adapterConfiguration->setVariable("reason", kuvo5::Value(reason.c_str()));
        DiagModule::warning(*g_adapterConfiguration, __FILE__, __LINE__);
    }
    return &TestResult::NOTSUPPORTED();
}

// A scene file that cannot be used: an event naming the file and the fault the 3D layer found.
const TestResult* sceneRefused(const vnt::String& fileName) {
    VNT_LOG(moduleLogger(), ERROR) << "Failed to load " << fileName;
    std::string reason = takeLayerError();
    if (reason.empty()) reason = "it could not be loaded";
    g_sceneFile->setVariable("file", kuvo5::Value(fileName.utf8().c_str()));
    g_sceneFile->setVariable("reason", kuvo5::Value(reason.c_str()));
    DiagModule::error(*g_sceneFile, __FILE__, __LINE__);
    return &TestResult::INTERNALERROR();
}

const TestResult* plainTest(const vnt::String& osLocator, const kuvo5::DiagDevice& device,
                            const kuvo5::FixedPipelineTestParameters& parameters) {
    const uint32_t step = (parameters.percentDoneEnd - parameters.percentDoneStart) / 3;
    TransformationAndLightingTestDX9 test;
    test.adapter().setMultisampleRequest(true);
    takeLayerError();
    if (!test.initialize(osLocator, device, *parameters.IncompatibleDeviceList)) return notSupported();
    DiagModule::percentDone(static_cast<int>(parameters.percentDoneStart + step));
    const vnt::String fileName = parameters.AnimationFile->value().valueString().vntString();
    VirtualRealityDX9 scene;
    takeLayerError();
    if (!scene.loadVirtualReality(fileName, test.adapter().getDevice())) return sceneRefused(fileName);
    DiagModule::percentDone(static_cast<int>(parameters.percentDoneStart + 2 * step));
    return &test.stressTest(scene, parameters.AnimationLength->value().valueUint32(),
                            parameters.AnimationTimestep->value().valueUint32(), true, true);
}

const TestResult* wireframeTest(const vnt::String& osLocator, const kuvo5::DiagDevice& device,
                                const kuvo5::FixedPipelineTestParameters& parameters) {
    const uint32_t step = (parameters.percentDoneEnd - parameters.percentDoneStart) / 4;
    TransformationAndLightingTestDX9 test;
    takeLayerError();
    if (!test.initialize(osLocator, device, *parameters.IncompatibleDeviceList)) return notSupported();
    DiagModule::percentDone(static_cast<int>(parameters.percentDoneStart + step));
    WireframeFillModeModifier modifier;
    const vnt::String fileName = parameters.AnimationFile->value().valueString().vntString();
    VirtualRealityDX9 scene;
    takeLayerError();
    if (!scene.loadVirtualReality(fileName, test.adapter().getDevice())) return sceneRefused(fileName);
    DiagModule::percentDone(static_cast<int>(parameters.percentDoneStart + 2 * step));
    test.addModifier(&modifier);
    DiagModule::percentDone(static_cast<int>(parameters.percentDoneStart + 3 * step));
    return &test.stressTest(scene, parameters.AnimationLength->value().valueUint32(),
                            parameters.AnimationTimestep->value().valueUint32(),
                            parameters.LineAntiAliasing->value().valueBool(),
                            parameters.CleanStencil->value().valueBool());
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const TestResult* fixedTLPipelineTest(
    const vnt::String* osLocator, const kuvo5::DiagDevice* device, const kuvo5::FixedPipelineTestParameters* parameters) {
    VNT_TRACE(moduleLogger(), "fixedTLPipelineTest");
    return plainTest(*osLocator, *device, *parameters);
}

__attribute__((visibility("default"))) const TestResult* fixedTLPipelineWireframeTest(
    const vnt::String* osLocator, const kuvo5::DiagDevice* device, const kuvo5::FixedPipelineTestParameters* parameters) {
    VNT_TRACE(moduleLogger(), "fixedTLPipelineWireframeTest");
    return wireframeTest(*osLocator, *device, *parameters);
}
}

// The exports' type is the one the module binds them with.
static_assert(std::is_same_v<decltype(&fixedTLPipelineTest), FixedPipelineTestFunction>);
static_assert(std::is_same_v<decltype(&fixedTLPipelineWireframeTest), FixedPipelineTestFunction>);
