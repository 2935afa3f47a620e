#pragma once
// A module that serves a device (kept by the engine).

#include <memory>
#include <string>

#include "ApiWrapper.h"

namespace vntrinc::pelgrabind {

class Module : public ApiWrapper {
public:
    Module(uint64_t cPtr, bool cMemoryOwn);
    ~Module() override;
    void release() override;

    std::string guid() const;
    std::string localizedName() const;
    std::string localizedDescription() const;

    static uint64_t getCPtr(const Module* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<Module>& p) { return getCPtr(p.get()); }

private:
    uint64_t cPtr = 0;
};

}  // namespace vntrinc::pelgrabind
