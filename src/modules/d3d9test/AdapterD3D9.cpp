/*
 * Wraps one Direct3D 9 object. initialize creates it and copies every adapter's identifier, HAL
 * capabilities and display modes into m_adapterList, whose index equals the adapter ordinal.
 * createDevicePresentParam turns that copy and the current display mode into full-screen present
 * parameters. defaultD3DDevice creates the device from them, trying each vertex processing
 * behaviour in turn and moving the back buffer to a smaller listed mode on out-of-video-memory.
 * The device and the Direct3D object are owned here and released by cleanup, which the destructor
 * and a repeated initialize call.
 */
#include "AdapterD3D9.h"

#include <cstdint>

#include "ModuleLog.h"
#include "vnt/Exception.h"
#include "vnt/Logger.h"

namespace d3d9test {

namespace {

const D3DFORMAT BACK_BUFFER_FORMATS[] = {D3DFMT_A2R10G10B10, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8,
                                         D3DFMT_A1R5G5B5,    D3DFMT_X1R5G5B5, D3DFMT_R5G6B5};
// Depth-stencil formats in order of preference: configureDepthStencilParam takes the first one the
// adapter accepts.
const D3DFORMAT DEPTH_STENCIL_FORMATS[] = {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D15S1, D3DFMT_D32, D3DFMT_D16};
const DWORD VERTEX_PROCESSING[] = {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DCREATE_MIXED_VERTEXPROCESSING,
                                   D3DCREATE_SOFTWARE_VERTEXPROCESSING};
// Searched in this order, so the first interval the caps advertise wins, with immediate
// presentation ahead of the others.
const DWORD PRESENTATION_INTERVALS[] = {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_ONE, D3DPRESENT_INTERVAL_TWO,
                                        D3DPRESENT_INTERVAL_THREE, D3DPRESENT_INTERVAL_FOUR};

template <class T>
void release(T*& object) {
    if (object != nullptr) {
        object->Release();
        // Nulling the pointer makes a later release or cleanup of the same member do nothing.
        object = nullptr;
    }
}

// Widened to 64 bits before multiplying, so a product above 2^32, such as 70000 × 70000, does not
// wrap and compare wrongly.
std::uint64_t area(UINT width, UINT height) { return std::uint64_t(width) * height; }

}  // namespace

AdapterD3D9::AdapterD3D9() = default;

AdapterD3D9::~AdapterD3D9() {
    VNT_TRACE(moduleLogger(), "AdapterD3D9::~AdapterD3D9");
    cleanup();
}

bool AdapterD3D9::initialize() {
    VNT_TRACE(moduleLogger(), "AdapterD3D9::initialize");
    // A repeated initialize releases the old device and clears the adapter list first;
    // enumerateAllAdapters only appends, so without this every adapter would be listed twice.
    if (m_direct3D != nullptr) cleanup();
    connectLayer();
    m_direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    // A null object from the first call gets one more attempt with another version argument before
    // initialize fails.
    if (m_direct3D == nullptr) m_direct3D = Direct3DCreate9(31);
    if (m_direct3D == nullptr) {
        VNT_LOG(moduleLogger(), ERROR) << "Fail to initialize IDirect3D9, call to Direct3DCreate9 returns NULL";
        return false;
    }
    return enumerateAllAdapters();
}

bool AdapterD3D9::enumerateAllAdapters() {
    VNT_TRACE(moduleLogger(), "AdapterD3D9::enumerateAllAdapters");
    if (m_direct3D == nullptr) {
        VNT_LOG(moduleLogger(), DEBUG) << "enumerateAllAdapters called before calling initialize";
        return false;
    }
    const UINT count = m_direct3D->GetAdapterCount();
    for (UINT ordinal = 0; ordinal < count; ++ordinal) {
        AdapterInfo info;
        info.ordinal = ordinal;
        // Capabilities are read for the HAL device type only, whatever device type
        // defaultD3DDevice is later asked for.
        m_direct3D->GetDeviceCaps(ordinal, D3DDEVTYPE_HAL, &info.caps);
        m_direct3D->GetAdapterIdentifier(ordinal, 0, &info.identifier);
        D3DDISPLAYMODE current{};
        m_direct3D->GetAdapterDisplayMode(ordinal, &current);
        // Modes are listed only for the format the adapter displays now, so downgradeResolution
        // can choose only among those sizes.
        const UINT modes = m_direct3D->GetAdapterModeCount(ordinal, current.Format);
        for (UINT m = 0; m < modes; ++m) {
            D3DDISPLAYMODE mode{};
            m_direct3D->EnumAdapterModes(ordinal, current.Format, m, &mode);
            info.displayModes.append(mode);
        }
        m_adapterList.append(info);
    }
    return true;
}

bool AdapterD3D9::adapterIdentifier(unsigned adapterIndex, D3DADAPTER_IDENTIFIER9& identifier) {
    // Served from the enumeration copy without calling Direct3D, so before initialize every index
    // is out of range.
    if (adapterIndex < m_adapterList.size()) {
        identifier = m_adapterList[adapterIndex].identifier;
        return true;
    }
    VNT_LOG(moduleLogger(), ERROR) << "Adapter index " << adapterIndex << " out of bound";
    return false;
}

bool AdapterD3D9::adapterCaps(unsigned adapterIndex, D3DCAPS9& caps) {
    if (adapterIndex < m_adapterList.size()) {
        caps = m_adapterList[adapterIndex].caps;
        return true;
    }
    VNT_LOG(moduleLogger(), ERROR) << "Adapter index " << adapterIndex << " out of bound";
    return false;
}

unsigned AdapterD3D9::findAdapterByDeviceName(const vnt::String& name) {
    VNT_TRACE(moduleLogger(), "AdapterD3D9::findAdapterByDeviceName");
    for (unsigned i = 0; i < m_adapterList.size(); ++i)
        if (vnt::String(m_adapterList[i].identifier.DeviceName).compareNoCase(name) == 0) return i;
    return 0;
}

bool AdapterD3D9::createDevicePresentParam(unsigned adapterIndex, D3DPRESENT_PARAMETERS& parameters) {
    VNT_TRACE(moduleLogger(), "AdapterD3D9::createDevicePresentParam");
    D3DCAPS9 caps{};
    // Also the index check: it fails for an index past the enumerated adapters, including before
    // initialize.
    if (!adapterCaps(adapterIndex, caps)) {
        VNT_LOG(moduleLogger(), ERROR) << "Invalid adapter index parameter";
        return false;
    }
    D3DDISPLAYMODE mode{};
    // The back buffer takes the adapter's current desktop size and refresh rate, full-screen.
    m_direct3D->GetAdapterDisplayMode(adapterIndex, &mode);

    parameters = D3DPRESENT_PARAMETERS{};
    parameters.BackBufferWidth = mode.Width;
    parameters.BackBufferHeight = mode.Height;
    parameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    parameters.Windowed = 0;
    parameters.BackBufferFormat = D3DFMT_R5G6B5;
    // Example: a desktop in X8R8G8B8 keeps that format; a desktop in a format absent from the list
    // gets R5G6B5.
    for (D3DFORMAT format : BACK_BUFFER_FORMATS)
        if (format == mode.Format) parameters.BackBufferFormat = mode.Format;
    parameters.FullScreen_RefreshRateInHz = mode.RefreshRate;
    // The depth check uses the device type from the HAL caps, while the multisample check below
    // reads m_deviceType, which defaultD3DDevice sets before calling here.
    configureDepthStencilParam(adapterIndex, caps.DeviceType, mode.Format, parameters);

    // Kept only when the caps advertise none of the listed intervals.
    parameters.PresentationInterval = 0xFFFFFFFFu;
    for (DWORD interval : PRESENTATION_INTERVALS) {
        if ((caps.PresentationIntervals & interval) != 0) {
            parameters.PresentationInterval = interval;
            break;
        }
    }
    parameters.BackBufferCount = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_FLIP;
    parameters.MultiSampleType = D3DMULTISAMPLE_NONE;

    if (m_multisample) {
        DWORD quality = 0;
        // Asks for the number of non-maskable quality levels for the chosen back buffer format,
        // full-screen.
        if (FAILED(m_direct3D->CheckDeviceMultiSampleType(adapterIndex, m_deviceType, parameters.BackBufferFormat, 0,
                                                          D3DMULTISAMPLE_NONMASKABLE, &quality))) {
            VNT_LOG(moduleLogger(), INFO) << "Multisample anti aliasing is not supported by the device";
            parameters.MultiSampleQuality = 0;
        } else {
            // Multisampling in Direct3D 9 needs the discard swap effect and a back buffer that
            // cannot be locked, hence this and the flag change below.
            parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
            parameters.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
            // Quality runs from 0 to count − 1; this takes the highest, capped at 2: a count of 5
            // gives 2, a count of 2 gives 1, and a count of 1 gives 0.
            parameters.MultiSampleQuality = quality >= 3 ? 2 : (quality == 0 ? 0 : quality - 1);
            parameters.Flags &= ~D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        }
    }
    return true;
}

void AdapterD3D9::configureDepthStencilParam(unsigned adapterIndex, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                             D3DPRESENT_PARAMETERS& parameters) {
    VNT_TRACE(moduleLogger(), "AdapterD3D9::configureDepthStencilParam");
    // Cleared first, so when no listed format passes, the automatic depth stencil stays off.
    parameters.EnableAutoDepthStencil = 0;
    for (D3DFORMAT format : DEPTH_STENCIL_FORMATS) {
        if (SUCCEEDED(m_direct3D->CheckDeviceFormat(adapterIndex, deviceType, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                                    D3DRTYPE_SURFACE, format))) {
            parameters.AutoDepthStencilFormat = format;
            parameters.EnableAutoDepthStencil = 1;
            return;
        }
    }
}

IDirect3DDevice9* AdapterD3D9::defaultD3DDevice(unsigned adapterIndex, HWND focusWindow, D3DDEVTYPE deviceType) {
    VNT_TRACE(moduleLogger(), "AdapterD3D9::defaultD3DDevice");
    // Only HAL and reference devices are accepted; any other type throws before the old device is
    // released.
    if (!((deviceType == D3DDEVTYPE_HAL) || (deviceType == D3DDEVTYPE_REF)))
        throw vnt::AssertionFailure(__FILE__, __LINE__, "(deviceType == D3DDEVTYPE_HAL) || (deviceType == D3DDEVTYPE_REF)");
    // A pointer obtained earlier from getDevice is no longer valid after this point.
    release(m_device);
    // Set before the parameters are built because the multisample check in
    // createDevicePresentParam reads it.
    m_deviceType = deviceType;
    if (!createDevicePresentParam(adapterIndex, m_presentParameters)) return nullptr;

    HRESULT result = D3D_OK;
    // The back buffer size reduced for one behaviour carries over to the next, since
    // m_presentParameters is not rebuilt between them.
    for (DWORD behaviour : VERTEX_PROCESSING) {
        for (;;) {
            result = m_direct3D->CreateDevice(adapterIndex, deviceType, focusWindow, behaviour, &m_presentParameters,
                                              &m_device);
            // Out of memory at the smallest listed size ends this behaviour instead of retrying for ever.
            if (result != D3DERR_OUTOFVIDEOMEMORY || !canDowngrade(adapterIndex, m_presentParameters)) break;
            downgradeResolution(adapterIndex, m_presentParameters);
        }
        if (SUCCEEDED(result) && m_device != nullptr) {
            m_focusWindow = focusWindow;
            m_adapterIndex = static_cast<int>(adapterIndex);
            return m_device;
        }
        // Cleared so a failed attempt leaves no stale pointer for the next behaviour or for
        // getDevice.
        m_device = nullptr;
    }
    // result is the one from the last attempt, with software vertex processing.
    VNT_LOG(moduleLogger(), ERROR) << "Unable to create a Direct3DDevice9 object, HRESULT = " << static_cast<long>(result);
    return nullptr;
}

bool AdapterD3D9::canDowngrade(unsigned adapterIndex, const D3DPRESENT_PARAMETERS& parameters) const {
    if (adapterIndex >= m_adapterList.size()) return false;
    // Example: a 1920×1080 back buffer (2073600 pixels) with a listed 1280×720 mode (921600) can
    // downgrade; once the smallest listed size is in use it cannot.
    const std::uint64_t current = area(parameters.BackBufferWidth, parameters.BackBufferHeight);
    const auto& modes = m_adapterList[adapterIndex].displayModes;
    for (unsigned i = 0; i < modes.size(); ++i) {
        const std::uint64_t a = area(modes[i].Width, modes[i].Height);
        // Zero-area modes are skipped here and in downgradeResolution alike, so both agree on
        // whether a smaller mode exists.
        if (a > 0 && a < current) return true;
    }
    return false;
}

void AdapterD3D9::downgradeResolution(unsigned adapterIndex, D3DPRESENT_PARAMETERS& parameters) {
    VNT_TRACE(moduleLogger(), "AdapterD3D9::downgradeResolution");
    if (!(adapterIndex < m_adapterList.size()))
        throw vnt::AssertionFailure(__FILE__, __LINE__, "adapterIndex < m_adapterList.size()");
    const auto& modes = m_adapterList[adapterIndex].displayModes;
    const std::uint64_t current = area(parameters.BackBufferWidth, parameters.BackBufferHeight);
    // Picks the largest listed mode still smaller than the current size. From 1920×1080, with
    // 800×600, 1280×720 and 1600×900 listed, it picks 1600×900, so sizes step down one at a time.
    int chosen = -1;
    std::uint64_t best = 0;
    for (unsigned i = 0; i < modes.size(); ++i) {
        const std::uint64_t a = area(modes[i].Width, modes[i].Height);
        if (a > 0 && a < current && a > best) {
            best = a;
            chosen = static_cast<int>(i);
        }
    }
    // With no smaller mode it falls back to the first listed one, and with no modes the size
    // stays; defaultD3DDevice calls this only after canDowngrade found a smaller mode.
    if (chosen < 0) {
        if (modes.size() == 0) return;
        chosen = 0;
    }
    parameters.BackBufferWidth = modes[static_cast<unsigned>(chosen)].Width;
    parameters.BackBufferHeight = modes[static_cast<unsigned>(chosen)].Height;
}

void AdapterD3D9::cleanup() {
    VNT_TRACE(moduleLogger(), "DeviceD3D9Imp::cleanup");
    // The device is released before the Direct3D object that created it; clearing the list lets a
    // later initialize enumerate afresh.
    release(m_device);
    release(m_direct3D);
    m_adapterList.clear();
}

}  // namespace d3d9test
