#pragma once
// The video memory test on one display: the display's DirectDraw device, the test modes, test
// surfaces filling the free video memory, and every surface filled with every pattern and read back.

#include <string>
#include <vector>

#include "AdapterDD3.h"
#include "kuvo5/Kuvo5.h"
#include "tarnby/Tarnby.h"

namespace vntmodule {

// The parameters of VideoMemoryTest as the run reads them.
struct VideoMemorySettings {
    bool testAGPMemory = false;
    bool displayStatus = false;
    bool displayDimensions = false;
    bool displayTotal = false;
    bool displayMode = false;
    bool displayPattern = false;
    bool displaySurfaceNumber = false;
    uint32_t largestMemoryTestDimension = 0;
    uint32_t waitTimeout = 0;
    uint32_t busySurfaceWaitTimeout = 0;
    uint32_t smallestMemoryTestDimension = 0;
    bool stopOnError = false;
    bool screenModeGiven = false;
};

class VideoMemoryTestDX3 {
public:
    VideoMemoryTestDX3(DWORD cooperativeFlags, const VideoMemorySettings& settings);
    ~VideoMemoryTestDX3();
    VideoMemoryTestDX3(const VideoMemoryTestDX3&) = delete;
    VideoMemoryTestDX3& operator=(const VideoMemoryTestDX3&) = delete;

    void setProgressRange(unsigned start, unsigned end) {
        m_percentStart = start;
        m_percentEnd = end;
    }
    const kuvo5::TestResult& run(const std::string& osLocator, tarnby::GenericWindows& window);

    // Parts of the run, open for tests.
    bool enumerateDisplayModes();
    bool supportsWideSurfaces();
    bool createSurfaceList_DX3(bool local, uint64_t& allocated);
    void releaseSurfaces();
    const kuvo5::TestResult& testSurfaceList(tarnby::GenericWindows& window, uint64_t amount, uint32_t& errors);
    const kuvo5::TestResult& testBlitResult_DX3(IDirectDrawSurface* surface, unsigned pattern);
    bool drawStatusText(HDC dc, const RECT& displayRectangle, const vnt::String& text);
    AdapterDD3& adapter() { return m_adapter; }
    const std::vector<DisplayMode>& modes() const { return m_modes; }
    std::vector<DisplayMode>& modes() { return m_modes; }
    const std::vector<IDirectDrawSurface*>& surfaces() const { return m_surfaces; }
    // Surfaces tested with every pattern so far (a run that tested none cannot pass).
    uint64_t surfacesTested() const { return m_surfacesTested; }

private:
    vnt::String statusText(const DDSURFACEDESC& desc, size_t index, uint64_t& bytesShown, uint64_t amount);
    // GetDC on the primary surface, retried (a lost surface restored first) until WaitTimeout.
    HRESULT primaryDC(HDC& dc);
    void releasePrimaryDC(HDC& dc);
    // A colour fill; gaveUp: busy or lost past the wait, or the primary surface not recovered.
    HRESULT fill(IDirectDrawSurface* surface, DWORD color, HDC& dc, bool primary, bool& gaveUp);

    DWORD m_cooperativeFlags;
    VideoMemorySettings m_settings;
    unsigned m_percentStart = 0;
    unsigned m_percentEnd = 100;
    AdapterDD3 m_adapter;
    std::vector<DisplayMode> m_modes;
    std::vector<IDirectDrawSurface*> m_surfaces;
    std::vector<unsigned> m_patterns;
    uint64_t m_surfacesTested = 0;
    tarnby::GenericWindows* m_window = nullptr;
};

// The most severe of two results: FAIL, INTERNALERROR, CANNOTRUN, USERABORTED, NOTSUPPORTED, PASS.
const kuvo5::TestResult& mostSevere(const kuvo5::TestResult& a, const kuvo5::TestResult& b);

}  // namespace vntmodule
