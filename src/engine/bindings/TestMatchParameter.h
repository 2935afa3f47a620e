#pragma once
// A parameter of a test match, test set or script: a key and a value, handed to the runs made
// from them.

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"

namespace vntrinc::omrelbind {

class TestMatchParameter : public PlainProxy {
public:
    TestMatchParameter(uint64_t cPtr, bool cMemoryOwn) : PlainProxy(cPtr, cMemoryOwn) {}
    TestMatchParameter() : PlainProxy(0, false) {}
    // A new engine parameter, owned.
    TestMatchParameter(const std::string& key, const std::string& value);
    ~TestMatchParameter() override;
    void release();

    std::string key() const;
    std::string value() const;
    std::string toString() const;

    static uint64_t getCPtr(const TestMatchParameter* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<TestMatchParameter>& p) { return getCPtr(p.get()); }
};

}  // namespace vntrinc::omrelbind
