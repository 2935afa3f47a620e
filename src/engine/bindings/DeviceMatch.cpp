/*
 * Proxies two engine objects used to select devices: PropertyMatch, a key and a value, and
 * DeviceMatch, which collects text criteria and property matches and then asks the engine for the
 * devices they fit. Both rest on PlainProxy with a single handle, so release frees only that
 * handle through one delete entry. Every DeviceMatch text getter goes through text and every
 * setter through setText; they differ only in the entry they pass.
 */
#include "DeviceMatch.h"

namespace vntrinc::omrelbind {

using namespace bindings;

// The engine object is created before PlainProxy is built, and the proxy owns it.
PropertyMatch::PropertyMatch(const std::string& key, const std::string& value)
    : PlainProxy(invoke(VNTR_OMREL_ENTRY("new_PropertyMatch_0"), {S(key), S(value)}).handle(), true) {}
PropertyMatch::~PropertyMatch() { release(); }
// Frees the one handle if owned and zeroes it; a second call does nothing.
void PropertyMatch::release() { releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_PropertyMatch")); }
std::string PropertyMatch::key() const { return invoke(VNTR_OMREL_ENTRY("PropertyMatch_key"), {H(cPtr)}).str(); }
std::string PropertyMatch::value() const { return invoke(VNTR_OMREL_ENTRY("PropertyMatch_value"), {H(cPtr)}).str(); }
std::string PropertyMatch::toString() const { return invoke(VNTR_OMREL_ENTRY("PropertyMatch_toString"), {H(cPtr)}).str(); }

DeviceMatch::DeviceMatch() : PlainProxy(invoke(VNTR_OMREL_ENTRY("new_DeviceMatch_0")).handle(), true) {}
DeviceMatch::~DeviceMatch() { release(); }
void DeviceMatch::release() { releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_DeviceMatch")); }

// The entry picks the field; the engine's text is copied into the returned string.
std::string DeviceMatch::text(Entry& entry) const { return invoke(entry, {H(cPtr)}).str(); }
void DeviceMatch::setText(Entry& entry, const std::string& v) { invoke(entry, {H(cPtr), S(v)}); }

std::string DeviceMatch::type() const { return text(VNTR_OMREL_ENTRY("DeviceMatch_type")); }
void DeviceMatch::setType(const std::string& v) { setText(VNTR_OMREL_ENTRY("DeviceMatch_setType"), v); }
std::string DeviceMatch::capabilities() const { return text(VNTR_OMREL_ENTRY("DeviceMatch_capabilities")); }
void DeviceMatch::setCapabilities(const std::string& v) { setText(VNTR_OMREL_ENTRY("DeviceMatch_setCapabilities"), v); }
std::string DeviceMatch::module() const { return text(VNTR_OMREL_ENTRY("DeviceMatch_module")); }
void DeviceMatch::setModule(const std::string& v) { setText(VNTR_OMREL_ENTRY("DeviceMatch_setModule"), v); }
std::string DeviceMatch::hwLocator() const { return text(VNTR_OMREL_ENTRY("DeviceMatch_hwLocator")); }
void DeviceMatch::setHwLocator(const std::string& v) { setText(VNTR_OMREL_ENTRY("DeviceMatch_setHwLocator"), v); }
std::string DeviceMatch::osLocator() const { return text(VNTR_OMREL_ENTRY("DeviceMatch_osLocator")); }
void DeviceMatch::setOsLocator(const std::string& v) { setText(VNTR_OMREL_ENTRY("DeviceMatch_setOsLocator"), v); }
// Read back as a boolean by its own entry, although setRequired writes it as text.
bool DeviceMatch::required() const { return invoke(VNTR_OMREL_ENTRY("DeviceMatch_required"), {H(cPtr)}).boolean(); }
void DeviceMatch::setRequired(const std::string& v) { setText(VNTR_OMREL_ENTRY("DeviceMatch_setRequired"), v); }
// A null match is passed as handle 0.
void DeviceMatch::addPropertyMatch(const std::shared_ptr<PropertyMatch>& match) {
    invoke(VNTR_OMREL_ENTRY("DeviceMatch_addPropertyMatch"), {H(cPtr), H(PropertyMatch::getCPtr(match))});
}
std::shared_ptr<Handle_vnt__OrderedHashTableTvnt__String_omrel5__Device_const_p_t> DeviceMatch::getDevices() const {
    // Wrapped without ownership, so releasing the returned proxy leaves the engine's table in
    // place.
    return std::make_shared<Handle_vnt__OrderedHashTableTvnt__String_omrel5__Device_const_p_t>(
        invoke(VNTR_OMREL_ENTRY("DeviceMatch_getDevices"), {H(cPtr)}).handle(), false);
}
// The text comes from the engine and is copied out like the field getters.
std::string DeviceMatch::toString() const { return invoke(VNTR_OMREL_ENTRY("DeviceMatch_toString"), {H(cPtr)}).str(); }

}  // namespace vntrinc::omrelbind
