#pragma once
// The opaque handle classes of the binding: an engine handle passed along without ownership (the
// engine's implementation objects, observers, arrays and streams). The program never looks
// inside; an operation given a stale one fails in the engine like any stale handle.

#include <cstdint>
#include <memory>

namespace vntrinc::omrelbind {

#define VNTR_OPAQUE_HANDLE(Name)                                                              \
    class Name {                                                                              \
    public:                                                                                   \
        Name() = default;                                                                     \
        Name(uint64_t cPtr, bool /*futureUse*/) : cPtr(cPtr) {}                               \
        static uint64_t getCPtr(const Name* h) { return h ? h->cPtr : 0; }                    \
        static uint64_t getCPtr(const std::shared_ptr<Name>& h) { return getCPtr(h.get()); }  \
                                                                                              \
    private:                                                                                  \
        uint64_t cPtr = 0;                                                                    \
    };

VNTR_OPAQUE_HANDLE(Handle_vnt__EventTypeImp)
VNTR_OPAQUE_HANDLE(Handle_vnt__TestRunImp)
VNTR_OPAQUE_HANDLE(Handle_vnt__TestRunEventImp)
VNTR_OPAQUE_HANDLE(Handle_vnt__MessageBoxImp)
VNTR_OPAQUE_HANDLE(Handle_vnt__ParameterImp)
VNTR_OPAQUE_HANDLE(Handle_vnt__ParameterSourceImp)
VNTR_OPAQUE_HANDLE(Handle_omrel5__EnumerationObserver)
VNTR_OPAQUE_HANDLE(Handle_omrel5__ScriptObserver)
VNTR_OPAQUE_HANDLE(Handle_omrel5__TestRunObserver)
VNTR_OPAQUE_HANDLE(Handle_vnt__OutStream)
VNTR_OPAQUE_HANDLE(Handle_vnt__ArrayTomrel5__TestRun_const_p_t)
VNTR_OPAQUE_HANDLE(Handle_vnt__ArrayTomrel5__TestMatchParameter_t)
VNTR_OPAQUE_HANDLE(Handle_vnt__ArrayTomrel5__TestDeviceAndParameters_t)
VNTR_OPAQUE_HANDLE(Handle_vnt__ArrayTomrel5__TestSet_t)
VNTR_OPAQUE_HANDLE(Handle_vnt__ArrayTvnt__String_t)
VNTR_OPAQUE_HANDLE(Handle_vnt__OrderedHashTableTvnt__String_omrel5__Device_const_p_t)
VNTR_OPAQUE_HANDLE(Handle_vnt__OrderedHashTableTvnt__String_omrel5__TestAndParameters_t)

#undef VNTR_OPAQUE_HANDLE

}  // namespace vntrinc::omrelbind
