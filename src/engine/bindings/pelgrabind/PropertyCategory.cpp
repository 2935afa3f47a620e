/*
 * Implements the property-category proxy, which has no queries of its own and serves as a filter
 * passed by handle, with one static factory for each entry of property_categories.def.
 */
#include "PropertyCategory.h"

namespace vntrinc::pelgrabind {

using namespace bindings;

PropertyCategory::PropertyCategory(uint64_t handle, bool owns) {
    setBase(baseView(VNTR_PELGRA_ENTRY("PropertyCategoryToApiWrapper"), handle), owns);
    cPtr = handle;
}

PropertyCategory::~PropertyCategory() { PropertyCategory::release(); }

void PropertyCategory::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_PELGRA_ENTRY("delete_PropertyCategory"));
    ApiWrapper::release();
}

// Each factory wraps the engine's constant with owns false, so dropping or releasing the proxy
// never deletes it.
#define VNTR_PROPERTY_CATEGORY(name)                                                                            \
    std::shared_ptr<PropertyCategory> PropertyCategory::name() {                                                \
        return std::make_shared<PropertyCategory>(invoke(VNTR_PELGRA_ENTRY("PropertyCategory_" #name)).handle(), false); \
    }
#include "vntr/property_categories.def"

}  // namespace vntrinc::pelgrabind
