// Device capability and property category values and their named constants.

#include "PelgraEngine.h"

namespace vntr::pelgra {

namespace {
// A named constant: one engine object, made on its first use and kept for the process.
template <class Make>
engine::EntryFn constantEntry(Engine& e, Tag tag, Make make) {
    // The entry captures the once flag and the handle through shared pointers, so every copy of
    // the entry function shares one call_once and one stored handle. The first call, on any
    // thread, makes the object and registers it as Constant, and every later call returns that
    // same handle.
    auto once = std::make_shared<std::once_flag>();
    auto handle = std::make_shared<uint64_t>(0);
    return [&e, tag, make, once, handle](const Args&) {
        std::call_once(*once, [&] { *handle = e.handles.add(make(), tag, Lifetime::Constant); });
        return Result::handle(*handle);
    };
}
}  // namespace

void registerCapabilityEntries(Engine& e) {
    e.addProxyEntries("DeviceCapability", TAG_DeviceCapability);
    auto capability = [&e](const Args& a, uint32_t i) { return e.get<CapabilityValue>(a.handle(i), TAG_DeviceCapability); };
    for (unsigned i = 0; i < CAPABILITY_COUNT; ++i) {
        e.add(std::string("DeviceCapability_") + capabilityName(i), constantEntry(e, TAG_DeviceCapability, [i] {
                  auto v = std::make_shared<CapabilityValue>();
                  // CAP_ALL gets every capability bit, CAP_NIL stays empty, and any other index
                  // sets only its own bit.
                  if (i == CAP_ALL) v->bits = allCapabilities();
                  else if (i != CAP_NIL) v->bits.set(i);
                  return v;
              }));
    }
    e.add("DeviceCapability_toString", [capability](const Args& a) { return Result::text(capabilityText(capability(a, 0)->bits)); });
    e.add("DeviceCapability_operatorEquals", [capability](const Args& a) {
        auto mine = capability(a, 0);
        // A zero second handle gives false without being looked up; otherwise the two bit sets are
        // compared.
        return Result::boolean(a.handle(1) != 0 && mine->bits == capability(a, 1)->bits);
    });

    e.addProxyEntries("PropertyCategory", TAG_PropertyCategory);
    for (unsigned i = 0; i < CATEGORY_COUNT; ++i) {
        e.add(std::string("PropertyCategory_") + categoryName(i), constantEntry(e, TAG_PropertyCategory, [i] {
                  // Each category but CATEGORY_ALL is the single bit at its index, e.g. index 3
                  // gives 8.
                  return std::make_shared<CategoryValue>(CategoryValue{i == CATEGORY_ALL ? allCategories() : 1u << i});
              }));
    }
}

}  // namespace vntr::pelgra
