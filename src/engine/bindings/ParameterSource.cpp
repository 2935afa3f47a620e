/*
 * Wraps engine parameter-source values in proxies. Every constructor hands its engine handle to
 * wrap, and release deletes the engine value only through the ownership flag. Comparisons and
 * assignment forward both handles to the engine, and the named constants come back as fresh
 * non-owning proxies.
 */
#include "ParameterSource.h"

namespace vntrinc::omrelbind {

using namespace bindings;

ParameterSource::ParameterSource(uint64_t handle, bool owns) { wrap(handle, owns); }
ParameterSource::ParameterSource() { wrap(invoke(VNTR_OMREL_ENTRY("new_ParameterSource_0")).handle(), true); }
ParameterSource::ParameterSource(const std::string& name) {
    wrap(invoke(VNTR_OMREL_ENTRY("new_ParameterSource_1"), {S(name)}).handle(), true);
}
// The copy asks the engine for a new value built from the other's handle. The two proxies
// therefore own separate engine objects, and releasing one leaves the other intact.
ParameterSource::ParameterSource(const ParameterSource& other) : ApiWrapper() {
    wrap(invoke(VNTR_OMREL_ENTRY("new_ParameterSource_2"), {H(other.cPtr)}).handle(), true);
}
ParameterSource::ParameterSource(const std::shared_ptr<Handle_vnt__ParameterSourceImp>& imp) {
    wrap(invoke(VNTR_OMREL_ENTRY("new_ParameterSource_3"), {H(Handle_vnt__ParameterSourceImp::getCPtr(imp))}).handle(),
         true);
}

// The base needs the engine's ApiWrapper handle, which the engine derives from this handle. Both
// handles are kept, and owns governs the release.
void ParameterSource::wrap(uint64_t handle, bool owns) {
    setBase(invoke(VNTR_OMREL_ENTRY("ParameterSourceToApiWrapper"), {H(handle)}).handle(), owns);
    cPtr = handle;
}

ParameterSource::~ParameterSource() { ParameterSource::release(); }

void ParameterSource::release() {
    // The engine value is deleted first; then the base drops its own handle.
    releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_ParameterSource"));
    ApiWrapper::release();
}

std::string ParameterSource::toString() const {
    return invoke(VNTR_OMREL_ENTRY("ParameterSource_toString"), {H(cPtr)}).str();
}
// A null other is sent as handle 0.
bool ParameterSource::operatorEquals(const std::shared_ptr<ParameterSource>& other) const {
    return invoke(VNTR_OMREL_ENTRY("ParameterSource_operatorEquals"), {H(cPtr), H(getCPtr(other))}).boolean();
}
bool ParameterSource::operatorNotEquals(const std::shared_ptr<ParameterSource>& other) const {
    return invoke(VNTR_OMREL_ENTRY("ParameterSource_operatorNotEquals"), {H(cPtr), H(getCPtr(other))}).boolean();
}
// The returned proxy does not own its handle, so releasing it leaves the receiver's value in
// place.
std::shared_ptr<ParameterSource> ParameterSource::operatorAssign(const std::shared_ptr<ParameterSource>& other) {
    return std::make_shared<ParameterSource>(
        invoke(VNTR_OMREL_ENTRY("ParameterSource_operatorAssign"), {H(cPtr), H(getCPtr(other))}).handle(), false);
}

// Each call makes a new non-owning proxy, so two calls give distinct pointers. Compare them with
// operatorEquals.
std::shared_ptr<ParameterSource> ParameterSource::NOTSET() {
    return std::make_shared<ParameterSource>(invoke(VNTR_OMREL_ENTRY("ParameterSource_NOTSET")).handle(), false);
}
std::shared_ptr<ParameterSource> ParameterSource::SETTINGSFILE() {
    return std::make_shared<ParameterSource>(invoke(VNTR_OMREL_ENTRY("ParameterSource_SETTINGSFILE")).handle(), false);
}
std::shared_ptr<ParameterSource> ParameterSource::CLIENT() {
    return std::make_shared<ParameterSource>(invoke(VNTR_OMREL_ENTRY("ParameterSource_CLIENT")).handle(), false);
}

}  // namespace vntrinc::omrelbind
