/*
 * Thin proxy over an engine value: text conversion and comparisons forward cPtr and the other
 * value's handle, or 0 for an empty pointer, to engine entries, and release hands the handle to
 * releaseOnce.
 */
#include "Value.h"

namespace vntrinc::omrelbind {

using namespace bindings;

Value::~Value() { release(); }

void Value::release() { releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_Value")); }

std::string Value::toString() const { return invoke(VNTR_OMREL_ENTRY("Value_toString"), {H(cPtr)}).str(); }

bool Value::operatorEquals(const std::shared_ptr<Value>& other) const {
    return invoke(VNTR_OMREL_ENTRY("Value_operatorEquals"), {H(cPtr), H(getCPtr(other))}).boolean();
}

bool Value::operatorNotEquals(const std::shared_ptr<Value>& other) const {
    return invoke(VNTR_OMREL_ENTRY("Value_operatorNotEquals"), {H(cPtr), H(getCPtr(other))}).boolean();
}

}  // namespace vntrinc::omrelbind
