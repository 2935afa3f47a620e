#pragma once
// A typed value of a property (plain proxy). The program uses a value only through its text.

#include <cstdint>
#include <memory>
#include <string>

namespace vntrinc::pelgrabind {

class Value {
public:
    Value(uint64_t cPtr, bool cMemoryOwn) : cMemOwn(cMemoryOwn), cPtr(cPtr) {}
    virtual ~Value();
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;

    // The value's text; the elements of an array value are joined with ", ".
    std::string toString() const;
    void release();

    static uint64_t getCPtr(const Value* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<Value>& p) { return getCPtr(p.get()); }

private:
    bool cMemOwn;
    uint64_t cPtr;
};

}  // namespace vntrinc::pelgrabind
