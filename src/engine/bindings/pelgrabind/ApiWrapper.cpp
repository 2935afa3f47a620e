/*
 * Implements the base proxy's release and the two helpers every derived proxy uses: releasing
 * through a class-specific delete entry, and asking the engine for a handle's base view.
 */
#include "ApiWrapper.h"

#include "../ApiWrapper.h"

namespace vntrinc::pelgrabind {

ApiWrapper::~ApiWrapper() { ApiWrapper::release(); }

void ApiWrapper::release() { releaseOnce(apiWrapperCPtr, cMemOwn, VNTR_PELGRA_ENTRY("delete_ApiWrapper")); }

// Delegates to the other binding's releaseOnce, so both bindings share one release rule.
void releaseOnce(uint64_t& handle, bool& owns, bindings::Entry& releaseEntry) {
    omrelbind::releaseOnce(handle, owns, releaseEntry);
}

uint64_t baseView(bindings::Entry& conversion, uint64_t handle) {
    return bindings::invoke(conversion, {bindings::H(handle)}).handle();
}

}  // namespace vntrinc::pelgrabind
