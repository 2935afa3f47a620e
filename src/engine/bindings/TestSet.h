#pragma once
// A test set: test matches with parameters, from which the engine's script makes runs when the set
// is added to it (Script::addTestSet). Made from five texts: description, parallel ("true"),
// passes, minimum and maximum time per test in seconds (counts; "" for none).

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"
#include "OpaqueHandles.h"

namespace vntrinc::omrelbind {

class DeviceMatch;
class TestMatch;
class TestMatchParameter;
class TestRun;

class TestSet : public PlainProxy {
public:
    TestSet(uint64_t cPtr, bool cMemoryOwn) : PlainProxy(cPtr, cMemoryOwn) {}
    TestSet() : PlainProxy(0, false) {}
    // A new engine test set, owned. Raises EngineFailedException for a number that is no count.
    TestSet(const std::string& description, const std::string& parallel, const std::string& passes,
            const std::string& minTimePerTest, const std::string& maxTimePerTest);
    ~TestSet() override;
    void release();

    std::string description() const;
    bool isParallel() const;
    int64_t passes() const;
    int64_t minTimePerTest() const;
    int64_t maxTimePerTest() const;
    // With device matches, its runs are only on the devices that match one of them.
    void addDeviceMatch(const std::shared_ptr<DeviceMatch>& match);
    std::shared_ptr<DeviceMatch> firstDeviceMatch();
    std::shared_ptr<DeviceMatch> nextDeviceMatch();
    void addTestMatch(const std::shared_ptr<TestMatch>& match);
    void addTestMatchParameter(const std::shared_ptr<TestMatchParameter>& p);
    std::shared_ptr<TestMatch> firstTestMatch();
    std::shared_ptr<TestMatch> nextTestMatch();
    std::shared_ptr<TestMatchParameter> firstTestMatchParameter();
    std::shared_ptr<TestMatchParameter> nextTestMatchParameter();
    // Its runs while it is in the script; none otherwise.
    std::shared_ptr<TestRun> firstTestRun();
    std::shared_ptr<TestRun> nextTestRun();
    // What it stands for on the machine now (passes aside), for the tests of these keys or guids
    // (none, or an empty array: every test); an array kept by the engine.
    std::shared_ptr<Handle_vnt__ArrayTomrel5__TestDeviceAndParameters_t> getTestDevicePairs(
        const std::shared_ptr<Handle_vnt__ArrayTvnt__String_t>& names);
    std::string toString() const;

    // A new set, owned: each test of the tests on each of the devices that has it, with the test's
    // parameters.
    static std::shared_ptr<TestSet> createTestSet(
        const std::shared_ptr<Handle_vnt__OrderedHashTableTvnt__String_omrel5__Device_const_p_t>& devices,
        const std::shared_ptr<Handle_vnt__OrderedHashTableTvnt__String_omrel5__TestAndParameters_t>& tests);
    // One new set per device of the pairs (in the order the devices first come), each with that
    // device's pairs, added to the sets array.
    static void createTestSetsFromPairs(const std::shared_ptr<Handle_vnt__ArrayTomrel5__TestDeviceAndParameters_t>& pairs,
                                        const std::shared_ptr<Handle_vnt__ArrayTomrel5__TestSet_t>& sets);

    static uint64_t getCPtr(const TestSet* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<TestSet>& p) { return getCPtr(p.get()); }
};

}  // namespace vntrinc::omrelbind
