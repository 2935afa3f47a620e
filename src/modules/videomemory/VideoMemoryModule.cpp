// The video memory module program vntr2d3dvideo: registers VideoMemoryTest and the two pipeline
// tests, runs the video memory test once per display of the card and forwards the pipeline tests
// to the 3D test library.

#include <memory>
#include <string>

#include "FixedPipelineTest.h"
#include "KuvoSorvexInterface.h"
#include "ModuleMain.h"
#include "ModuleMessageRegistry.h"
#include "PipelineForwarding.h"
#include "VideoMemoryMath.h"
#include "VideoMemoryTestDX3.h"
#include "vnt/Logger.h"
#include "vntr/videomemory/SimulatedDisplay.h"
#include "vntr/videomemory/Win32.h"

using namespace kuvo5;
using namespace vntmodule;

namespace {

vnt::Logger& logger() { return DiagModule::getStaticLogger("vntr2d3dvideo"); }

// Parameter handles of VideoMemoryTest. They are null until moduleInitialize fills them, so
// readSettings must run after it.
struct VideoMemoryParameters {
    Parameter* MaximumAGPMemoryTested = nullptr;
    Parameter* TestAGPMemory = nullptr;
    Parameter* DisplayStatus = nullptr;
    Parameter* DisplayDimensions = nullptr;
    Parameter* DisplayTotal = nullptr;
    Parameter* DisplayMode = nullptr;
    Parameter* DisplayPattern = nullptr;
    Parameter* DisplaySurfaceNumber = nullptr;
    Parameter* DisplaySurfaceType = nullptr;
    Parameter* LargestMemoryTestDimension = nullptr;
    Parameter* WaitTimeout = nullptr;
    Parameter* BusySurfaceWaitTimeout = nullptr;
    Parameter* SmallestMemoryTestDimension = nullptr;
    Parameter* StopOnError = nullptr;
    Parameter* ScreenMode = nullptr;
} params;

// Set by Registration during static initialisation, before main. moduleInitialize then adds
// parameters to them.
Test* videoMemoryTestHandle;
Test* wireframeTestHandle;
Test* plainTestHandle;

const TestResult& videoMemoryTest(DiagDevice& device);

// Registration's constructor runs before main and registers the three tests. The forward
// declaration of videoMemoryTest allows it to be named here.
struct Registration {
    Registration() {
        videoMemoryTestHandle =
            &DiagModule::createTest("VideoMemoryTest", DeviceCapability::VideoMemoryTest(), videoMemoryTest);
        wireframeTestHandle = &DiagModule::createTest("FixedTLPipelineWireframeTest",
                                                      DeviceCapability::FixedPipelineTest(), fixedTLPipelineWireframeTest);
        plainTestHandle =
            &DiagModule::createTest("FixedTLPipelineTest", DeviceCapability::FixedPipelineTest(), fixedTLPipelineTest);
    }
} registration;

// Every parameter has an empty default. String arrays are the only type created with the last flag
// false.
Parameter& parameter(const char* name, const DataType& type) {
    const bool array = type == DataType::STRINGARRAY();
    return DiagModule::createParameter(name, type, "", false, !array);
}

void moduleInitialize() {
    VNT_TRACE(logger(), "moduleInitialize");
    const DataType& U = DataType::UINT32();
    const DataType& B = DataType::BOOLEAN();
    // order, names and types are parallel arrays walked by the loop below. All three must keep the
    // same 15 entries in the same order, or a handle gets the wrong name or type.
    Parameter** order[] = {&params.MaximumAGPMemoryTested, &params.TestAGPMemory, &params.DisplayStatus,
                           &params.DisplayDimensions, &params.DisplayTotal, &params.DisplayMode,
                           &params.DisplayPattern, &params.DisplaySurfaceNumber, &params.DisplaySurfaceType,
                           &params.LargestMemoryTestDimension, &params.WaitTimeout, &params.BusySurfaceWaitTimeout,
                           &params.SmallestMemoryTestDimension, &params.StopOnError, &params.ScreenMode};
    const char* names[] = {"MaximumAGPMemoryTested", "TestAGPMemory", "DisplayStatus", "DisplayDimensions",
                           "DisplayTotal", "DisplayMode", "DisplayPattern", "DisplaySurfaceNumber",
                           "DisplaySurfaceType", "LargestMemoryTestDimension", "WaitTimeout",
                           "BusySurfaceWaitTimeout", "SmallestMemoryTestDimension", "StopOnError", "ScreenMode"};
    const DataType* types[] = {&U, &B, &B, &B, &B, &B, &B, &B, &B, &U, &U, &U, &U, &B, &DataType::STRINGARRAY()};
    for (size_t i = 0; i < 15; ++i) {
        *order[i] = &parameter(names[i], *types[i]);
        videoMemoryTestHandle->addParameter(**order[i]);
    }

    // Each pipeline parameter's handle is stored in the shared block that forward passes to the
    // library. Every entry goes to the wireframe test, and only entries with plainToo also go to
    // the plain test.
    FixedPipelineTestParameters& block = pipelineParameters();
    struct Pipeline {
        const Parameter** word;
        const char* name;
        const DataType* type;
        bool plainToo;
    } pipeline[] = {
        {&block.AnimationLength, "AnimationLength", &U, true},
        {&block.AnimationTimestep, "AnimationTimestep", &U, true},
        {&block.AnimationFile, "AnimationFile", &DataType::STRING(), true},
        {&block.LineAntiAliasing, "LineAntiAliasing", &B, false},
        {&block.CleanStencil, "CleanStencil", &B, false},
        {&block.IncompatibleDeviceList, "IncompatibleDeviceList", &DataType::STRINGARRAY(), true},
        {&block.Tolerance, "Tolerance", &U, true},
    };
    for (const auto& p : pipeline) {
        Parameter& handle = parameter(p.name, *p.type);
        *p.word = &handle;
        wireframeTestHandle->addParameter(handle);
        if (p.plainToo) plainTestHandle->addParameter(handle);
    }

    ModuleMessageRegistry& messages = ModuleMessageRegistry::instance();
    messages.addLocalizedString("StatusMode");
    messages.addEvent("DirectXResult");
    for (const char* s : {"StatusSurfaceDimensions", "StatusSurfaceIndex", "StatusPercentDone", "StatusPattern",
                          "NonLocalVideoMemory", "LocalVideoMemory"})
        messages.addLocalizedString(s);
    for (const char* e : {"ErrorSetCooperativeLevel", "ErrorNoDirectDrawSupport", "ErrorInputDiffersFromOutput",
                          "ErrorNoMode", "Mode", "DirectXResult"})
        messages.addEvent(e);
    // Ours: a display configuration that cannot be used.
    messages.addEvent("ErrorDisplayConfiguration");
}

// Reads only the parameters the settings carry. For ScreenMode, only whether it was set from any
// source is used, not its value.
VideoMemorySettings readSettings() {
    VideoMemorySettings s;
    s.testAGPMemory = params.TestAGPMemory->value().valueBool();
    s.displayStatus = params.DisplayStatus->value().valueBool();
    s.displayDimensions = params.DisplayDimensions->value().valueBool();
    s.displayTotal = params.DisplayTotal->value().valueBool();
    s.displayMode = params.DisplayMode->value().valueBool();
    s.displayPattern = params.DisplayPattern->value().valueBool();
    s.displaySurfaceNumber = params.DisplaySurfaceNumber->value().valueBool();
    s.largestMemoryTestDimension = params.LargestMemoryTestDimension->value().valueUint32();
    s.waitTimeout = params.WaitTimeout->value().valueUint32();
    s.busySurfaceWaitTimeout = params.BusySurfaceWaitTimeout->value().valueUint32();
    s.smallestMemoryTestDimension = params.SmallestMemoryTestDimension->value().valueUint32();
    s.stopOnError = params.StopOnError->value().valueBool();
    // Any source other than NOTSET counts as given.
    s.screenModeGiven = params.ScreenMode->valueSource() != ParameterSource::NOTSET();
    return s;
}

// A non-null window is used as the instance. With no window, the program's module handle is used.
// A null result is logged as FATAL but still returned, and the caller then checks for it.
HINSTANCE getWindowInstance(HWND window) {
    HINSTANCE instance = nullptr;
    if (window != nullptr) {
        instance = window;  // a virtual window carries no instance of its own
    } else {
        VNT_LOG(logger(), INFO) << "window handle is NULL, getting the topmost window instance";
        instance = GetModuleHandleW(nullptr);
    }
    if (instance == nullptr)
        VNT_LOG(logger(), FATAL) << "GetWindowLong call fails, last error code = " << GetLastError();
    return instance;
}

// The display layer of a run: the simulated display of the start-up setting "videomemory.config",
// else the adapters themselves. Installed for the run, removed after it.
class DisplayBackend {
public:
    // False when the configuration cannot be used (reported).
    bool open() {
        // Without the setting nothing is installed, and the destructor then leaves the backend
        // alone.
        const std::string config = DiagModule::setting("videomemory.config");
        if (config.empty()) return true;  // no backend yet for real adapters: DirectDraw is missing
        const std::string path = vnt::nativePath(config);
        try {
            simulated_ = std::make_unique<SimulatedDisplay>(DisplayConfig::load(path));
        } catch (const DisplayConfigError& e) {
            VNT_LOG(logger(), ERROR) << e.what();
            Event& bad = DiagModule::createEvent("ErrorDisplayConfiguration");
            bad.setVariable("file", e.file().c_str());
            bad.setVariable("line", e.line());
            bad.setVariable("fault", e.fault().c_str());
            DiagModule::error(bad, __FILE__, __LINE__);
            return false;
        }
        // simulated_ owns the display while the backend holds a raw pointer to it. The destructor
        // body uninstalls the pointer before the unique_ptr member is destroyed.
        installBackend(simulated_.get());
        return true;
    }
    ~DisplayBackend() {
        if (simulated_) installBackend(nullptr);
    }

private:
    std::unique_ptr<SimulatedDisplay> simulated_;
};

// Returns a static result that each run overwrites. The backend object lives for the whole
// function, so the simulated display stays installed while every display is tested.
const TestResult& videoMemoryTest(DiagDevice& device) {
    static TestResult result = TestResult::NOMEDIA();
    VNT_TRACE(logger(), "VideoMemoryTest");
    DisplayBackend backend;
    if (!backend.open()) {
        result = TestResult::INTERNALERROR();
        return result;
    }
    tarnby::GenericWindows window;
    HWND console = GetConsoleWindow();
    HINSTANCE instance = getWindowInstance(console);
    // The short-circuit skips window creation when there is no instance.
    const bool initialized =
        instance != nullptr && window.initialize(instance, reinterpret_cast<tarnby::WindowHandle>(console),
                                                 "VNTR2D3DVideo_MemoryTest", 0x90000000u);
    if (!initialized) {
        result = TestResult::INTERNALERROR();
        return result;
    }
    // initialize can succeed and still leave no handle. That case is checked on its own.
    if (window.handle == 0) {
        VNT_LOG(logger(), ERROR) << "Windows instantiation fails, GetLastError = " << GetLastError();
        result = TestResult::INTERNALERROR();
        return result;
    }
    const VideoMemorySettings settings = readSettings();
    vnt::Array<vnt::String> locators;
    getVideoCardDisplayAdapterOSLocator(device, locators);
    // Gives each locator an equal slice of progress, as forward does for the pipeline tests.
    const auto ranges = locatorRanges(locators.size());
    bool first = true;
    for (size_t i = 0; i < locators.size(); ++i) {
        const TestResult* one;
        {
            // Each display gets its own test object with fullscreen exclusive cooperative flags
            // and its own progress slice.
            VideoMemoryTestDX3 test(DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE, settings);
            test.setProgressRange(ranges[i].first, ranges[i].second);
            one = &test.run(locators[i].utf8(), window);
        }
        if (*one != TestResult::PASS())
            VNT_LOG(logger(), ERROR) << "Video memory test on device " << locators[i] << " returns "
                                     << one->toString().vntString();
        // The most severe result of all displays: a failed display is not hidden by a later pass.
        result = first ? *one : mostSevere(result, *one);
        first = false;
    }
    return result;
}

}  // namespace

namespace vntmodule {

// Appends the device's "AttachedDisplays" entries to locators. If the array is still empty,
// "default" is added so there is always one display to test.
void getVideoCardDisplayAdapterOSLocator(const DiagDevice& device, vnt::Array<vnt::String>& locators) {
    if (const DeviceProperty* attached = device.property("AttachedDisplays")) {
        vnt::Array<vnt::String> list = KuvoSorvexInterface::makeStringArrayFromValue(attached->value());
        for (size_t i = 0; i < list.size(); ++i) locators.append(list[i]);
    }
    if (locators.size() == 0) {
        VNT_LOG(logger(), INFO) << "Os locator list remains empty, use default device";
        locators.append("default");
    }
}

}  // namespace vntmodule

// By now the static Registration has run. moduleMain calls moduleInitialize through the program's
// initialize hook.
int main(int argc, char** argv) {
    vntmodule::ModuleProgram program;
    program.initialize = moduleInitialize;
    return vntmodule::moduleMain(argc, argv, program);
}
