#pragma once
// Pairings of a test (TestAndParameters) or of a test on a device with its times
// (TestDeviceAndParameters) with a parameter list, an engine array the pairing holds: a list
// handed from one pairing to another is shared, not copied.

#include <cstdint>
#include <memory>

#include "ApiWrapper.h"
#include "OpaqueHandles.h"

namespace vntrinc::omrelbind {

class Device;
class Test;
class TestMatchParameter;

class TestAndParameters : public PlainProxy {
public:
    TestAndParameters(uint64_t cPtr, bool cMemoryOwn) : PlainProxy(cPtr, cMemoryOwn) {}
    // New engine pairings, owned: no test and an empty list; a test (or none) with a list (none:
    // a new, empty one).
    TestAndParameters();
    TestAndParameters(const std::shared_ptr<Test>& test,
                      const std::shared_ptr<Handle_vnt__ArrayTomrel5__TestMatchParameter_t>& parameters);
    ~TestAndParameters() override;
    void release();

    std::shared_ptr<Test> test() const;
    std::shared_ptr<Handle_vnt__ArrayTomrel5__TestMatchParameter_t> parameters() const;
    void addParameter(const std::shared_ptr<TestMatchParameter>& parameter);

    static uint64_t getCPtr(const TestAndParameters* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<TestAndParameters>& p) { return getCPtr(p.get()); }
};

class TestDeviceAndParameters : public PlainProxy {
public:
    TestDeviceAndParameters(uint64_t cPtr, bool cMemoryOwn) : PlainProxy(cPtr, cMemoryOwn) {}
    TestDeviceAndParameters() : PlainProxy(0, false) {}
    // A new engine pairing, owned; times in seconds.
    TestDeviceAndParameters(const std::shared_ptr<Device>& device, const std::shared_ptr<Test>& test,
                            const std::shared_ptr<Handle_vnt__ArrayTomrel5__TestMatchParameter_t>& parameters,
                            int64_t minTime, int64_t maxTime);
    ~TestDeviceAndParameters() override;
    void release();

    std::shared_ptr<Device> device() const;
    std::shared_ptr<Test> test() const;
    std::shared_ptr<Handle_vnt__ArrayTomrel5__TestMatchParameter_t> parameters() const;
    int64_t minTime() const;
    int64_t maxTime() const;

    static uint64_t getCPtr(const TestDeviceAndParameters* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<TestDeviceAndParameters>& p) { return getCPtr(p.get()); }
};

}  // namespace vntrinc::omrelbind
