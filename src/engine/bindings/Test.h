/*
 * Declares the proxy for an engine-held test: an ApiWrapper whose queries each go to the engine
 * through the test handle kept in cPtr.
 */
#pragma once
// A test of a module (kept by the engine).

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"

namespace vntrinc::omrelbind {

class Device;
class DeviceCapability;
class Module;

class Test : public ApiWrapper {
public:
    Test(uint64_t cPtr, bool cMemoryOwn);
    ~Test() override;
    void release() override;

    std::string guid() const;
    std::string localizedName() const;
    std::string localizedDescription() const;
    std::string keyInModule() const;
    std::shared_ptr<Module> module() const;
    std::shared_ptr<DeviceCapability> deviceCapabilitiesSupported() const;  // owned copy
    bool isInteractive() const;
    bool isDestructive() const;
    bool isRisky() const;
    bool supportsParallelTesting() const;
    std::shared_ptr<Device> firstDevice() const;
    std::shared_ptr<Device> nextDevice() const;
    std::string toString(int64_t number, bool flag) const;

    // A null pointer maps to 0, so passing no test hands the engine a zero handle.
    static uint64_t getCPtr(const Test* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<Test>& p) { return getCPtr(p.get()); }

private:
    // This is the test's own handle, separate from the base wrapper that setBase holds. It is 0
    // until the constructor sets it.
    uint64_t cPtr = 0;
};

}  // namespace vntrinc::omrelbind
