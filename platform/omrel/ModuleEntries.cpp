// Test modules, their versions, and tests.

#include <cstdlib>

#include "EngineValues.h"
#include "EngineObjects.h"
#include "Walks.h"

namespace vntr::omrel {

namespace {
// Module types (Module::type and the class constants ALL, DIAG, SYSINFO).
constexpr int64_t MODULE_DIAG = 1;
// Flag values, so ALL (1 | 2 = 3) covers both kinds.
constexpr int64_t MODULE_SYSINFO = 2;
constexpr int64_t MODULE_ALL = MODULE_DIAG | MODULE_SYSINFO;
}  // namespace

VersionObject VersionObject::parse(const std::string& text) {
    VersionObject v;
    size_t start = 0;
    for (int part = 0; part < 3 && start <= text.size(); ++part) {
        size_t dot = text.find('.', start);
        v.numbers[part] = std::strtoull(text.substr(start, dot - start).c_str(), nullptr, 10);
        // With no dot left, start moves past the end; that ends the loop and skips the build text.
        start = dot == std::string::npos ? text.size() + 1 : dot + 1;
    }
    if (start < text.size()) v.build = text.substr(start);
    return v;
}

// Always prints three numbers, so a text with fewer parts does not come back unchanged.
std::string VersionObject::text() const {
    std::string t = std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]);
    return build.empty() ? t : t + "." + build;
}

void registerModuleEntries(Engine& e) {
    e.addProxyEntries("Module", TAG_Module);
    auto module = [&e](const Args& a) { return e.get<ModuleObject>(a.handle(0), TAG_Module); };

    e.add("get_Module_ALL", [](const Args&) { return Result::integer(MODULE_ALL); });
    e.add("get_Module_DIAG", [](const Args&) { return Result::integer(MODULE_DIAG); });
    e.add("get_Module_SYSINFO", [](const Args&) { return Result::integer(MODULE_SYSINFO); });

    e.add("Module_guid", [module](const Args& a) { return Result::text(module(a)->description->guid); });
    e.add("Module_localizedName", [&e, module](const Args& a) {
        return Result::text(module(a)->description->name.get(e.language()));
    });
    e.add("Module_localizedDescription", [&e, module](const Args& a) {
        return Result::text(module(a)->description->description.get(e.language()));
    });
    e.add("Module_version", [&e, module](const Args& a) {
        auto v = std::make_shared<VersionObject>(VersionObject::parse(module(a)->description->version));
        return Result::handle(e.owned(v, TAG_Version));
    });
    e.add("Module_supportedCapabilities", [&e, module](const Args& a) {
        auto v = std::make_shared<CapabilityValue>(CapabilityValue{capabilitiesOf(module(a)->description->capabilities)});
        return Result::handle(e.owned(v, TAG_DeviceCapability));
    });
    e.add("Module_type", [module](const Args& a) {
        // Any type text other than "SYSINFO" reports DIAG; ALL is never returned here.
        return Result::integer(module(a)->description->type == "SYSINFO" ? MODULE_SYSINFO : MODULE_DIAG);
    });
    e.add("Module_buildDate", [module](const Args& a) { return Result::text(module(a)->description->buildDate); });
    e.add("Module_company", [module](const Args& a) { return Result::text(module(a)->description->company); });
    e.add("Module_copyright", [module](const Args& a) { return Result::text(module(a)->description->copyright); });
    // Registers the first and next entries from one lambda each, told apart by the captured flag.
    // The cursor is guarded by the object's cursorMutex.
    for (bool first : {true, false}) {
        e.add(first ? "Module_firstDevice" : "Module_nextDevice", [module, first](const Args& a) {
            auto m = module(a);
            return Result::handle(walk(m->cursorMutex, m->deviceCursor, m->devices, first, "Module_nextDevice"));
        });
        e.add(first ? "Module_firstTest" : "Module_nextTest", [module, first](const Args& a) {
            auto m = module(a);
            return Result::handle(walk(m->cursorMutex, m->testCursor, m->tests, first, "Module_nextTest"));
        });
    }
    // number: indentation depth; flag: add the version and the capabilities.
    e.add("Module_toString", [&e, module](const Args& a) {
        const auto& d = *module(a)->description;
        // The second argument gives the indentation depth and the third adds the version and
        // capabilities.
        std::string text = indentOf(a.integer(1)) + d.guid + " \"" + d.name.get(e.language()) + "\"";
        if (a.boolean(2))
            text += " version=" + VersionObject::parse(d.version).text() +
                    " capabilities=" + capabilityText(capabilitiesOf(d.capabilities));
        return Result::text(text);
    });

    // Version is a plain proxy: no base view.
    e.add("delete_Version", [&e](const Args& a) {
        // Version has no base view, so its handle is released directly rather than through
        // addProxyEntries.
        e.handles.release(a.handle(0), TAG_Version);
        return Result::none();
    });
    auto version = [&e](const Args& a, uint32_t i) { return e.get<VersionObject>(a.handle(i), TAG_Version); };
    e.add("Version_toString", [version](const Args& a) { return Result::text(version(a, 0)->text()); });
    e.add("Version_operatorEquals", [version](const Args& a) {
        auto mine = version(a, 0);
        // A null second handle gives false instead of a failure; otherwise VersionObject's
        // equality decides.
        return Result::boolean(a.handle(1) != 0 && *mine == *version(a, 1));
    });

    e.addProxyEntries("Test", TAG_Test);
    auto test = [&e](const Args& a) { return e.get<TestObject>(a.handle(0), TAG_Test); };
    e.add("Test_guid", [test](const Args& a) { return Result::text(test(a)->description->guid); });
    e.add("Test_localizedName", [&e, test](const Args& a) { return Result::text(test(a)->description->name.get(e.language())); });
    e.add("Test_localizedDescription", [&e, test](const Args& a) {
        return Result::text(test(a)->description->description.get(e.language()));
    });
    e.add("Test_keyInModule", [test](const Args& a) { return Result::text(test(a)->description->key); });
    e.add("Test_module", [test](const Args& a) {
        // The test holds its module weakly and returns handle 0 once that module is gone.
        auto m = test(a)->module.lock();
        return Result::handle(m ? m->handle : 0);
    });
    e.add("Test_deviceCapabilitiesSupported", [&e, test](const Args& a) {
        auto v = std::make_shared<CapabilityValue>(CapabilityValue{capabilitiesOf(test(a)->description->capabilities)});
        return Result::handle(e.owned(v, TAG_DeviceCapability));
    });
    e.add("Test_isInteractive", [test](const Args& a) { return Result::boolean(test(a)->description->interactive); });
    e.add("Test_isDestructive", [test](const Args& a) { return Result::boolean(test(a)->description->destructive); });
    e.add("Test_isRisky", [test](const Args& a) { return Result::boolean(test(a)->description->risky); });
    e.add("Test_supportsParallelTesting", [test](const Args& a) { return Result::boolean(test(a)->description->parallel); });
    for (bool first : {true, false}) {
        e.add(first ? "Test_firstDevice" : "Test_nextDevice", [test, first](const Args& a) {
            auto t = test(a);
            return Result::handle(walk(t->cursorMutex, t->deviceCursor, t->devices, first, "Test_nextDevice"));
        });
    }
    // number: indentation depth; flag: add the module and the key in it.
    e.add("Test_toString", [&e, test](const Args& a) {
        const auto& d = *test(a)->description;
        // The third argument adds the module and the key in it.
        std::string text = indentOf(a.integer(1)) + d.name.get(e.language()) + " [" + d.guid + "]";
        if (a.boolean(2)) text += " module=" + d.module + " key=" + d.key;
        return Result::text(text);
    });
}

}  // namespace vntr::omrel
