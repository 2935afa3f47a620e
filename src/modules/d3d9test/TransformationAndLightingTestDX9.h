#pragma once
// The test object behind both pipeline tests: the full-screen window, the adapter and its device,
// the overlay's font setting and the list of devices the test refuses; its stress loop draws the
// scene for a set time with the frame rate and the pipeline timings over it.

#include "AdapterD3D9.h"
#include "Containers.h"
#include "TextRenderer.h"
#include "d3d9/d3d9.h"
#include "kuvo5/Kuvo5.h"
#include "tarnby/Tarnby.h"

namespace d3d9test {

class VirtualRealityDX9;

// A render state a test sets up before its loop and again after every device reset. The list that
// holds modifiers does not own them.
class RenderStateModifier {
public:
    virtual ~RenderStateModifier() = default;
    virtual bool apply(IDirect3DDevice9* device) = 0;
    RenderStateModifier* next = nullptr;
};

class WireframeFillModeModifier : public RenderStateModifier {
public:
    bool apply(IDirect3DDevice9* device) override;
};

// The statistics texts "FPS" and "GPUStats" and the event of a device that stays lost, created
// whenever the library is loaded (the API gives the existing handles at a second load).
kuvo5::LocalizedString* fpsString();
kuvo5::LocalizedString* gpuStatsString();
kuvo5::Event& deviceLostEvent();

// How long the lost-device wait sleeps between two looks at the device, in milliseconds.
constexpr unsigned LOST_DEVICE_POLL_MS = 10;
// How long the timings query may stay "not ready" after a frame, in milliseconds of stopwatch time.
constexpr double TIMINGS_WAIT_MS = 1000.0;

class TransformationAndLightingTestDX9 {
public:
    TransformationAndLightingTestDX9();
    ~TransformationAndLightingTestDX9();
    TransformationAndLightingTestDX9(const TransformationAndLightingTestDX9&) = delete;
    TransformationAndLightingTestDX9& operator=(const TransformationAndLightingTestDX9&) = delete;

    // Chooses the adapter whose device name is the locator, opens the window "GPU Stress Test",
    // refuses a device the list names and creates the device.
    bool initialize(const vnt::String& osLocator, const kuvo5::DiagDevice& device,
                    const kuvo5::Parameter& incompatibleDeviceList);
    // Entries "vendor:device" (hexadecimal or "*") into the list; true when the parameter was not set.
    bool parsePCIVendorDeviceID(const kuvo5::Parameter& incompatibleDeviceList);
    // False when an entry matches the device's "DeviceVendorID" and "DeviceID".
    bool isDeviceSupported(const kuvo5::DiagDevice& device);

    // Draws the scene for `length` ms, advancing its animation by `step` ms per frame: PASS when the
    // time ran out, USERABORTED when stopped or the window was closed, INTERNALERROR without a
    // device, with a device that stays lost or with a scene that cannot be loaded again.
    const kuvo5::TestResult& stressTest(VirtualRealityDX9& scene, unsigned length, unsigned step, bool lineAntiAliasing,
                                        bool cleanStencil);
    double renderOneFrame(VirtualRealityDX9& scene, AdapterD3D9& adapter);
    void renderOneFrameToBuffer(VirtualRealityDX9& scene, AdapterD3D9& adapter);
    void setStatisticString();
    void initializeBasicRenderState(IDirect3DDevice9* device);
    // True once the device is usable again. Waits at most `timeoutMs`, pumping the window's messages.
    bool recoverLostDevice(AdapterD3D9& adapter, unsigned timeoutMs, VirtualRealityDX9& scene);
    void setDefaultFontSetting();
    void setTextRectangle();
    void addModifier(RenderStateModifier* modifier) { m_modifiers.append(modifier); }

    AdapterD3D9& adapter() { return m_deviceD3D9; }
    tarnby::GenericWindows* window() const { return m_window; }
    const vnt::Array<vnt::Array<vnt::String>>& incompatibleDevices() const { return m_incompatibleDevices; }
    int adapterIndex() const { return m_adapterIndex; }
    double frameRate() const { return m_frameRate; }
    const RECT& textRectangle() const { return m_textRectangle; }
    const FontSetting& fontSetting() const { return m_fontSetting; }

private:
    // Takes at most one waiting message of the window and dispatches it.
    void pumpOneMessage();
    // The outcome of a device that stays lost or a scene that cannot be loaded again: the loop ends.
    enum class Fault { NONE, DEVICE_LOST, RELOAD_FAILED };

    tarnby::GenericWindows* m_window = nullptr;
    IDirect3DQuery9* m_pipelineTimingsQuery = nullptr;
    double m_frameRate = 0.0;
    int m_adapterIndex = -1;
    AdapterD3D9 m_deviceD3D9;
    RECT m_textRectangle{};
    FontSetting m_fontSetting;
    D3DDEVINFO_D3D9PIPELINETIMINGS m_pipelineTimings{};
    bool m_lineAntiAliasing = false;
    bool m_cleanStencil = false;
    vnt::Array<vnt::Array<vnt::String>> m_incompatibleDevices;
    vnt::Array<RenderStateModifier*> m_modifiers;
    vnt::String m_osLocator;
    Fault m_fault = Fault::NONE;
    // The values the statistics texts show and the texts themselves: formatted and rendered again
    // only when a value changes, not every frame.
    struct Shown {
        bool valid = false;
        bool timed = false;
        double frameRate = 0.0;
        float timings[4] = {};
    } m_shown;
    vnt::String m_fpsText;
    vnt::String m_statsText;
};

}  // namespace d3d9test
