#pragma once
// A set of property categories (engine value). The named constants are engine-held objects: each
// factory call gives a new proxy that does not own it.

#include <memory>
#include <string>

#include "ApiWrapper.h"

namespace vntrinc::omrelbind {

class PropertyCategory : public ApiWrapper {
public:
    PropertyCategory(uint64_t cPtr, bool cMemoryOwn);
    ~PropertyCategory() override;
    void release() override;

    std::string toString() const;
    bool operatorEquals(const std::shared_ptr<PropertyCategory>& other) const;
    bool operatorNotEquals(const std::shared_ptr<PropertyCategory>& other) const;
    std::shared_ptr<PropertyCategory> operatorOr(const std::shared_ptr<PropertyCategory>& other) const;  // owned
    bool isCapable(const std::shared_ptr<PropertyCategory>& other) const;

    static uint64_t getCPtr(const PropertyCategory* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<PropertyCategory>& p) { return getCPtr(p.get()); }

    // The 20 named constants (PropertyCategory::ALL(), ::SysInfo(), ...).
#define VNTR_PROPERTY_CATEGORY(name) static std::shared_ptr<PropertyCategory> name();
#include "vntr/property_categories.def"

private:
    uint64_t cPtr = 0;
};

}  // namespace vntrinc::omrelbind
