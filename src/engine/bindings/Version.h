#pragma once
// A test module's version (engine value).

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"

namespace vntrinc::omrelbind {

class Version : public PlainProxy {
public:
    Version(uint64_t cPtr, bool cMemoryOwn) : PlainProxy(cPtr, cMemoryOwn) {}
    ~Version() override;
    // Releases the engine value when owned; afterwards the handle is 0. Safe to call again.
    void release();

    std::string toString() const;
    bool operatorEquals(const std::shared_ptr<Version>& other) const;

    static uint64_t getCPtr(const Version* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<Version>& p) { return getCPtr(p.get()); }
};

}  // namespace vntrinc::omrelbind
