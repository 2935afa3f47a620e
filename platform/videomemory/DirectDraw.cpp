/*
 * Routes the two DirectDraw entry points to whichever backend was last installed in a process-wide
 * atomic pointer. With none installed, both answer DDERR_NODIRECTDRAWHW, and neither takes
 * ownership of the backend.
 */
#include "vntr/videomemory/DirectDraw.h"

#include <atomic>

namespace vntr::videomemory {

namespace {
std::atomic<Backend*> g_backend{nullptr};
}

void installBackend(Backend* backend) { g_backend.store(backend); }

Backend* installedBackend() { return g_backend.load(); }

HRESULT DirectDrawCreate(GUID* guid, IDirectDraw** object, IUnknown* outer) {
    // An outer object for aggregation is refused, and the out pointer is cleared before the
    // backend is asked.
    if (object == nullptr || outer != nullptr) return DDERR_INVALIDPARAMS;
    *object = nullptr;
    Backend* backend = g_backend.load();
    if (backend == nullptr) return DDERR_NODIRECTDRAWHW;
    return backend->directDrawCreate(guid, object);
}

HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, LPVOID context, DWORD flags) {
    if (callback == nullptr) return DDERR_INVALIDPARAMS;
    Backend* backend = g_backend.load();
    if (backend == nullptr) return DDERR_NODIRECTDRAWHW;
    return backend->enumerate(callback, context, flags);
}

}  // namespace vntr::videomemory
