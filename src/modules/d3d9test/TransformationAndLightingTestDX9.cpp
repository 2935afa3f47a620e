/*
 * Runs a Direct3D 9 stress test. initialize opens a tarnby window, checks the device against an
 * incompatible-device list and creates the device. stressTest renders a VirtualRealityDX9 scene
 * frame after frame until `length` ms pass, a stop is requested or the window closes. Each frame
 * clears, draws the scene and the frame-rate and timing overlay through TextRenderer, and
 * presents; recoverLostDevice handles a lost device by waiting, resetting and reloading. m_fault
 * carries a lasting loss or a failed reload out of the nested calls, ending the loop and setting
 * the result.
 */
#include "TransformationAndLightingTestDX9.h"

#include <dlfcn.h>

#include <algorithm>
#include <new>

#include "KuvoSorvexInterface.h"
#include "ModuleLog.h"
#include "VirtualRealityDX9.h"
#include "vnt/Clock.h"
#include "vnt/Exception.h"
#include "vnt/Logger.h"

namespace d3d9test {

namespace {

// The device properties an entry's two parts are compared with, in the same order.
const char* const ID_PROPERTIES[2] = {"DeviceVendorID", "DeviceID"};

// The program's own module handle: the window's instance.
void* moduleInstance() {
    // dlopen with a null path and RTLD_NOLOAD returns the main program's handle without loading
    // anything; dlclose balances that reference, and the main program stays loaded.
    void* self = dlopen(nullptr, RTLD_NOW | RTLD_NOLOAD);
    if (self != nullptr) dlclose(self);
    return self;
}

// The window's close request, as a user closing the window sends it.
constexpr unsigned WM_CLOSE = 0x0010;

// Created at every load of the library; the API hands back the handles of an earlier load.
kuvo5::LocalizedString* g_fps = &kuvo5::DiagModule::createLocalizedString("FPS");
kuvo5::LocalizedString* g_gpuStats = &kuvo5::DiagModule::createLocalizedString("GPUStats");
kuvo5::Event* g_deviceLost = &kuvo5::DiagModule::createEvent("DeviceLost");

}  // namespace

kuvo5::LocalizedString* fpsString() { return g_fps; }
kuvo5::LocalizedString* gpuStatsString() { return g_gpuStats; }
kuvo5::Event& deviceLostEvent() { return *g_deviceLost; }

bool WireframeFillModeModifier::apply(IDirect3DDevice9* device) {
    VNT_TRACE(moduleLogger(), "WireframeFillModeModifier::apply");
    if (FAILED(device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME))) {
        VNT_LOG(moduleLogger(), ERROR) << "SetRenderState failed to set wire frame fill mode";
        return false;
    }
    // Modifiers chain through next: each sets its own state and then calls the next one, so the
    // result is false if any link fails, and a failure here stops the chain before next.
    return next != nullptr ? next->apply(device) : true;
}

TransformationAndLightingTestDX9::TransformationAndLightingTestDX9() = default;

TransformationAndLightingTestDX9::~TransformationAndLightingTestDX9() {
    VNT_TRACE(moduleLogger(), "TransformationAndLightingTestDX9::~TransformationAndLightingTestDX9()");
    // The cursor is turned back on because stressTest turns it off and nothing in the loop turns
    // it on again.
    if (m_window != nullptr) {
        m_window->turnOnCursor();
        delete m_window;
        m_window = nullptr;
    }
    const bool restored = tarnby::activeDesktopRestore();
    VNT_LOG(moduleLogger(), DEBUG) << "ActiveDesktopRestore returns " << (restored ? "TRUE" : "FALSE");
    if (m_pipelineTimingsQuery != nullptr) m_pipelineTimingsQuery->Release();
    // Font and sprite are module-wide, so destroying any test object drops them for every user of
    // TextRenderer.
    TextRenderer::release();
}

bool TransformationAndLightingTestDX9::initialize(const vnt::String& osLocator, const kuvo5::DiagDevice& device,
                                                  const kuvo5::Parameter& incompatibleDeviceList) {
    VNT_TRACE(moduleLogger(), "TransformationAndLightingTestDX9::initialize");
    if (!m_deviceD3D9.initialize()) {
        VNT_LOG(moduleLogger(), ERROR) << "TransformationAndLightingTestDX9 fails to initialize m_deviceD3D9";
        return false;
    }
    m_adapterIndex = static_cast<int>(m_deviceD3D9.findAdapterByDeviceName(osLocator));
    m_osLocator = osLocator;

    // Deleting first lets initialize run again without keeping an earlier window; deleting a null
    // pointer does nothing.
    delete m_window;
    // The nothrow form yields null instead of throwing. Both a null result and a window whose
    // handle is 0 count as failure, and the window is discarded.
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

    // The parse result is not checked: an unset parameter adds nothing, and with an empty list
    // every device passes isDeviceSupported.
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
    // NOTSET means no list was given, which counts as success with nothing added.
    if (incompatibleDeviceList.valueSource() == kuvo5::ParameterSource::NOTSET()) {
        VNT_LOG(moduleLogger(), INFO) << "Reference device PCI ID list is not required for this test";
        return true;
    }
    const kuvo5::Value& value = incompatibleDeviceList.value();
    if (value.firstString() == nullptr) {
        VNT_LOG(moduleLogger(), DEBUG) << "No devices found in v5i that uses reference rasterizer";
        return false;
    }
    // Each entry splits at ':' into exactly two parts, for example "1A2B:*" into {"1A2B", "*"};
    // any other count throws AssertionFailure. Entries are appended, so a second call adds to the
    // list instead of replacing it.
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
    // A pair refuses the device only when both parts match, and "*" matches anything. For {"1A2B",
    // "*"} and a vendor ID of 0x1a2b, part 0 is formatted as hexadecimal and compared ignoring
    // case, part 1 is a wildcard, matched reaches 2, and the result is false.
    for (unsigned i = 0; i < m_incompatibleDevices.size(); ++i) {
        const vnt::Array<vnt::String>& pair = m_incompatibleDevices[i];
        int matched = 0;
        for (unsigned part = 0; part < 2; ++part) {
            if (pair[part] == vnt::String("*")) {
                ++matched;
                continue;
            }
            const kuvo5::DeviceProperty* property = device.property(ID_PROPERTIES[part]);
            // A device lacking the property throws instead of counting as no match; a wildcard
            // part never reads the property.
            if (!(property != nullptr)) throw vnt::AssertionFailure(__FILE__, __LINE__, "property != NULL");
            const vnt::String id = vnt::VNTValue(property->value().valueUint32()).toHexString(false);
            if (id.compareNoCase(pair[part]) == 0) ++matched;
        }
        if (matched == 2) return false;
    }
    if (m_incompatibleDevices.size() == 0) VNT_LOG(moduleLogger(), INFO) << "V5i has no reference device list";
    return true;
}

const kuvo5::TestResult& TransformationAndLightingTestDX9::stressTest(VirtualRealityDX9& scene, unsigned length,
                                                                     unsigned step, bool lineAntiAliasing,
                                                                     bool cleanStencil) {
    VNT_TRACE(moduleLogger(), "TransformationAndLightingTestDX9::stressTest");
    // Zeroed so the overlay never shows timings from an earlier run.
    m_pipelineTimings = D3DDEVINFO_D3D9PIPELINETIMINGS{};
    IDirect3DDevice9* device = m_deviceD3D9.getDevice();
    if (device == nullptr || m_window == nullptr) {
        VNT_LOG(moduleLogger(), ERROR) << "GPUStressTest has not been properly initialized";
        return kuvo5::TestResult::INTERNALERROR();
    }
    m_lineAntiAliasing = lineAntiAliasing;
    m_cleanStencil = cleanStencil;
    // Per-run state is reset, so one object can run stressTest several times. Clearing m_shown
    // forces both texts to be rebuilt on the first frame.
    m_fault = Fault::NONE;
    m_frameRate = 0.0;
    m_shown = Shown{};
    m_window->turnOffCursor();
    scene.setupAnimation(device);
    // Builds the overlay font after the animation is set up; recoverLostDevice releases the font,
    // so it repeats this after each reset.
    setDefaultFontSetting();

    // The stopwatch reads seconds; scaling to milliseconds makes elapsed comparable with length
    // and step.
    vnt::Stopwatch stopwatch;
    double elapsed = stopwatch.getElapsed() * 1000.0;
    unsigned lastTick = 0;
    unsigned frameCount = 0;

    // A null output pointer only asks whether the query type is supported; the real query is
    // created only then. Without a query the timings stay zero, and the statistics line is not
    // drawn.
    if (SUCCEEDED(device->CreateQuery(D3DQUERYTYPE_PIPELINETIMINGS, nullptr))) {
        if (FAILED(device->CreateQuery(D3DQUERYTYPE_PIPELINETIMINGS, &m_pipelineTimingsQuery)))
            m_pipelineTimingsQuery = nullptr;
    } else {
        VNT_LOG(moduleLogger(), DEBUG) << "D3DQUERYTYPE_PIPELINETIMINGS not supported";
    }
    // Modifiers run before initializeBasicRenderState, which reads back the fill mode they may
    // have set to choose its shading.
    for (unsigned i = 0; i < m_modifiers.size(); ++i) m_modifiers[i]->apply(device);
    initializeBasicRenderState(device);

    // A stop requested before the loop, or a window already closed, skips the loop entirely, and
    // the result is USERABORTED.
    bool stop = kuvo5::DiagModule::checkForStop();
    if (!m_window->closed) {
        while (elapsed < static_cast<double>(length) && !stop) {
            stop = kuvo5::DiagModule::checkForStop();
            if (m_pipelineTimingsQuery != nullptr) m_pipelineTimingsQuery->Issue(D3DISSUE_BEGIN);
            elapsed = stopwatch.getElapsed() * 1000.0;
            // A step of 0 has no ticks: the frame rate stays 0 and no message is taken.
            if (step != 0) {
                // Ticks count whole steps of elapsed time, so the rate updates and one message is
                // pumped at most once per step. With step 40 and 130 ms elapsed, tick is 3, and
                // nothing changes again until 160 ms. The rate is all frames so far divided by all
                // seconds so far.
                const unsigned tick = static_cast<unsigned>(elapsed / step);
                if (tick > lastTick) {
                    lastTick = tick;
                    const double seconds = stopwatch.getElapsed();
                    m_frameRate = seconds > 0.0 ? frameCount / seconds : 0.0;
                    pumpOneMessage();
                }
            }
            // The scene always advances by step ms per frame, whatever the real time taken; a
            // failed advance is only logged.
            if (!scene.advance(static_cast<float>(step)))
                VNT_LOG(moduleLogger(), ERROR) << "VirtualReality failed at frameCount " << frameCount;
            renderOneFrame(scene, m_deviceD3D9);
            // A fault set by recoverLostDevice ends the loop before this frame's timings are
            // collected or the frame is counted.
            if (m_fault != Fault::NONE) break;
            if (m_pipelineTimingsQuery != nullptr) {
                m_pipelineTimingsQuery->Issue(D3DISSUE_END);
                // Bounded: a query that never gets ready drops this frame's timings.
                const double waitStart = stopwatch.getElapsed() * 1000.0;
                HRESULT result;
                // S_FALSE means the data is not ready yet, and D3DGETDATA_FLUSH pushes queued
                // commands so the query can complete. Any other result, success or error, leaves
                // the loop.
                while ((result = m_pipelineTimingsQuery->GetData(&m_pipelineTimings, sizeof m_pipelineTimings,
                                                                 D3DGETDATA_FLUSH)) == S_FALSE) {
                    if (stopwatch.getElapsed() * 1000.0 - waitStart > TIMINGS_WAIT_MS) {
                        VNT_LOG(moduleLogger(), ERROR) << "Pipeline timings not ready within "
                                                       << static_cast<unsigned>(TIMINGS_WAIT_MS)
                                                       << " ms, dropped at frameCount " << frameCount;
                        break;
                    }
                }
            }
            ++frameCount;
            // A close caused by a pumped WM_CLOSE ends the loop after the current frame.
            if (m_window->closed) break;
        }
    }
    // Query and font are released however the loop ended, so a following run creates them again.
    if (m_pipelineTimingsQuery != nullptr) {
        m_pipelineTimingsQuery->Release();
        m_pipelineTimingsQuery = nullptr;
    }
    TextRenderer::release();

    // The event names the locator and the description of the adapter whose ordinal equals the
    // device's adapter index, or an empty string when none matches.
    if (m_fault == Fault::DEVICE_LOST) {
        const AdapterInfo* info = nullptr;
        for (unsigned i = 0; i < m_deviceD3D9.adapterList().size(); ++i)
            if (static_cast<int>(m_deviceD3D9.adapterList()[i].ordinal) == m_deviceD3D9.adapterIndex())
                info = &m_deviceD3D9.adapterList()[i];
        g_deviceLost->setVariable("locator", kuvo5::Value(m_osLocator));
        g_deviceLost->setVariable("adapter", kuvo5::Value(info != nullptr ? info->identifier.Description.c_str() : ""));
        kuvo5::DiagModule::error(*g_deviceLost, __FILE__, __LINE__);
        return kuvo5::TestResult::INTERNALERROR();
    }
    // Faults are checked before the abort conditions, so a fault gives INTERNALERROR even when the
    // window also closed or a stop was requested.
    if (m_fault == Fault::RELOAD_FAILED) return kuvo5::TestResult::INTERNALERROR();
    if (m_window->closed || stop) return kuvo5::TestResult::USERABORTED();
    return kuvo5::TestResult::PASS();
}

void TransformationAndLightingTestDX9::pumpOneMessage() {
    unsigned message = 0;
    // Only WM_CLOSE is acted on, through the window's close; the stress loop reads
    // m_window->closed after each frame.
    if (m_window->pump(message) && message == WM_CLOSE) m_window->close();
}

double TransformationAndLightingTestDX9::renderOneFrame(VirtualRealityDX9& scene, AdapterD3D9& adapter) {
    if (!(g_fps != NULL)) throw vnt::AssertionFailure(__FILE__, __LINE__, "g_fps!=NULL");
    if (!(g_gpuStats != NULL)) throw vnt::AssertionFailure(__FILE__, __LINE__, "g_gpuStats!=NULL");
    vnt::Stopwatch stopwatch;
    renderOneFrameToBuffer(scene, adapter);
    // A lost device on Present starts recovery with a 5000 ms limit; the outcome reaches
    // stressTest only through m_fault.
    if (adapter.getDevice()->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST)
        recoverLostDevice(adapter, 5000, scene);
    // The seconds returned cover drawing, presenting and any recovery.
    return stopwatch.getElapsed();
}

void TransformationAndLightingTestDX9::renderOneFrameToBuffer(VirtualRealityDX9& scene, AdapterD3D9& adapter) {
    setTextRectangle();
    IDirect3DDevice9* renderDevice = adapter.getDevice();
    if (!(renderDevice != NULL)) throw vnt::AssertionFailure(__FILE__, __LINE__, "renderDevice!=NULL");
    const D3DPRESENT_PARAMETERS& parameters = adapter.presentParameters();
    DWORD flags = D3DCLEAR_TARGET;
    // Depth is cleared only when the device has an automatic depth-stencil buffer; stencil is
    // cleared as well only when the test asked for it.
    if (parameters.EnableAutoDepthStencil) {
        flags |= D3DCLEAR_ZBUFFER;
        if (m_cleanStencil) flags |= D3DCLEAR_STENCIL;
    }
    renderDevice->Clear(0, nullptr, flags, 0xFF7F7F7F, 1.0f, 0);
    renderDevice->BeginScene();
    scene.render(renderDevice);
    // The texts are refreshed after the scene and drawn inside the same BeginScene/EndScene pair,
    // so the overlay lies over the scene.
    setStatisticString();
    RECT rectangle = m_textRectangle;
    TextRenderer::draw(renderDevice, m_fpsText, rectangle);
    if (m_pipelineTimingsQuery != nullptr) {
        // The statistics line starts one font height plus one pixel below the frame-rate line: 10
        // + 15 + 1 = 26 with the default height. It is drawn only while a timings query exists.
        rectangle.top += m_fontSetting.height + 1;
        TextRenderer::draw(renderDevice, m_statsText, rectangle);
    }
    renderDevice->EndScene();
}

void TransformationAndLightingTestDX9::setTextRectangle() {
    IDirect3DDevice9* renderDevice = m_deviceD3D9.getDevice();
    if (!(renderDevice != NULL)) throw vnt::AssertionFailure(__FILE__, __LINE__, "renderDevice != NULL");
    D3DDISPLAYMODE mode{};
    // Recomputed every frame from the current display mode, so the rectangle spans from (10,10) to
    // the mode's width and height even after a reset.
    renderDevice->GetDisplayMode(0, &mode);
    m_textRectangle.left = 10;
    m_textRectangle.top = 10;
    m_textRectangle.right = static_cast<decltype(m_textRectangle.right)>(mode.Width);
    m_textRectangle.bottom = static_cast<decltype(m_textRectangle.right)>(mode.Height);
}

void TransformationAndLightingTestDX9::setStatisticString() {
    if (!(g_fps != NULL)) throw vnt::AssertionFailure(__FILE__, __LINE__, "g_fps != NULL");
    if (!(g_gpuStats != NULL)) throw vnt::AssertionFailure(__FILE__, __LINE__, "g_gpuStats != NULL");
    const bool timed = m_pipelineTimingsQuery != nullptr;
    const float values[4] = {m_pipelineTimings.VertexProcessingTimePercent, m_pipelineTimings.PixelProcessingTimePercent,
                             m_pipelineTimings.OtherGPUProcessingTimePercent, m_pipelineTimings.GPUIdleTimePercent};
    // The frame rate moves once per animation step and the timings often not at all: most frames
    // show the texts of the frame before.
    const bool fpsChanged = !m_shown.valid || m_shown.frameRate != m_frameRate;
    // Switching between timed and untimed also counts as a change, because the text then flips
    // between numbers and "N\A".
    const bool statsChanged = !m_shown.valid || m_shown.timed != timed ||
                              (timed && !std::equal(values, values + 4, m_shown.timings));
    if (fpsChanged) {
        g_fps->setVariable("fps", kuvo5::Value(vnt::VNTValue(m_frameRate).toString()));
        m_fpsText = g_fps->localizedString().vntString();
    }
    if (statsChanged) {
        const char* names[4] = {"VertexProcessingTimePercent", "PixelProcessingTimePercent",
                                "OtherGPUProcessingTimePercent", "Idle"};
        for (int i = 0; i < 4; ++i)
            g_gpuStats->setVariable(names[i], timed ? kuvo5::Value(vnt::VNTValue(values[i]).toString())
                                                    : kuvo5::Value("N\\A"));
        m_statsText = g_gpuStats->localizedString().vntString();
    }
    // Recorded after every call, changed or not, so the next comparison is made against what the
    // texts now show.
    m_shown.valid = true;
    m_shown.timed = timed;
    m_shown.frameRate = m_frameRate;
    std::copy(values, values + 4, m_shown.timings);
}

void TransformationAndLightingTestDX9::initializeBasicRenderState(IDirect3DDevice9* renderDevice) {
    VNT_TRACE(moduleLogger(), "TransformationAndLightingTestDX9::initializeBasicRenderState");
    if (!(renderDevice != NULL)) throw vnt::AssertionFailure(__FILE__, __LINE__, "renderDevice != NULL");
    renderDevice->SetRenderState(D3DRS_ZENABLE, 1);
    renderDevice->SetRenderState(D3DRS_LIGHTING, 1);
    DWORD fillMode = D3DFILL_SOLID;
    renderDevice->GetRenderState(D3DRS_FILLMODE, &fillMode);
    // The fill mode is read back from the device, where a modifier may have set it. Wireframe gets
    // flat shading and optional line anti-aliasing; any other mode gets Gouraud shading, specular,
    // multisampling and linear filtering.
    if (fillMode == D3DFILL_WIREFRAME) {
        renderDevice->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
        if (m_lineAntiAliasing) {
            // The || chain stops at the first failing state and leaves the later ones unset; the
            // failure is only logged.
            if (FAILED(renderDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 1)) ||
                FAILED(renderDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA)) ||
                FAILED(renderDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA)) ||
                FAILED(renderDevice->SetRenderState(D3DRS_ANTIALIASEDLINEENABLE, 1)))
                VNT_LOG(moduleLogger(), INFO) << "Device does not support line anti aliasing";
        }
    } else {
        renderDevice->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
        renderDevice->SetRenderState(D3DRS_SPECULARENABLE, 1);
        renderDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 1);
        renderDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        renderDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    }
    // Set in both branches, after the mode-specific states.
    renderDevice->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
    renderDevice->SetRenderState(D3DRS_DITHERENABLE, 0);
}

bool TransformationAndLightingTestDX9::recoverLostDevice(AdapterD3D9& lostAdapter, unsigned timeoutMs,
                                                         VirtualRealityDX9& scene) {
    VNT_TRACE(moduleLogger(), "TransformationAndLightingTestDX9::recoverLostDevice");
    vnt::Stopwatch stopwatch;
    IDirect3DDevice9* device = lostAdapter.getDevice();
    // Waits with the window answering and a short sleep between looks; a device still lost after
    // the time-out ends the run.
    while (device->TestCooperativeLevel() == D3DERR_DEVICELOST) {
        if (stopwatch.getElapsed() * 1000.0 > timeoutMs) {
            VNT_LOG(moduleLogger(), ERROR) << "Device " << m_osLocator << " still lost after " << timeoutMs << " ms";
            m_fault = Fault::DEVICE_LOST;
            return false;
        }
        if (m_window != nullptr) pumpOneMessage();
        vnt::Clock::sleep(LOST_DEVICE_POLL_MS);
    }
    // The level is read again after the wait. D3DERR_DEVICENOTRESET leads on to the reset, a
    // driver internal error throws, and any other value returns false with no reset and no fault.
    const HRESULT level = device->TestCooperativeLevel();
    if (!(level != D3DERR_DRIVERINTERNALERROR))
        throw vnt::AssertionFailure(__FILE__, __LINE__,
                                    "lostAdapter.getDevice()->TestCooperativeLevel() != D3DERR_DRIVERINTERNALERROR");
    if (level != D3DERR_DEVICENOTRESET) return false;

    // Scene resources and the font are released before Reset, since Direct3D 9 needs
    // device-dependent resources gone before a reset; the Reset result is only logged.
    scene.release();
    TextRenderer::release();
    // A copy is passed because Reset takes a non-const pointer and may write the parameters back.
    D3DPRESENT_PARAMETERS parameters = lostAdapter.presentParameters();
    const HRESULT reset = device->Reset(&parameters);
    VNT_LOG(moduleLogger(), DEBUG) << "Reset returns " << static_cast<long>(reset);
    if (!scene.reload(device)) {
        VNT_LOG(moduleLogger(), ERROR) << "The scene cannot be loaded again after the device reset";
        m_fault = Fault::RELOAD_FAILED;
        return false;
    }
    // After the reload, the setup done before the loop repeats in the same order: modifiers,
    // animation, basic render state, then the font.
    for (unsigned i = 0; i < m_modifiers.size(); ++i) m_modifiers[i]->apply(device);
    scene.setupAnimation(device);
    initializeBasicRenderState(device);
    setDefaultFontSetting();
    return true;
}

void TransformationAndLightingTestDX9::setDefaultFontSetting() {
    VNT_TRACE(moduleLogger(), "TransformationAndLightingTestDX9::setDefaultFontSetting");
    // The default is a 15-pixel Arial of weight 700 in opaque white. Width 0 lets the font choose
    // its width, and charSet is passed through unchanged.
    m_fontSetting.height = 15;
    m_fontSetting.width = 0;
    m_fontSetting.weight = 700;
    m_fontSetting.charSet = 1;
    m_fontSetting.pitchAndFamily = 0;
    m_fontSetting.faceName = "Arial";
    m_fontSetting.colour = 0xFFFFFFFF;
    // The result is not checked; if the font cannot be made, draw falls back to GDI.
    TextRenderer::configureFont(m_deviceD3D9.getDevice(), m_fontSetting);
}

}  // namespace d3d9test
