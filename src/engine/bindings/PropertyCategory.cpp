/*
 * Proxies engine property-category sets. The constructor records the handle together with its
 * ApiWrapper view, and the queries forward this handle and another's to the engine. A union comes
 * back as a new owned value, and each named constant is a fresh non-owning proxy generated from
 * the macro list.
 */
#include "PropertyCategory.h"

#include "ProxyResults.h"

namespace vntrinc::omrelbind {

using namespace bindings;

PropertyCategory::PropertyCategory(uint64_t handle, bool owns) {
    setBase(invoke(VNTR_OMREL_ENTRY("PropertyCategoryToApiWrapper"), {H(handle)}).handle(), owns);
    cPtr = handle;
}

PropertyCategory::~PropertyCategory() { PropertyCategory::release(); }

// releaseOnce is given the ownership flag, so only owning proxies such as operatorOr results ask
// for the engine value's deletion.
void PropertyCategory::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_PropertyCategory"));
    ApiWrapper::release();
}

std::string PropertyCategory::toString() const {
    return invoke(VNTR_OMREL_ENTRY("PropertyCategory_toString"), {H(cPtr)}).str();
}

bool PropertyCategory::operatorEquals(const std::shared_ptr<PropertyCategory>& other) const {
    return invoke(VNTR_OMREL_ENTRY("PropertyCategory_operatorEquals"), {H(cPtr), H(getCPtr(other))}).boolean();
}

bool PropertyCategory::operatorNotEquals(const std::shared_ptr<PropertyCategory>& other) const {
    return invoke(VNTR_OMREL_ENTRY("PropertyCategory_operatorNotEquals"), {H(cPtr), H(getCPtr(other))}).boolean();
}

// The union is a new engine value, so its proxy owns it. A null other is sent as handle 0.
std::shared_ptr<PropertyCategory> PropertyCategory::operatorOr(const std::shared_ptr<PropertyCategory>& other) const {
    return ownedResult<PropertyCategory>(
        invoke(VNTR_OMREL_ENTRY("PropertyCategory_operatorOr"), {H(cPtr), H(getCPtr(other))}).handle());
}

bool PropertyCategory::isCapable(const std::shared_ptr<PropertyCategory>& other) const {
    return invoke(VNTR_OMREL_ENTRY("PropertyCategory_isCapable"), {H(cPtr), H(getCPtr(other))}).boolean();
}

// One factory is generated per entry of the list. referenceResult never returns null, even for
// handle 0, and the proxy does not own the engine-held constant.
#define VNTR_PROPERTY_CATEGORY(name)                                                                         \
    std::shared_ptr<PropertyCategory> PropertyCategory::name() {                                             \
        return referenceResult<PropertyCategory>(invoke(VNTR_OMREL_ENTRY("PropertyCategory_" #name)).handle()); \
    }
#include "vntr/property_categories.def"

}  // namespace vntrinc::omrelbind
