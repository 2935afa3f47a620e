/*
 * Frees the engine object behind a proxy at most once. releaseOnce calls the given delete entry
 * only for a nonzero, owned handle, logs a failure instead of raising it, and leaves the handle
 * zero in every case.
 */
#include "ApiWrapper.h"

#include <string>

#include "BindingExceptions.h"
#include "EngineCall.h"
#include "runtime/VntrCategory.h"

namespace vntrinc::omrelbind {

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.engine.omrel.omrelbind.ApiWrapper")

}  // namespace

void releaseOnce(uint64_t& handle, bool& owns, bindings::Entry& releaseEntry) {
    if (handle != 0 && owns) {
        // Ownership is dropped before the call, so a later release skips the entry even if this
        // one throws.
        owns = false;
        try {
            bindings::invoke(releaseEntry, {bindings::H(handle)});
        } catch (const std::exception& e) {
            LOG().error(std::string("Releasing an engine object through ") + releaseEntry.name() + " failed.", e);
        }
    }
    handle = 0;
}

ApiWrapper::~ApiWrapper() { ApiWrapper::release(); }

void ApiWrapper::release() { releaseOnce(apiWrapperCPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_ApiWrapper")); }

}  // namespace vntrinc::omrelbind
