// Devices, their properties, property values and modules.

#include <map>

#include "SharedDeviceEntries.h"
#include "EngineObjects.h"

namespace vntr::pelgra {

std::vector<std::shared_ptr<DeviceObject>> makeDevices(Engine& e, const Inventory& inventory) {
    // Keyed by guid, so each guid becomes one ModuleObject, registered once and shared by every
    // device of this inventory that lists it.
    std::map<std::string, std::shared_ptr<ModuleObject>> modules;
    auto moduleOf = [&](const std::string& guid) {
        auto& m = modules[guid];
        if (!m) {
            m = std::make_shared<ModuleObject>();
            // A guid missing from the inventory's module list still gets an object, with only its
            // guid filled in.
            if (const ModuleRecord* r = inventory.module(guid)) m->record = *r;
            else m->record.guid = guid;
            m->handle = e.keep(m, TAG_Module);
        }
        return m;
    };
    std::vector<std::shared_ptr<DeviceObject>> devices;
    for (const DeviceRecord& r : inventory.devices) {
        auto d = std::make_shared<DeviceObject>();
        d->record = r;
        // The type is converted to a capability set in the same way as the capability list, as a
        // list of one.
        d->type = capabilitiesOf({r.type});
        d->capabilities = capabilitiesOf(r.capabilities);
        // Modules keep the record's order; a guid listed twice on one device appears twice.
        for (const auto& guid : r.modules) d->modules.push_back(moduleOf(guid));
        for (const auto& p : r.properties) {
            auto po = std::make_shared<PropertyObject>();
            po->record = p;
            po->categories = categoriesOf(p.categories);
            po->handle = e.keep(po, TAG_DeviceProperty);
            d->properties.push_back(std::move(po));
        }
        d->handle = e.keep(d, TAG_Device);
        devices.push_back(std::move(d));
    }
    return devices;
}

void registerDeviceEntries(Engine& e) {
    e.addProxyEntries("Device", TAG_Device);
    auto device = [&e](const Args& a) { return e.get<DeviceObject>(a.handle(0), TAG_Device); };
    auto all = [](const auto&) { return true; };

    e.add("Device_name", [device](const Args& a) { return Result::text(device(a)->record.name); });
    e.add("Device_description", [device](const Args& a) { return Result::text(device(a)->record.description); });
    e.add("Device_hwLocator", [device](const Args& a) { return Result::text(device(a)->record.hwLocator); });
    e.add("Device_osLocator", [device](const Args& a) { return Result::text(device(a)->record.osLocator); });
    engine::addDeviceSetEntries<DeviceObject>(e, TAG_Device, TAG_DeviceCapability);
    // One body serves both entries. first restarts the walk and next continues it over the
    // device's moduleCursor, under its cursorMutex. The all predicate accepts every module, so
    // none is skipped.
    for (bool first : {true, false}) {
        e.add(first ? "Device_firstModule" : "Device_nextModule", [device, first, all](const Args& a) {
            auto d = device(a);
            return Result::handle(walk(d->cursorMutex, d->moduleCursor, d->modules, first, "Device_nextModule", all));
        });
    }
    engine::addPropertyWalkEntries<DeviceObject>(e, TAG_Device, TAG_PropertyCategory);

    e.addProxyEntries("DeviceProperty", TAG_DeviceProperty);
    auto property = [&e](const Args& a) { return e.get<PropertyObject>(a.handle(0), TAG_DeviceProperty); };
    e.add("DeviceProperty_key", [property](const Args& a) { return Result::text(property(a)->record.key); });
    e.add("DeviceProperty_localizedName", [property](const Args& a) { return Result::text(property(a)->record.name); });
    // Each call makes a new ValueObject holding a copy of the property's data type and values and
    // hands it out through e.owned. The devices, properties and modules here are instead kept with
    // e.keep.
    e.add("DeviceProperty_value", [&e, property](const Args& a) {
        auto p = property(a);
        return Result::handle(e.owned(std::make_shared<ValueObject>(ValueObject{p->record.dataType, p->record.values}), TAG_Value));
    });

    // Value gets a release entry, where the kept objects above get addProxyEntries.
    e.addReleaseEntry("Value", TAG_Value);
    e.add("Value_toString", [&e](const Args& a) { return Result::text(e.get<ValueObject>(a.handle(0), TAG_Value)->text()); });

    e.addProxyEntries("Module", TAG_Module);
    auto module = [&e](const Args& a) { return e.get<ModuleObject>(a.handle(0), TAG_Module); };
    e.add("Module_guid", [module](const Args& a) { return Result::text(module(a)->record.guid); });
    e.add("Module_localizedName", [module](const Args& a) { return Result::text(module(a)->record.name); });
    e.add("Module_localizedDescription", [module](const Args& a) { return Result::text(module(a)->record.description); });
}

}  // namespace vntr::pelgra
