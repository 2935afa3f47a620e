// Device capability values and their named constants.

#include "OmrelEngine.h"

namespace vntr::omrel {

// Registers the DeviceCapability script entries; get turns argument i into its CapabilityValue and
// checks that the handle carries TAG_DeviceCapability.
void registerCapabilityEntries(Engine& e) {
    e.addProxyEntries("DeviceCapability", TAG_DeviceCapability);
    auto get = [&e](const Args& a, uint32_t i) { return e.get<CapabilityValue>(a.handle(i), TAG_DeviceCapability); };

    // The constants: one engine object each, created on first use and kept for the process.
    for (unsigned i = 0; i < CAPABILITY_COUNT; ++i) {
        // The flag and the stored handle are shared_ptrs so that every call of the copied lambda
        // sees the same once_flag and the same handle.
        auto handle = std::make_shared<std::once_flag>();
        auto value = std::make_shared<uint64_t>(0);
        e.add(std::string("DeviceCapability_") + capabilityName(i), [&e, i, handle, value](const Args&) {
            std::call_once(*handle, [&] {
                auto v = std::make_shared<CapabilityValue>();
                // CAP_ALL gets every bit, CAP_NIL none, and any other index only its own bit (for
                // example, i = 3 sets bit 3).
                if (i == CAP_ALL) v->bits = allCapabilities();
                else if (i != CAP_NIL) v->bits.set(i);
                *value = e.handles.add(v, TAG_DeviceCapability, Lifetime::Constant);
            });
            return Result::handle(*value);
        });
    }
    e.add("new_DeviceCapability_0", [&e](const Args&) {
        return Result::handle(e.owned(std::make_shared<CapabilityValue>(), TAG_DeviceCapability));
    });
    e.add("new_DeviceCapability_1", [&e, get](const Args& a) {
        CapabilityValue copy;
        // A handle of 0 gives an empty set instead of a copy.
        if (a.handle(0) != 0) copy = *get(a, 0);
        return Result::handle(e.owned(std::make_shared<CapabilityValue>(copy), TAG_DeviceCapability));
    });
    e.add("DeviceCapability_toString", [get](const Args& a) { return Result::text(capabilityText(get(a, 0)->bits)); });
    e.add("DeviceCapability_operatorEquals", [get](const Args& a) {
        // A null second operand is never equal.
        if (a.handle(1) == 0) return Result::boolean(false);
        return Result::boolean(get(a, 0)->bits == get(a, 1)->bits);
    });
    e.add("DeviceCapability_isCapable", [get](const Args& a) {
        if (a.handle(1) == 0) return Result::boolean(false);
        auto mine = get(a, 0)->bits, wanted = get(a, 1)->bits;
        // An empty wanted set is never met; for mine {1,2} and wanted {2}, the AND gives {2} ==
        // wanted, so the result is true.
        return Result::boolean((mine & wanted) == wanted && wanted.any());
    });
    e.add("DeviceCapability_operatorOr", [&e, get](const Args& a) {
        auto v = std::make_shared<CapabilityValue>(*get(a, 0));
        // The result is a new owned object; both operands stay unchanged, and a null right side
        // returns a plain copy of the left.
        if (a.handle(1) != 0) v->bits |= get(a, 1)->bits;
        return Result::handle(e.owned(v, TAG_DeviceCapability));
    });
    e.add("DeviceCapability_operatorAssign", [get](const Args& a) {
        auto mine = get(a, 0);
        // Changes the left object in place (a null right side leaves it as it is) and returns the
        // left handle itself.
        if (a.handle(1) != 0) mine->bits = get(a, 1)->bits;
        return Result::handle(a.handle(0));
    });
}

}  // namespace vntr::omrel
