// TEMPORARY, until the engine's enumeration lands: a current enumeration built from a fixture
// file through the test entry "__test_enumerateFixture"(path). Removed when the real enumeration
// is merged.

#include <algorithm>
#include <cctype>
#include <functional>

#include "EngineObjects.h"
#include "FixtureReader.h"

namespace vntr::omrel {

namespace {
// Guards current. Readers copy the shared pointer under this lock, and a new fixture replaces it
// whole, so anyone still holding an older enumeration keeps it intact.
std::mutex enumerationMutex;
std::shared_ptr<const Enumeration> current;

// With ignoreCase, texts of different lengths never match; otherwise each byte is lowered through
// unsigned char before it is compared.
bool same(const std::string& a, const std::string& b, bool ignoreCase) {
    if (!ignoreCase) return a == b;
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Modules are made first because each test looks its module up by guid, and tests come before
// devices because each device looks its tests up. These lookups are case-exact, and an unknown
// guid stores a null pointer. Every object is kept by the engine under its tag. The descriptions
// are pointers into m, which en holds through en->machine.
std::shared_ptr<const Enumeration> build(Engine& e, std::shared_ptr<const machine::MachineDescription> m) {
    auto en = std::make_shared<Enumeration>();
    en->machine = m;
    for (const auto& md : m->modules) {
        auto mo = std::make_shared<ModuleObject>();
        mo->description = &md;
        mo->handle = e.keep(mo, TAG_Module);
        en->modules.push_back(mo);
    }
    for (const auto& td : m->tests) {
        auto to = std::make_shared<TestObject>();
        to->description = &td;
        to->module = en->findModule(td.module, false);
        to->handle = e.keep(to, TAG_Test);
        en->tests.push_back(to);
    }
    // A std::function rather than a plain lambda, so that it can call itself for children. Devices
    // are listed parent first, then its children depth-first.
    std::function<std::shared_ptr<DeviceObject>(const machine::DeviceDescription&)> device =
        [&](const machine::DeviceDescription& dd) {
            auto d = std::make_shared<DeviceObject>();
            d->description = &dd;
            d->handle = e.keep(d, TAG_Device);
            en->devices.push_back(d);
            for (const auto& t : dd.tests) d->tests.push_back(en->findTest(t, false));
            for (const auto& c : dd.children) d->children.push_back(device(c));
            return d;
        };
    for (const auto& dd : m->devices) device(dd);
    return en;
}

// Runs while the library's statics are set up, so these entries exist once Engine::instance has
// been made here.
const bool registered = [] {
    Engine& e = Engine::instance();
    e.addProxyEntries("Device", TAG_Device);
    e.addProxyEntries("Test", TAG_Test);
    e.add("__test_enumerateFixture", [&e](const Args& a) {
        auto m = std::make_shared<const machine::MachineDescription>(machine::readFixture(a.str(0)));
        auto en = build(e, m);
        std::lock_guard lock(enumerationMutex);
        current = en;
        return Result::none();
    });
    return true;
}();
}  // namespace

// Null until __test_enumerateFixture has built an enumeration.
std::shared_ptr<const Enumeration> currentEnumeration() {
    std::lock_guard lock(enumerationMutex);
    return current;
}

// Linear search that returns the first match or null; findTest and findModule work the same way.
std::shared_ptr<DeviceObject> Enumeration::findDevice(const std::string& guid, bool ignoreCase) const {
    for (const auto& d : devices)
        if (same(d->description->guid, guid, ignoreCase)) return d;
    return nullptr;
}
std::shared_ptr<TestObject> Enumeration::findTest(const std::string& guid, bool ignoreCase) const {
    for (const auto& t : tests)
        if (same(t->description->guid, guid, ignoreCase)) return t;
    return nullptr;
}
std::shared_ptr<ModuleObject> Enumeration::findModule(const std::string& guid, bool ignoreCase) const {
    for (const auto& m : modules)
        if (same(m->description->guid, guid, ignoreCase)) return m;
    return nullptr;
}

}  // namespace vntr::omrel
