#pragma once
// The proxy convention of the system-information engine's binding, the twin of the diagnostic
// engine's: a proxy holds the handle of one engine object and, when it owns it, releases it
// exactly once (release() or destruction). Proxies are handed out as shared pointers and compare
// by identity; engine values compare with operatorEquals. A null pointer stands for "no object"
// and reaches the engine as handle 0.

#include <cstdint>
#include <memory>

#include "EngineCall.h"

namespace vntrinc::pelgrabind {

class ApiWrapper {
public:
    virtual ~ApiWrapper();
    ApiWrapper(const ApiWrapper&) = delete;
    ApiWrapper& operator=(const ApiWrapper&) = delete;

    // Releases the engine object when owned; afterwards the handles are 0. Safe to call again.
    virtual void release();

    static uint64_t getCPtr(const ApiWrapper* p) { return p ? p->apiWrapperCPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<ApiWrapper>& p) { return getCPtr(p.get()); }

    ApiWrapper(uint64_t cPtr, bool cMemoryOwn) : cMemOwn(cMemoryOwn), apiWrapperCPtr(cPtr) {}

protected:
    ApiWrapper() = default;
    // For derived proxies: the base view of the own handle (the engine's <Class>ToApiWrapper).
    void setBase(uint64_t baseHandle, bool owns) {
        apiWrapperCPtr = baseHandle;
        cMemOwn = owns;
    }
    bool cMemOwn = false;

private:
    uint64_t apiWrapperCPtr = 0;
};

// Releases through the class's own release entry once (failures are logged, never thrown).
void releaseOnce(uint64_t& handle, bool& owns, bindings::Entry& releaseEntry);

// The base view of a derived proxy's handle.
uint64_t baseView(bindings::Entry& conversion, uint64_t handle);

}  // namespace vntrinc::pelgrabind
