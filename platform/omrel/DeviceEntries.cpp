// Devices, their properties and property values.

#include "EngineValues.h"
#include "SharedDeviceEntries.h"
#include "EngineObjects.h"
#include "Walks.h"

namespace vntr::omrel {

void registerDeviceEntries(Engine& e) {
    e.addProxyEntries("Device", TAG_Device);
    // Every Device_ entry below reads its device through this lambda, which looks up argument 0 as
    // a handle under TAG_Device.
    auto device = [&e](const Args& a) { return e.get<DeviceObject>(a.handle(0), TAG_Device); };

    // The name is chosen by e.language() on each call, so after setLocaleAndCustomer changes the
    // language the same device handle returns the text of the new language.
    e.add("Device_name", [&e, device](const Args& a) { return Result::text(device(a)->description->name.get(e.language())); });
    e.add("Device_description", [&e, device](const Args& a) {
        return Result::text(device(a)->description->description.get(e.language()));
    });
    e.add("Device_guid", [device](const Args& a) { return Result::text(device(a)->description->guid); });
    e.add("Device_hwLocator", [device](const Args& a) { return Result::text(device(a)->description->hwLocator); });
    e.add("Device_osLocator", [device](const Args& a) { return Result::text(device(a)->description->osLocator); });
    engine::addDeviceSetEntries<DeviceObject>(e, TAG_Device, TAG_DeviceCapability);
    e.add("Device_parent", [device](const Args& a) {
        // parent is a weak_ptr; a root device was built with a null parent, so for it, as for a
        // parent object that no longer exists, the entry returns handle 0.
        auto parent = device(a)->parent.lock();
        return Result::handle(parent ? parent->handle : 0);
    });
    // One pass registers the first entry and one the next entry of each walk. Both share one
    // cursor field of the device, and `first` is captured by value so each entry keeps its own
    // flag.
    for (bool first : {true, false}) {
        e.add(first ? "Device_firstChild" : "Device_nextChild", [device, first](const Args& a) {
            auto d = device(a);
            // All walks of one device lock the same cursorMutex, so child, module and test walks
            // on that device never run at the same time. The text of the next entry is passed in
            // both passes.
            return Result::handle(walk(d->cursorMutex, d->childCursor, d->children, first, "Device_nextChild"));
        });
        e.add(first ? "Device_firstModule" : "Device_nextModule", [device, first](const Args& a) {
            auto d = device(a);
            return Result::handle(walk(d->cursorMutex, d->moduleCursor, d->modules, first, "Device_nextModule"));
        });
        e.add(first ? "Device_firstTest" : "Device_nextTest", [device, first](const Args& a) {
            auto d = device(a);
            return Result::handle(walk(d->cursorMutex, d->testCursor, d->tests, first, "Device_nextTest"));
        });
    }
    engine::addPropertyWalkEntries<DeviceObject>(e, TAG_Device, TAG_PropertyCategory);
    // A linear search for an exact, case-sensitive key over the properties kept for this device.
    // After an enumeration without details, a property outside the identifying categories was
    // never made, so the search returns 0 for it even though the machine has it.
    e.add("Device_property", [device](const Args& a) {
        auto d = device(a);
        std::string key = a.str(1);
        for (const auto& p : d->properties)
            if (p->description->key == key) return Result::handle(p->handle);
        return Result::handle(0);
    });
    // number: indentation depth; flag: add the type, the capabilities and the locators.
    e.add("Device_toString", [&e, device](const Args& a) {
        auto d = device(a);
        const auto& desc = *d->description;
        // Example: a device named "Disk" with guid "g1" gives the indentation for argument 1, then
        // "Disk [g1]". Flag true appends the type, capabilities and both locators after it.
        std::string text = indentOf(a.integer(1)) + desc.name.get(e.language()) + " [" + desc.guid + "]";
        if (a.boolean(2))
            text += " type=" + capabilityText(d->type) + " capabilities=" + capabilityText(d->capabilities) +
                    " hw=" + desc.hwLocator + " os=" + desc.osLocator;
        return Result::text(text);
    });

    e.addProxyEntries("DeviceProperty", TAG_DeviceProperty);
    auto property = [&e](const Args& a) { return e.get<PropertyObject>(a.handle(0), TAG_DeviceProperty); };
    e.add("DeviceProperty_key", [property](const Args& a) { return Result::text(property(a)->description->key); });
    e.add("DeviceProperty_localizedName", [&e, property](const Args& a) {
        return Result::text(property(a)->description->name.get(e.language()));
    });
    e.add("DeviceProperty_localizedDescription", [&e, property](const Args& a) {
        return Result::text(property(a)->description->description.get(e.language()));
    });
    e.add("DeviceProperty_value", [&e, property](const Args& a) {
        auto p = property(a);
        // Each call makes a new ValueObject from the description's data type and values and
        // returns a new owned handle, so two calls on one property give two handles, each released
        // through delete_Value.
        auto v = std::make_shared<ValueObject>(ValueObject{p->description->dataType, p->description->values});
        return Result::handle(e.owned(v, TAG_Value));
    });

    // Value is a plain proxy: no base view.
    e.add("delete_Value", [&e](const Args& a) {
        // The handle is released under TAG_Value, the tag it was created with in
        // DeviceProperty_value.
        e.handles.release(a.handle(0), TAG_Value);
        return Result::none();
    });
    auto value = [&e](const Args& a, uint32_t i) { return e.get<ValueObject>(a.handle(i), TAG_Value); };
    e.add("Value_toString", [value](const Args& a) { return Result::text(value(a, 0)->text()); });
    e.add("Value_operatorEquals", [value](const Args& a) {
        auto mine = value(a, 0);
        // A null second handle gives false without being looked up; otherwise the two objects are
        // compared with ValueObject's operator==. NotEquals below is the exact negation in both
        // cases.
        return Result::boolean(a.handle(1) != 0 && *mine == *value(a, 1));
    });
    e.add("Value_operatorNotEquals", [value](const Args& a) {
        auto mine = value(a, 0);
        return Result::boolean(a.handle(1) == 0 || !(*mine == *value(a, 1)));
    });
}

}  // namespace vntr::omrel
