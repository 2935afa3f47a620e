#pragma once
// A set of property categories (engine value); the snapshot walks a device's properties of the
// category SysInfo. The named constants are engine-held objects, never owned by their proxies.

#include <memory>

#include "ApiWrapper.h"

namespace vntrinc::pelgrabind {

class PropertyCategory : public ApiWrapper {
public:
    PropertyCategory(uint64_t cPtr, bool cMemoryOwn);
    ~PropertyCategory() override;
    void release() override;

    static uint64_t getCPtr(const PropertyCategory* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<PropertyCategory>& p) { return getCPtr(p.get()); }

    // The 20 named constants (PropertyCategory::SysInfo(), ...).
#define VNTR_PROPERTY_CATEGORY(name) static std::shared_ptr<PropertyCategory> name();
#include "vntr/property_categories.def"

private:
    uint64_t cPtr = 0;
};

}  // namespace vntrinc::pelgrabind
