/*
 * Runs the two fixed-pipeline tests by loading the 3D test library from the program's own folder
 * and calling one export per display locator of the device. The export receives the locator, the
 * device and the module's shared parameter block. Before each call, forward narrows the block's
 * percentDoneStart and percentDoneEnd to that display's share of progress. Each test keeps its own
 * static result, and forward fills it with the most severe result across all displays.
 */
#include "PipelineForwarding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "KuvoSorvexInterface.h"
#include "base/TrustedLibrary.h"
#include "VideoMemoryMath.h"
#include "VideoMemoryTestDX3.h"
#include "vnt/Logger.h"

namespace vntmodule {

using kuvo5::DiagModule;
using kuvo5::TestResult;

namespace {

vnt::Logger& logger() { return DiagModule::getStaticLogger("vntr2d3dvideo"); }

// Writes into the caller's result and returns it by reference, so the caller's static object
// carries the value out.
const TestResult& forward(kuvo5::DiagDevice& device, const char* exportName, const char* failureText,
                          TestResult& result) {
    vnt::Array<vnt::String> locators;
    getVideoCardDisplayAdapterOSLocator(device, locators);
    // Only the library beside the program, never the working folder or the search path, and as
    // root only one that root alone can change.
    const std::string path = fixedPipelineLibraryPath();
    // why holds the reason that gets logged. It starts as the reason for an empty path.
    std::string why = "the program's own folder is unknown";
    void* library = path.empty() ? nullptr : vntr::base::openTrustedLibrary(path, RTLD_NOW | RTLD_LOCAL, why);
    if (library == nullptr) {
        VNT_LOG(logger(), ERROR) << "Cannot load " << (path.empty() ? std::string(kFixedPipelineLibrary) : path)
                                 << ": " << why;
        result = TestResult::INTERNALERROR();
        return result;
    }
    auto function = reinterpret_cast<FixedPipelineTestFunction>(dlsym(library, exportName));
    if (function == nullptr) {
        VNT_LOG(logger(), ERROR) << "Cannot load " << exportName << " from " << path;
        dlclose(library);
        result = TestResult::INTERNALERROR();
        return result;
    }
    kuvo5::FixedPipelineTestParameters& block = pipelineParameters();
    block.percentDoneStart = 0;
    bool first = true;
    // locators always holds at least one entry ("default"), so the division below never divides by
    // zero. Example: with 3 locators the ranges are 0–33, 33–66 and 66–99.
    for (unsigned i = 0; i < locators.size(); ++i) {
        block.percentDoneEnd = block.percentDoneStart + 100 / locators.size();
        const TestResult* one = function(&locators[i], &device, &block);
        // A null result from the export counts as INTERNALERROR.
        const TestResult& value = one != nullptr ? *one : TestResult::INTERNALERROR();
        if (value != TestResult::PASS())
            VNT_LOG(logger(), ERROR) << failureText << locators[i] << " returns " << value.toString().vntString();
        // The most severe result of all displays, not just the last one's.
        result = first ? value : mostSevere(result, value);
        first = false;
        block.percentDoneStart = block.percentDoneEnd;
    }
    // The library stays loaded until every display has been tested.
    dlclose(library);
    return result;
}

}  // namespace

// Adds to whatever locators already holds. "default" is added only if the array is still empty
// afterwards.
void getVideoCardDisplayAdapterOSLocator(const kuvo5::DiagDevice& device, vnt::Array<vnt::String>& locators) {
    if (const kuvo5::DeviceProperty* attached = device.property("AttachedDisplays")) {
        vnt::Array<vnt::String> list = kuvo5::KuvoSorvexInterface::makeStringArrayFromValue(attached->value());
        for (unsigned i = 0; i < list.size(); ++i) locators.append(list[i]);
    }
    if (locators.size() == 0) {
        VNT_LOG(logger(), INFO) << "Os locator list remains empty, use default device";
        locators.append("default");
    }
}

kuvo5::FixedPipelineTestParameters& pipelineParameters() {
    // Value-initialised, so all handles start null until the module's initialisation sets them.
    static kuvo5::FixedPipelineTestParameters block{};
    return block;
}

std::string fixedPipelineLibraryPath() {
    char buffer[PATH_MAX];
    // readlink does not write a terminator. One byte is kept free, and the length n is used to
    // build the string.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    std::string exe(buffer, static_cast<size_t>(n));
    const auto slash = exe.rfind('/');
    if (slash == std::string::npos) return "";
    // Keeps the folder including its trailing slash. Example: "/opt/v/bin/prog" gives
    // "/opt/v/bin/" followed by the library name.
    return exe.substr(0, slash + 1) + kFixedPipelineLibrary;
}

const TestResult& fixedTLPipelineTest(kuvo5::DiagDevice& device) {
    // NOMEDIA until the first run. Each call overwrites this value.
    static TestResult result = TestResult::NOMEDIA();
    VNT_TRACE(logger(), "fixedTLPipelineTest");
    return forward(device, kFixedTLPipelineTestExport, "Pipeline test on device ", result);
}

const TestResult& fixedTLPipelineWireframeTest(kuvo5::DiagDevice& device) {
    static TestResult result = TestResult::NOMEDIA();
    VNT_TRACE(logger(), "fixedTLPipelineWireframeTest");
    return forward(device, kFixedTLPipelineWireframeTestExport, "Wireframe test on device ", result);
}

}  // namespace vntmodule
