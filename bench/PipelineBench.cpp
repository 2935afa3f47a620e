// Frames per second of the plain pipeline test (the library's export, as the video module calls it)
// at 640x480 on this machine's GL (llvmpipe without a GPU), beside a bare loop that draws the same
// scene through the 3D layer (clear, advance, render, present; no statistics text, no test loop)
// in the same run. Rounds alternate; the best of each side counts.
//
//   pipeline_bench [milliseconds per round] [rounds]       (default 4000 3)

#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "FixedPipelineTest.h"
#include "VirtualRealityDX9.h"
#include "d3d9/Layer.h"
#include "kuvo5/TestAccess.h"

namespace fs = std::filesystem;
using kuvo5::TestAccess;

namespace {

const fs::path folder = fs::path(VNTR_INSTALL_TREE_DEFAULT) / "Modules/vntr2d3dvideo";

int presents() {
    int n = 0;
    for (const auto& l : d3d9layer::callLog()) n += l == "Present";
    d3d9layer::clearCallLog();
    return n;
}

double libraryFps(FixedPipelineTestFunction function, unsigned lengthMs) {
    auto parameter = [](const char* name, const kuvo5::DataType& type, kuvo5::Value value) -> kuvo5::Parameter& {
        kuvo5::Parameter& p = kuvo5::DiagModule::createParameter(name, type, "", false, false);
        TestAccess::give(p, std::move(value));
        return p;
    };
    static kuvo5::Parameter& length = parameter("AnimationLength", kuvo5::DataType::UINT32(), kuvo5::Value(lengthMs));
    static kuvo5::Parameter& step = parameter("AnimationTimestep", kuvo5::DataType::UINT32(), kuvo5::Value(20u));
    static kuvo5::Parameter& file = parameter("AnimationFile", kuvo5::DataType::STRING(), kuvo5::Value("vntrscene.x"));
    static kuvo5::Parameter& lines = parameter("LineAntiAliasing", kuvo5::DataType::BOOLEAN(), kuvo5::Value("false"));
    static kuvo5::Parameter& stencil = parameter("CleanStencil", kuvo5::DataType::BOOLEAN(), kuvo5::Value("false"));
    static kuvo5::Parameter& list = kuvo5::DiagModule::createParameter("IncompatibleDeviceList",
                                                                      kuvo5::DataType::STRINGARRAY(), "", false, false);
    static kuvo5::Parameter& tolerance = parameter("Tolerance", kuvo5::DataType::UINT32(), kuvo5::Value(0u));
    const kuvo5::FixedPipelineTestParameters block{&length, &step, &file, &lines, &stencil, &list, &tolerance, 0, 100};
    const vnt::String locator("card0-DVI-I-1");
    const kuvo5::DiagDevice device = TestAccess::device("Corvane GX 7600", {});
    presents();
    const kuvo5::TestResult* result = function(&locator, &device, &block);
    if (*result != kuvo5::TestResult::PASS()) {
        std::cerr << "the test ended " << result->toString().vntString().utf8() << "\n";
        std::exit(1);
    }
    return presents() / (lengthMs / 1000.0);
}

double bareFps(unsigned lengthMs) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 640;
    pp.BackBufferHeight = 480;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* device = nullptr;
    if (d3d == nullptr ||
        FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device))) {
        std::cerr << "no device\n";
        std::exit(1);
    }
    int frames = 0;
    {
        d3d9test::VirtualRealityDX9 scene;
        if (!scene.loadVirtualReality("vntrscene.x", device)) {
            std::cerr << "the scene does not load\n";
            std::exit(1);
        }
        scene.setupAnimation(device);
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
            scene.advance(20.0f);
            scene.render(device);
            device->EndScene();
            device->Present(nullptr, nullptr, nullptr, nullptr);
            ++frames;
        }
    }
    device->Release();
    d3d->Release();
    d3d9layer::clearCallLog();
    return frames / (lengthMs / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned lengthMs = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 4000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    // The API's reports go to a socket drained here; without one it takes every test for stopped.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 1;
    std::thread([fd = ends[1]] {
        char buffer[4096];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
    }).detach();
    const fs::path config = fs::temp_directory_path() / ("pipeline-bench-" + std::to_string(getpid()) + ".config");
    std::ofstream(config) << "<d3d9config><adapter name=\"card0-DVI-I-1\" depthStencil=\"D24S8\">"
                             "<current width=\"640\" height=\"480\"/></adapter>"
                             "<font face=\"Arial\" file=\"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf\"/>"
                             "</d3d9config>";
    std::string program = "pipeline_bench", setting = "-Dd3d9.config=" + config.string(),
                logs = "-Dvntr.log.folder=" + fs::temp_directory_path().string(), fd = std::to_string(ends[0]);
    char* args[] = {program.data(), setting.data(), logs.data(), fd.data(), nullptr};
    fs::current_path(folder);  // the scene's textures are found from the module's folder
    kuvo5::DiagModule::setCmdLineArgs(4, args);
    d3d9layer::setConfigurationFile(config.string());

    void* library = dlopen((folder / kFixedPipelineLibrary).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::cerr << dlerror() << "\n";
        return 1;
    }
    auto function = reinterpret_cast<FixedPipelineTestFunction>(dlsym(library, kFixedTLPipelineTestExport));
    const d3d9layer::Probe probe = d3d9layer::probe();
    double best[2] = {0, 0};
    for (int round = 0; round < rounds; ++round) {
        best[0] = std::max(best[0], libraryFps(function, lengthMs));
        best[1] = std::max(best[1], bareFps(lengthMs));
    }
    dlclose(library);
    fs::remove(config);
    std::printf("GL: %s, %s; %u cores; %u ms per round, best of %d\n", probe.glRenderer.c_str(), probe.glVersion.c_str(),
                std::thread::hardware_concurrency(), lengthMs, rounds);
    std::printf("fixedTLPipelineTest at 640x480:          %.1f frames/s\n", best[0]);
    std::printf("bare scene loop through the layer:       %.1f frames/s\n", best[1]);
    std::printf("ratio: %.2f\n", best[0] / best[1]);
    return 0;
}
