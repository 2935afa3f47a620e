// The Direct3D object: adapters from the adapter configuration or the live GPUs.

#include <algorithm>

#include "Device.h"

namespace d3d9layer {

namespace {

// Answers every adapter query from the shared configuration. Each method first checks the adapter
// index against the adapter list, which readConfiguration or liveAdapters filled before
// construction.
class Direct3D final : public Counted<IDirect3D9> {
public:
    explicit Direct3D(std::shared_ptr<const Configuration> c) : Counted("IDirect3D9"), config(std::move(c)) {}

    UINT GetAdapterCount() override { return static_cast<UINT>(config->adapters.size()); }

    HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) override {
        if (adapter >= GetAdapterCount() || identifier == nullptr) return D3DERR_INVALIDCALL;
        *identifier = config->adapters[adapter].identifier;
        return D3D_OK;
    }

    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
        if (adapter >= GetAdapterCount()) return 0;
        const auto& modes = config->adapters[adapter].modes;
        // Only modes whose format equals the requested one are counted. EnumAdapterModes walks the
        // same filtered order, so indices 0 to count-1 line up with it.
        return static_cast<UINT>(std::count_if(modes.begin(), modes.end(), [&](auto& m) { return m.Format == format; }));
    }

    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) override {
        if (adapter >= GetAdapterCount() || displayMode == nullptr) return D3DERR_INVALIDCALL;
        for (const auto& m : config->adapters[adapter].modes) {
            if (m.Format != format) continue;
            // mode is an index among matching modes only. Example: modes [X8R8G8B8 800x600,
            // R5G6B5, X8R8G8B8 1024x768] with mode 1 for X8R8G8B8 skips R5G6B5, turns 1 into 0 at
            // the first match and returns 1024x768 at the second.
            if (mode-- == 0) {
                *displayMode = m;
                return D3D_OK;
            }
        }
        return D3DERR_INVALIDCALL;
    }

    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* displayMode) override {
        if (adapter >= GetAdapterCount() || displayMode == nullptr) return D3DERR_INVALIDCALL;
        *displayMode = config->adapters[adapter].current;
        return D3D_OK;
    }

    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
        if (adapter >= GetAdapterCount() || caps == nullptr) return D3DERR_INVALIDCALL;
        *caps = config->adapters[adapter].caps;
        // The caps are the same for HAL and REF; only DeviceType echoes the request.
        caps->DeviceType = type;
        return D3D_OK;
    }

    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE,
                              D3DFORMAT checkFormat) override {
        if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
        // Only depth-stencil checks consult the configured list; any other usage is accepted for
        // every format.
        if ((usage & D3DUSAGE_DEPTHSTENCIL) == 0) return D3D_OK;
        const auto& accepted = config->adapters[adapter].depthStencil;
        return std::find(accepted.begin(), accepted.end(), checkFormat) != accepted.end() ? D3D_OK
                                                                                           : D3DERR_NOTAVAILABLE;
    }

    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE type,
                                       DWORD* qualityLevels) override {
        if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
        DWORD levels = config->adapters[adapter].multisampleQuality;
        // D3DMULTISAMPLE_NONE always reports one level, so it stays available even when
        // multisampleQuality is 0.
        if (type == D3DMULTISAMPLE_NONE) levels = 1;
        if (qualityLevels != nullptr) *qualityLevels = levels;
        return levels > 0 ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override {
        if (device == nullptr || parameters == nullptr || adapter >= GetAdapterCount()) {
            // This is recorded even when the call is invalid, but without the back-buffer size,
            // because parameters may be null.
            record("CreateDevice(" + std::to_string(adapter) + ", " + std::to_string(behaviour) + ")");
            return D3DERR_INVALIDCALL;
        }
        record("CreateDevice(" + std::to_string(adapter) + ", " + std::to_string(behaviour) + ", " +
               std::to_string(parameters->BackBufferWidth) + "x" + std::to_string(parameters->BackBufferHeight) + ")");
        *device = nullptr;
        if (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF) return D3DERR_INVALIDCALL;
        const Faults& f = config->faults;
        // The fault compares the whole behaviour DWORD exactly, not single flags.
        if (std::find(f.deviceCreateFails.begin(), f.deviceCreateFails.end(), behaviour) != f.deviceCreateFails.end())
            return D3DERR_NOTAVAILABLE;
        D3DPRESENT_PARAMETERS p = *parameters;
        const D3DDISPLAYMODE& current = config->adapters[adapter].current;
        // A zero width or height takes the current display mode's size. These changes go to the
        // copy p, so the caller's parameters stay untouched.
        if (p.BackBufferWidth == 0) p.BackBufferWidth = current.Width;
        if (p.BackBufferHeight == 0) p.BackBufferHeight = current.Height;
        // The product is taken in 64 bits. Example: with a limit of 2,000,000, a 1920x1080 back
        // buffer (2,073,600 pixels) gets D3DERR_OUTOFVIDEOMEMORY.
        if (f.outOfVideoMemoryAbove != 0 &&
            std::uint64_t(p.BackBufferWidth) * p.BackBufferHeight > f.outOfVideoMemoryAbove)
            return D3DERR_OUTOFVIDEOMEMORY;
        // The quality must be below the adapter's level count. With multisampleQuality 0, every
        // multisample type is refused.
        if (p.MultiSampleType != D3DMULTISAMPLE_NONE &&
            p.MultiSampleQuality >= config->adapters[adapter].multisampleQuality)
            return D3DERR_INVALIDCALL;
        return Device::create(this, config, adapter, p, focus, behaviour, device);
    }

private:
    std::shared_ptr<const Configuration> config;
};

}  // namespace

}  // namespace d3d9layer

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    using namespace d3d9layer;
    std::string file = configurationFile();
    auto config = std::make_shared<Configuration>();
    // Without a configuration file the layer runs in live mode, with adapters taken from the real
    // GPUs.
    if (file.empty()) {
        config->live = true;
    } else {
        try {
            *config = readConfiguration(file);
        } catch (const std::exception& e) {
            // A configuration that cannot be read yields no Direct3D object at all, not one with
            // an empty adapter list.
            log(2, std::string("The adapter configuration is refused: ") + e.what());
            return nullptr;
        }
    }
    // "both" fails for any SDK version; "32" fails only when the caller passes this header's
    // D3D_SDK_VERSION.
    if (config->faults.create == "both" || (config->faults.create == "32" && sdkVersion == D3D_SDK_VERSION)) {
        log(0, "Direct3DCreate9(" + std::to_string(sdkVersion) + ") fails as configured");
        return nullptr;
    }
    // Live adapters are queried only after the creation fault has had its chance to fail.
    if (config->live) config->adapters = liveAdapters();
    // Configured adapters and none listed: every test would be "not supported" without saying why.
    else if (config->adapters.empty()) log(2, file + ": the adapter configuration holds no adapter");
    record("Direct3DCreate9(" + std::to_string(sdkVersion) + ")");
    return new Direct3D(std::move(config));
}
