/*
 * Implements the binding's module-level functions, each one call to a named engine entry. Device
 * walks return non-owning proxies through deviceOrNone, so the end of a walk shows as none.
 * Strings and the flag are passed as values, holders and capability filters as handles. Engine
 * messages reach the program through an observer receiver registered for this engine.
 */
#include "Pelgrabind.h"

#include <cstring>

#include "ObserverDispatch.h"

namespace vntrinc::pelgrabind {

using namespace bindings;

namespace {
// Reads a holder's handle through VntStringReference::getCPtr on the raw pointer.
uint64_t holder(const std::shared_ptr<VntStringReference>& h) { return VntStringReference::getCPtr(h.get()); }
}  // namespace

std::shared_ptr<Device> firstDevice(const std::string& selection) {
    return deviceOrNone(invoke(VNTR_PELGRA_ENTRY("firstDevice"), {S(selection)}).handle());
}

std::shared_ptr<Device> nextDevice() { return deviceOrNone(invoke(VNTR_PELGRA_ENTRY("nextDevice")).handle()); }

bool profiling(const std::shared_ptr<VntStringReference>& current, const std::shared_ptr<VntStringReference>& error,
               const std::shared_ptr<VntStringReference>& baseline, const std::string& profileFilter,
               const std::string& profileFolder, bool flag) {
    // The holders are passed by handle so the engine can fill the current or error holder in place
    // with the profile path or the reason.
    return invoke(VNTR_PELGRA_ENTRY("profiling"), {H(holder(current)), H(holder(error)), H(holder(baseline)),
                                                   S(profileFilter), S(profileFolder), B(flag)})
        .boolean();
}

std::shared_ptr<Device> firstNewDevice(const std::shared_ptr<DeviceCapability>& type) {
    // A null type goes as handle 0; the tests show that before any profiling this walk gives none.
    return deviceOrNone(invoke(VNTR_PELGRA_ENTRY("firstNewDevice"), {H(DeviceCapability::getCPtr(type))}).handle());
}

std::shared_ptr<Device> nextNewDevice() { return deviceOrNone(invoke(VNTR_PELGRA_ENTRY("nextNewDevice")).handle()); }

std::shared_ptr<Device> firstMissingDevice(const std::shared_ptr<DeviceCapability>& type) {
    return deviceOrNone(invoke(VNTR_PELGRA_ENTRY("firstMissingDevice"), {H(DeviceCapability::getCPtr(type))}).handle());
}

std::shared_ptr<Device> nextMissingDevice() {
    return deviceOrNone(invoke(VNTR_PELGRA_ENTRY("nextMissingDevice")).handle());
}

void registerEngineMessageHandler(std::function<void(const std::string& message)> handler) {
    // The lambda keeps its own moved copy of the handler, so the caller's function object may go
    // away after registering.
    setObserverReceiver(pelgraEngine(), VNTR_OBSERVER_ENUMERATION,
                        [handler = std::move(handler)](const char* name, const vntr_value* args, uint32_t n) {
                            // Only the event named handleEngineMessageEvent is forwarded, as its
                            // first argument's text; other events, a null name and an empty
                            // handler are ignored.
                            if (handler && name != nullptr && std::strcmp(name, "handleEngineMessageEvent") == 0)
                                handler(textArg(args, n, 0));
                        });
}

void setLocale(const std::shared_ptr<VNTLocale>& locale) {
    invoke(VNTR_PELGRA_ENTRY("setLocale"), {H(VNTLocale::getCPtr(locale))});
}

std::shared_ptr<VNTLocale> locale() {
    // Non-owning: the proxy reads the engine's own locale, and releasing it leaves that locale in
    // place.
    return std::make_shared<VNTLocale>(invoke(VNTR_PELGRA_ENTRY("locale")).handle(), false);
}

}  // namespace vntrinc::pelgrabind
