#pragma once
// The Direct3D object of one pipeline test run: every adapter with its modes, capabilities and
// identifier; the full-screen present parameters of the chosen adapter; the device, created with
// hardware, then mixed, then software vertex processing, at a lower resolution while the card runs
// out of video memory.

#include "Containers.h"
#include "d3d9/d3d9.h"

namespace d3d9test {

struct AdapterInfo {
    unsigned ordinal = 0;
    // Every mode of the format of the adapter's display mode at enumeration, in Direct3D's order.
    vnt::Array<D3DDISPLAYMODE> displayModes;
    D3DCAPS9 caps{};
    D3DADAPTER_IDENTIFIER9 identifier{};
};

class AdapterD3D9 {
public:
    AdapterD3D9();
    virtual ~AdapterD3D9();
    AdapterD3D9(const AdapterD3D9&) = delete;
    AdapterD3D9& operator=(const AdapterD3D9&) = delete;

    bool initialize();
    bool enumerateAllAdapters();
    bool adapterIdentifier(unsigned adapterIndex, D3DADAPTER_IDENTIFIER9& identifier);
    bool adapterCaps(unsigned adapterIndex, D3DCAPS9& caps);
    // The first adapter whose device name equals the name ignoring case; 0 when none does.
    unsigned findAdapterByDeviceName(const vnt::String& name);
    bool createDevicePresentParam(unsigned adapterIndex, D3DPRESENT_PARAMETERS& parameters);
    void configureDepthStencilParam(unsigned adapterIndex, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                    D3DPRESENT_PARAMETERS& parameters);
    IDirect3DDevice9* defaultD3DDevice(unsigned adapterIndex, HWND focusWindow, D3DDEVTYPE deviceType);
    void downgradeResolution(unsigned adapterIndex, D3DPRESENT_PARAMETERS& parameters);
    void cleanup();

    IDirect3DDevice9* getDevice() const { return m_device; }
    const D3DPRESENT_PARAMETERS& presentParameters() const { return m_presentParameters; }
    HWND focusWindow() const { return m_focusWindow; }
    void setMultisampleRequest(bool request) { m_multisample = request; }
    bool multisampleRequest() const { return m_multisample; }
    int adapterIndex() const { return m_adapterIndex; }
    D3DDEVTYPE deviceType() const { return m_deviceType; }
    const vnt::Array<AdapterInfo>& adapterList() const { return m_adapterList; }

private:
    // Whether a listed mode of the adapter has fewer pixels than the back buffer (and more than 0).
    bool canDowngrade(unsigned adapterIndex, const D3DPRESENT_PARAMETERS& parameters) const;

    IDirect3D9* m_direct3D = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    D3DDEVTYPE m_deviceType = D3DDEVTYPE_HAL;
    int m_adapterIndex = -1;
    bool m_multisample = false;
    vnt::Array<AdapterInfo> m_adapterList;
    HWND m_focusWindow = nullptr;
    D3DPRESENT_PARAMETERS m_presentParameters{};
};

}  // namespace d3d9test
