/*
 * Binds the engine's test modules. Three integer class constants are fetched together by
 * moduleConstants on first use and then served from a static cache; the constructor triggers that
 * fetch. Instance methods forward cPtr to named engine entries: descriptive text, owned copies of
 * the version and supported capabilities, and first/next pairs over the module's devices and
 * tests. The next calls take no position argument, so each walk depends on the engine remembering
 * where the previous call stopped: call first before next.
 */
#include "Module.h"

#include <mutex>

#include "Device.h"
#include "DeviceCapability.h"
#include "ProxyResults.h"
#include "Test.h"
#include "Version.h"

namespace vntrinc::omrelbind {

using namespace bindings;

namespace {
// The class constants, asked of the engine once (again after a failed attempt).
struct ModuleConstants {
    // All three stay 0 until a fetch completes.
    int32_t all = 0, diag = 0, sysinfo = 0;
};
const ModuleConstants& moduleConstants() {
    static std::once_flag once;
    static ModuleConstants c;
    // The three fetches share one call_once. A throw from any of them leaves the flag unset, so
    // the next call retries all three, including any already read.
    std::call_once(once, [] {
        c.all = static_cast<int32_t>(invoke(VNTR_OMREL_ENTRY("get_Module_ALL")).integer());
        c.diag = static_cast<int32_t>(invoke(VNTR_OMREL_ENTRY("get_Module_DIAG")).integer());
        c.sysinfo = static_cast<int32_t>(invoke(VNTR_OMREL_ENTRY("get_Module_SYSINFO")).integer());
    });
    return c;
}
}  // namespace

// Each accessor returns the cached field; only the first use of the class reaches the engine.
int32_t Module::ALL() { return moduleConstants().all; }
int32_t Module::DIAG() { return moduleConstants().diag; }
int32_t Module::SYSINFO() { return moduleConstants().sysinfo; }

Module::Module(uint64_t handle, bool owns) {
    moduleConstants();  // the first use of the class fetches them
    setBase(invoke(VNTR_OMREL_ENTRY("ModuleToApiWrapper"), {H(handle)}).handle(), owns);
    cPtr = handle;
}

Module::~Module() { Module::release(); }

// Frees the Module handle first, then the base part set up through setBase.
void Module::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_Module"));
    ApiWrapper::release();
}

std::string Module::guid() const { return invoke(VNTR_OMREL_ENTRY("Module_guid"), {H(cPtr)}).str(); }
std::string Module::localizedName() const { return invoke(VNTR_OMREL_ENTRY("Module_localizedName"), {H(cPtr)}).str(); }
std::string Module::localizedDescription() const {
    return invoke(VNTR_OMREL_ENTRY("Module_localizedDescription"), {H(cPtr)}).str();
}

std::shared_ptr<Version> Module::version() const {
    // Wrapped by ownedResult, so the caller's proxy deletes the engine copy independently of this
    // module.
    return ownedResult<Version>(invoke(VNTR_OMREL_ENTRY("Module_version"), {H(cPtr)}).handle());
}
std::shared_ptr<DeviceCapability> Module::supportedCapabilities() const {
    return ownedResult<DeviceCapability>(invoke(VNTR_OMREL_ENTRY("Module_supportedCapabilities"), {H(cPtr)}).handle());
}

int32_t Module::type() const { return static_cast<int32_t>(invoke(VNTR_OMREL_ENTRY("Module_type"), {H(cPtr)}).integer()); }
std::string Module::buildDate() const { return invoke(VNTR_OMREL_ENTRY("Module_buildDate"), {H(cPtr)}).str(); }
std::string Module::company() const { return invoke(VNTR_OMREL_ENTRY("Module_company"), {H(cPtr)}).str(); }
std::string Module::copyright() const { return invoke(VNTR_OMREL_ENTRY("Module_copyright"), {H(cPtr)}).str(); }

// The walk position lives in the engine, not in this proxy. Call firstDevice, then nextDevice
// repeatedly; nextTest likewise continues firstTest.
std::shared_ptr<Device> Module::firstDevice() const {
    return pointerResult<Device>(invoke(VNTR_OMREL_ENTRY("Module_firstDevice"), {H(cPtr)}).handle());
}
std::shared_ptr<Device> Module::nextDevice() const {
    return pointerResult<Device>(invoke(VNTR_OMREL_ENTRY("Module_nextDevice"), {H(cPtr)}).handle());
}
std::shared_ptr<Test> Module::firstTest() const {
    return pointerResult<Test>(invoke(VNTR_OMREL_ENTRY("Module_firstTest"), {H(cPtr)}).handle());
}
std::shared_ptr<Test> Module::nextTest() const {
    return pointerResult<Test>(invoke(VNTR_OMREL_ENTRY("Module_nextTest"), {H(cPtr)}).handle());
}

// number and flag go to the engine unchanged as an integer and a boolean.
std::string Module::toString(int64_t number, bool flag) const {
    return invoke(VNTR_OMREL_ENTRY("Module_toString"), {H(cPtr), I(number), B(flag)}).str();
}

}  // namespace vntrinc::omrelbind
