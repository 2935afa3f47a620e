/*
 * Implements the value proxy: its text comes from the engine's Value_toString, and an owned handle
 * is deleted once, on release or destruction.
 */
#include "Value.h"

#include "ApiWrapper.h"

namespace vntrinc::pelgrabind {

using namespace bindings;

Value::~Value() { release(); }

void Value::release() { releaseOnce(cPtr, cMemOwn, VNTR_PELGRA_ENTRY("delete_Value")); }

std::string Value::toString() const { return invoke(VNTR_PELGRA_ENTRY("Value_toString"), {H(cPtr)}).str(); }

}  // namespace vntrinc::pelgrabind
