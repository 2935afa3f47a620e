#pragma once
// Which tests a test set stands for: a test key (or guid), optionally its module and the
// capabilities its device must have ("HardDrive|IDE"), the times of its runs, and parameters.
// Every field is a text; isRequired reads "true" as true.

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"
#include "OpaqueHandles.h"

namespace vntrinc::omrelbind {

class TestMatchParameter;

class TestMatch : public PlainProxy {
public:
    TestMatch(uint64_t cPtr, bool cMemoryOwn) : PlainProxy(cPtr, cMemoryOwn) {}
    // A new, empty engine test match, owned.
    TestMatch();
    ~TestMatch() override;
    void release();

    std::string key() const;
    void setKey(const std::string& v);
    std::string module() const;
    void setModule(const std::string& v);
    std::string capabilities() const;
    void setCapabilities(const std::string& v);
    std::string isDestructive() const;
    void setIsDestructive(const std::string& v);
    std::string isInteractive() const;
    void setIsInteractive(const std::string& v);
    std::string isRisky() const;
    void setIsRisky(const std::string& v);
    std::string minTimePerTest() const;
    void setMinTimePerTest(const std::string& v);
    std::string maxTimePerTest() const;
    void setMaxTimePerTest(const std::string& v);
    // A required match that matches no test makes adding its set fail.
    bool isRequired() const;
    void setIsRequired(const std::string& v);

    void addTestMatchParameter(const std::shared_ptr<TestMatchParameter>& p);
    std::shared_ptr<TestMatchParameter> firstTestMatchParameter();
    std::shared_ptr<TestMatchParameter> nextTestMatchParameter();
    // The machine's tests it stands for, by guid, each with the match's parameters; kept by the
    // engine. A required match that stands for none fails.
    std::shared_ptr<Handle_vnt__OrderedHashTableTvnt__String_omrel5__TestAndParameters_t> getTests() const;
    std::string toString() const;

    static uint64_t getCPtr(const TestMatch* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<TestMatch>& p) { return getCPtr(p.get()); }

private:
    std::string text(bindings::Entry& entry) const;
    void setText(bindings::Entry& entry, const std::string& v);
};

}  // namespace vntrinc::omrelbind
