/*
 * Wraps system library text holders by handle. The owning constructors fail with std::bad_alloc
 * when the library returns a zero handle, toString and setString turn any outcome other than Done
 * into IllegalStateException, and release deletes an owned holder at most once.
 */
#include "VntStringReference.h"

#include <new>

#include "Exceptions.h"
#include "syslib/SystemLibrary.h"

namespace vntrinc {

namespace {
// A zero handle means the library made no holder.
std::uint64_t made(std::uint64_t handle) {
    if (handle == 0) throw std::bad_alloc();
    return handle;
}
}  // namespace

VntStringReference::VntStringReference() : cMemOwn(true), cPtr(made(syslib::new_VntStringReference())) {}

VntStringReference::VntStringReference(const std::string& text)
    : cMemOwn(true), cPtr(made(syslib::new_VntStringReference(text))) {}

VntStringReference::VntStringReference(std::uint64_t handle, bool owns) : cMemOwn(owns), cPtr(handle) {}

VntStringReference::~VntStringReference() { release(); }

std::string VntStringReference::toString() const {
    auto r = syslib::VntStringReference_toString(cPtr);
    if (r.outcome != syslib::Outcome::Done) throw IllegalStateException(r.message);
    return r.value;
}

void VntStringReference::setString(const std::string& text) {
    auto r = syslib::VntStringReference_setString(cPtr, text);
    if (r.outcome != syslib::Outcome::Done) throw IllegalStateException(r.message);
}

void VntStringReference::release() {
    if (cPtr != 0 && cMemOwn) {
        // Cleared before the delete, so a later release or the destructor never deletes the holder
        // again.
        cMemOwn = false;
        syslib::delete_VntStringReference(cPtr);
    }
    cPtr = 0;
}

}  // namespace vntrinc
