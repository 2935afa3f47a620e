#pragma once
// The test object behind both pipeline tests: the full-screen window, the adapter and its device,
// the overlay's font setting and the list of devices the test refuses.

#include "AdapterD3D9.h"
#include "Containers.h"
#include "TextRenderer.h"
#include "d3d9/d3d9.h"
#include "kuvo5/Kuvo5.h"
#include "tarnby/Tarnby.h"

namespace d3d9test {

class RenderStateModifier;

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

    AdapterD3D9& adapter() { return m_deviceD3D9; }
    tarnby::GenericWindows* window() const { return m_window; }
    const vnt::Array<vnt::Array<vnt::String>>& incompatibleDevices() const { return m_incompatibleDevices; }
    int adapterIndex() const { return m_adapterIndex; }

private:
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
};

}  // namespace d3d9test
