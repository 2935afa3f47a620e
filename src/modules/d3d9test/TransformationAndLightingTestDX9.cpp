#include "TransformationAndLightingTestDX9.h"

#include <dlfcn.h>

#include <new>

#include "KuvoSorvexInterface.h"
#include "ModuleLog.h"
#include "vnt/Exception.h"
#include "vnt/Logger.h"

namespace d3d9test {

namespace {

// The device properties an entry's two parts are compared with, in the same order.
const char* const ID_PROPERTIES[2] = {"DeviceVendorID", "DeviceID"};

// The program's own module handle: the window's instance.
void* moduleInstance() {
    void* self = dlopen(nullptr, RTLD_NOW | RTLD_NOLOAD);
    if (self != nullptr) dlclose(self);
    return self;
}

}  // namespace

TransformationAndLightingTestDX9::TransformationAndLightingTestDX9() = default;

TransformationAndLightingTestDX9::~TransformationAndLightingTestDX9() {
    VNT_TRACE(moduleLogger(), "TransformationAndLightingTestDX9::~TransformationAndLightingTestDX9()");
    if (m_window != nullptr) {
        m_window->turnOnCursor();
        delete m_window;
        m_window = nullptr;
    }
    const bool restored = tarnby::activeDesktopRestore();
    VNT_LOG(moduleLogger(), DEBUG) << "ActiveDesktopRestore returns " << (restored ? "TRUE" : "FALSE");
    if (m_pipelineTimingsQuery != nullptr) m_pipelineTimingsQuery->Release();
}

bool TransformationAndLightingTestDX9::initialize(const vnt::String& osLocator, const kuvo5::DiagDevice& device,
                                                  const kuvo5::Parameter& incompatibleDeviceList) {
    VNT_TRACE(moduleLogger(), "TransformationAndLightingTestDX9::initialize");
    if (!m_deviceD3D9.initialize()) {
        VNT_LOG(moduleLogger(), ERROR) << "TransformationAndLightingTestDX9 fails to initialize m_deviceD3D9";
        return false;
    }
    m_adapterIndex = static_cast<int>(m_deviceD3D9.findAdapterByDeviceName(osLocator));

    delete m_window;
    m_window = new (std::nothrow) tarnby::GenericWindows(moduleInstance(), 0, "GPU Stress Test", 0);
    if (m_window == nullptr) {
        VNT_LOG(moduleLogger(), ERROR) << "Failed to allocate m_window";
        return false;
    }
    if (m_window->handle == 0) {
        VNT_LOG(moduleLogger(), ERROR) << "Failed to instantiate m_window";
        delete m_window;
        m_window = nullptr;
        return false;
    }

    parsePCIVendorDeviceID(incompatibleDeviceList);
    if (!isDeviceSupported(device)) return false;

    if (m_deviceD3D9.defaultD3DDevice(static_cast<unsigned>(m_adapterIndex), reinterpret_cast<HWND>(m_window->handle),
                                      D3DDEVTYPE_HAL) == nullptr) {
        VNT_LOG(moduleLogger(), ERROR) << "Failed to create Direct3D9 device";
        return false;
    }
    return true;
}

bool TransformationAndLightingTestDX9::parsePCIVendorDeviceID(const kuvo5::Parameter& incompatibleDeviceList) {
    VNT_TRACE(moduleLogger(), "TransformationAndLightingTestDX9::parsePCIVendorDeviceID");
    if (incompatibleDeviceList.valueSource() == kuvo5::ParameterSource::NOTSET()) {
        VNT_LOG(moduleLogger(), INFO) << "Reference device PCI ID list is not required for this test";
        return true;
    }
    const kuvo5::Value& value = incompatibleDeviceList.value();
    if (value.firstString() == nullptr) {
        VNT_LOG(moduleLogger(), DEBUG) << "No devices found in v5i that uses reference rasterizer";
        return false;
    }
    vnt::Array<vnt::String> entries = kuvo5::KuvoSorvexInterface::makeStringArrayFromValue(value);
    for (unsigned i = 0; i < entries.size(); ++i) {
        std::vector<vnt::String> parts = entries[i].tokenize(":");
        vnt::Array<vnt::String> pciIDComponent(parts.data(), static_cast<unsigned>(parts.size()));
        if (!(pciIDComponent.size() == 2)) throw vnt::AssertionFailure(__FILE__, __LINE__, "pciIDComponent.size() == 2");
        m_incompatibleDevices.append(pciIDComponent);
    }
    return true;
}

bool TransformationAndLightingTestDX9::isDeviceSupported(const kuvo5::DiagDevice& device) {
    VNT_TRACE(moduleLogger(), "TransformationAndLightingTestDX9::isDeviceSupported");
    for (unsigned i = 0; i < m_incompatibleDevices.size(); ++i) {
        const vnt::Array<vnt::String>& pair = m_incompatibleDevices[i];
        int matched = 0;
        for (unsigned part = 0; part < 2; ++part) {
            if (pair[part] == vnt::String("*")) {
                ++matched;
                continue;
            }
            const kuvo5::DeviceProperty* property = device.property(ID_PROPERTIES[part]);
            if (!(property != nullptr)) throw vnt::AssertionFailure(__FILE__, __LINE__, "property != NULL");
            const vnt::String id = vnt::VNTValue(property->value().valueUint32()).toHexString(false);
            if (id.compareNoCase(pair[part]) == 0) ++matched;
        }
        if (matched == 2) return false;
    }
    if (m_incompatibleDevices.size() == 0) VNT_LOG(moduleLogger(), INFO) << "V5i has no reference device list";
    return true;
}

}  // namespace d3d9test
