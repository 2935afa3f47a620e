/*
 * Declares the proxy for an engine test module. Forward declarations keep this header light, since
 * Device, DeviceCapability, Test and Version appear only in shared_ptr return types. The static
 * getCPtr overloads turn a possibly null proxy into 0 or its cPtr for passing to engine entries.
 */
#pragma once
// A test module (kept by the engine).

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"

namespace vntrinc::omrelbind {

class Device;
class DeviceCapability;
class Test;
class Version;

class Module : public ApiWrapper {
public:
    // Adopts an engine handle; cMemoryOwn goes to the base wrapper together with the converted
    // base handle.
    Module(uint64_t cPtr, bool cMemoryOwn);
    ~Module() override;
    void release() override;

    std::string guid() const;
    std::string localizedName() const;
    std::string localizedDescription() const;
    std::shared_ptr<Version> version() const;                         // owned copy
    std::shared_ptr<DeviceCapability> supportedCapabilities() const;  // owned copy
    int32_t type() const;
    std::string buildDate() const;
    std::string company() const;
    std::string copyright() const;
    // Each next call continues from the engine-held position left by the previous first or next
    // call.
    std::shared_ptr<Device> firstDevice() const;
    std::shared_ptr<Device> nextDevice() const;
    std::shared_ptr<Test> firstTest() const;
    std::shared_ptr<Test> nextTest() const;
    std::string toString(int64_t number, bool flag) const;

    // Class constants, read from the engine on first use.
    static int32_t ALL();
    static int32_t DIAG();
    static int32_t SYSINFO();

    static uint64_t getCPtr(const Module* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<Module>& p) { return getCPtr(p.get()); }

private:
    // The module's own engine handle; the base wrapper keeps a separate converted handle.
    uint64_t cPtr = 0;
};

}  // namespace vntrinc::omrelbind
