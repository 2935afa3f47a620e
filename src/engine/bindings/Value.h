#pragma once
// A typed engine value, such as a property's value; the program uses it through its text.

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"

namespace vntrinc::omrelbind {

class Value : public PlainProxy {
public:
    Value(uint64_t cPtr, bool cMemoryOwn) : PlainProxy(cPtr, cMemoryOwn) {}
    ~Value() override;
    // Releases the engine value when owned; afterwards the handle is 0. Safe to call again.
    void release();

    std::string toString() const;
    bool operatorEquals(const std::shared_ptr<Value>& other) const;
    bool operatorNotEquals(const std::shared_ptr<Value>& other) const;

    static uint64_t getCPtr(const Value* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<Value>& p) { return getCPtr(p.get()); }
};

}  // namespace vntrinc::omrelbind
