#pragma once
// A test set: test matches with parameters, from which the engine's script makes runs when the set
// is added to it (Script::addTestSet). Made from five texts: description, parallel ("true"),
// passes, minimum and maximum time per test in seconds (counts; "" for none).

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"

namespace vntrinc::omrelbind {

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
    void addTestMatch(const std::shared_ptr<TestMatch>& match);
    void addTestMatchParameter(const std::shared_ptr<TestMatchParameter>& p);
    std::shared_ptr<TestMatch> firstTestMatch();
    std::shared_ptr<TestMatch> nextTestMatch();
    std::shared_ptr<TestMatchParameter> firstTestMatchParameter();
    std::shared_ptr<TestMatchParameter> nextTestMatchParameter();
    // Its runs while it is in the script; none otherwise.
    std::shared_ptr<TestRun> firstTestRun();
    std::shared_ptr<TestRun> nextTestRun();
    std::string toString() const;

    static uint64_t getCPtr(const TestSet* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<TestSet>& p) { return getCPtr(p.get()); }
};

}  // namespace vntrinc::omrelbind
