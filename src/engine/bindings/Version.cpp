/*
 * Forwards each member of the version proxy to the engine entry of the same name with the proxy's
 * handle, and releases an owned handle on destruction.
 */
#include "Version.h"

namespace vntrinc::omrelbind {

using namespace bindings;

Version::~Version() { release(); }

void Version::release() { releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_Version")); }

std::string Version::toString() const { return invoke(VNTR_OMREL_ENTRY("Version_toString"), {H(cPtr)}).str(); }

bool Version::operatorEquals(const std::shared_ptr<Version>& other) const {
    // getCPtr turns a null other into handle 0, so comparing with none still reaches the engine.
    return invoke(VNTR_OMREL_ENTRY("Version_operatorEquals"), {H(cPtr), H(getCPtr(other))}).boolean();
}

}  // namespace vntrinc::omrelbind
