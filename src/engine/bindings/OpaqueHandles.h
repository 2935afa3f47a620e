#pragma once
// The opaque handle classes of the binding: an engine handle passed along without ownership (the
// engine's implementation objects, observers, arrays, streams and plain data). The program never
// looks inside; an operation given a stale one fails in the engine like any stale handle.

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

// The engine's implementation objects behind the proxies.
VNTR_OPAQUE_HANDLE(Handle_vnt__CapabilityImp)
VNTR_OPAQUE_HANDLE(Handle_vnt__DataTypeImp)
VNTR_OPAQUE_HANDLE(Handle_vnt__DeviceImp)
VNTR_OPAQUE_HANDLE(Handle_vnt__EventTypeImp)
VNTR_OPAQUE_HANDLE(Handle_vnt__LanguageImp)
VNTR_OPAQUE_HANDLE(Handle_vnt__MessageBoxImp)
VNTR_OPAQUE_HANDLE(Handle_vnt__ModuleImp)
VNTR_OPAQUE_HANDLE(Handle_vnt__ParameterImp)
VNTR_OPAQUE_HANDLE(Handle_vnt__ParameterSourceImp)
VNTR_OPAQUE_HANDLE(Handle_vnt__PropertyCategoryImp)
VNTR_OPAQUE_HANDLE(Handle_vnt__PropertyImp)
VNTR_OPAQUE_HANDLE(Handle_vnt__TestImp)
VNTR_OPAQUE_HANDLE(Handle_vnt__TestRunEventImp)
VNTR_OPAQUE_HANDLE(Handle_vnt__TestRunImp)
VNTR_OPAQUE_HANDLE(Handle_vnt__VersionImp)
// Observers, streams and containers of the engine.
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
// The engine's plain data: text arrays, numbers, strings, operating-system sets and raw values.
VNTR_OPAQUE_HANDLE(Handle_p_char)
VNTR_OPAQUE_HANDLE(Handle_unsigned_int)
VNTR_OPAQUE_HANDLE(Handle_vnt__OperatingSystem)
VNTR_OPAQUE_HANDLE(Handle_vnt__String)
VNTR_OPAQUE_HANDLE(Handle_vnt__Uint64)
VNTR_OPAQUE_HANDLE(Handle_vnt__VNTValue)

#undef VNTR_OPAQUE_HANDLE

}  // namespace vntrinc::omrelbind
