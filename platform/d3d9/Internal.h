#pragma once
// Shared pieces of the 3D layer's implementation.

#include <EGL/egl.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "d3d9/Layer.h"
#include "d3d9/d3d9.h"
#include "d3d9/d3dx9.h"

namespace d3d9layer {

void log(int level, const std::string& line);
// The image as PNG bytes; false when it is empty or cannot be encoded.
bool encodePng(const Image& image, std::string& bytes);
void record(std::string call);
// False once `allowed` scene files were read under the configuration file named now (the fault
// `sceneFileReads`; negative: never); counts this read otherwise.
bool sceneFileStillThere(int allowed);
// False while a benchmark keeps draws away from GL.
bool submitDraws();

// Counts live objects per kind.
void countMade(const char* kind);
void countGone(const char* kind);

// A counted reference of the given interface; destroyed when the last reference goes.
template <class Interface>
class Counted : public Interface {
public:
    explicit Counted(const char* kind) : kindName(kind) { countMade(kindName); }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override {
        ULONG left = --references;
        if (left == 0) delete this;
        return left;
    }

protected:
    ~Counted() override { countGone(kindName); }

private:
    const char* kindName;
    std::atomic<ULONG> references{1};
};

// Faults that a configuration asks for (docs/d3d9-config.md).
struct Faults {
    // "none", "32" (the first call fails) or "both".
    std::string create = "none";
    std::vector<DWORD> deviceCreateFails;  // vertex-processing behaviours refused
    std::uint64_t outOfVideoMemoryAbove = 0;  // back-buffer pixels; 0: never
    int lostAfterPresents = -1;               // the device is lost at that present; -1: never
    int lostPolls = 0;                        // cooperative-level polls answering "lost"
    bool driverInternalError = false;         // instead of "not reset"
    bool resetFails = false;
    bool fontFails = false;
    bool antialiasedLinesRefused = false;
    bool pipelineTimings = false;
    D3DDEVINFO_D3D9PIPELINETIMINGS timings{};
    int timingsNotReadyPolls = 0;
    bool managedMeshesRefused = false;        // scene loading with managed meshes is an invalid call
    int sceneFileReads = -1;                  // scene files read before they are gone; -1: always there
    std::string meshData = "mesh";            // what the scene loader hands over: mesh, pmesh or patch
};

struct AdapterConfig {
    D3DADAPTER_IDENTIFIER9 identifier{};
    D3DCAPS9 caps{};
    D3DDISPLAYMODE current{};
    std::vector<D3DDISPLAYMODE> modes;
    std::vector<D3DFORMAT> depthStencil;
    DWORD multisampleQuality = 0;  // quality levels of non-maskable multisampling; 0: none
    // The EGL device that renders for it; none: the surfaceless display.
    void* eglDevice = nullptr;
};

struct Configuration {
    bool live = false;
    std::vector<AdapterConfig> adapters;
    Faults faults;
    std::string dumpFolder;
    bool dumpEveryFrame = false;
    std::vector<UINT> dumpFrames;  // frame numbers from 1
    // Font files for faces, ahead of the system's font matching (faces compared ignoring case).
    std::vector<std::pair<std::string, std::string>> fontFiles;
};

// Reads the configuration; throws std::runtime_error naming the file, line and fault.
Configuration readConfiguration(const std::string& file);
// The live adapters: one per connected output of each GPU that EGL opens.
std::vector<AdapterConfig> liveAdapters();

// The EGL display for a device (null: surfaceless Mesa), initialised once per process.
EGLDisplay displayFor(void* eglDevice, std::string* error);

}  // namespace d3d9layer

namespace d3d9layer {
// Another context was made current outside the devices (the probe, the live adapters' query).
void forgetCurrentContext();
// UTF-16 text as UTF-8.
std::string utf8(LPCWSTR text);
// A path whose backslashes separate folders as slashes do.
std::string filePath(const std::string& path);
}  // namespace d3d9layer
