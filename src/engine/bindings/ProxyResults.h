#pragma once
// How an operation wraps the handle the engine gives back (the wrapping rules of the proxy
// convention): every call builds a new proxy; nothing is cached.

#include <cstdint>
#include <memory>

namespace vntrinc::omrelbind {

// A pointer to an object the engine keeps: a non-owning proxy, or none for handle 0.
template <class T>
std::shared_ptr<T> pointerResult(uint64_t handle) {
    return handle == 0 ? nullptr : std::make_shared<T>(handle, false);
}

// A new value: a proxy that owns it (the handle is not tested).
template <class T>
std::shared_ptr<T> ownedResult(uint64_t handle) {
    return std::make_shared<T>(handle, true);
}

// An engine-held object (a named constant): a non-owning proxy, never none.
template <class T>
std::shared_ptr<T> referenceResult(uint64_t handle) {
    return std::make_shared<T>(handle, false);
}

}  // namespace vntrinc::omrelbind
