// Device and property matches, the arrays and ordered tables the binding passes around as opaque
// handles, and what a test set stands for: its planned runs, its test-device pairs, and test sets
// made from tables of devices and tests or from pairs.

#include <algorithm>

#include "ScriptRunner.h"

namespace vntr::omrel {

namespace {

// Indexes into a DeviceMatchObject's fields array. The setter loop below covers the first five
// entries, and D_REQUIRED has its own entries because it is read back as a flag through flagOf.
enum DeviceField { TYPE, D_CAPABILITIES, D_MODULE, HW_LOCATOR, OS_LOCATOR, D_REQUIRED };

// An empty field or "*" places no limit. This test applies to the type and both locators. The
// module field is skipped only when empty, so a module of "*" is compared against module guids
// like any other text.
bool anyText(const std::string& text) { return text.empty() || text == "*"; }

// A device match read once: what a device must have.
struct WantedDevice {
    // Filled only when anyType is false; otherwise the device's type is never compared.
    CapabilitySet type;
    bool anyType = true;
    CapabilitySet capabilities;
    std::string module, hwLocator, osLocator;
    std::vector<std::pair<std::string, std::string>> properties;
    bool required = false;
    std::string text;  // for failure texts

    // Reads every field and property under the match's mutex once, so matching many devices later
    // needs no lock. Type and capability texts go through capabilitiesOfText here, with a label
    // naming the field, before any device is examined.
    explicit WantedDevice(const DeviceMatchObject& m) {
        std::lock_guard lock(m.mutex);
        anyType = anyText(m.fields[TYPE]);
        if (!anyType) type = capabilitiesOfText(m.fields[TYPE], "device match type");
        capabilities = capabilitiesOfText(m.fields[D_CAPABILITIES], "device match capabilities");
        module = m.fields[D_MODULE];
        hwLocator = m.fields[HW_LOCATOR];
        osLocator = m.fields[OS_LOCATOR];
        required = flagOf(m.fields[D_REQUIRED]);
        for (const auto& p : m.properties) properties.emplace_back(p->key, p->value);
        // Only type, capabilities and hwLocator appear; for example, type "disk", capabilities
        // empty and hwLocator "0:1" give "disk//0:1".
        text = m.fields[TYPE] + "/" + m.fields[D_CAPABILITIES] + "/" + m.fields[HW_LOCATOR];
    }

    // Every condition must hold, and the first one that fails rejects the device. A device without
    // a description is rejected before any field is looked at.
    bool matches(const DeviceObject& d) const {
        const machine::DeviceDescription* dd = d.description;
        if (dd == nullptr) return false;
        if (!anyType && d.type != type) return false;
        // A subset test: each wanted capability bit must be present on the device. Wanted 0b0110
        // against device 0b1110 passes; against 0b0100 it fails.
        if ((d.capabilities & capabilities) != capabilities) return false;
        if (!anyText(hwLocator) && !sameIgnoringCase(dd->hwLocator, hwLocator)) return false;
        if (!anyText(osLocator) && !sameIgnoringCase(dd->osLocator, osLocator)) return false;
        // At least one of the device's modules must have a description whose guid equals the
        // match's module, ignoring case.
        if (!module.empty() && std::none_of(d.modules.begin(), d.modules.end(), [&](const auto& m) {
                return m->description && sameIgnoringCase(m->description->guid, module);
            }))
            return false;
        // Each wanted property needs its own device property. The key is compared ignoring case,
        // but the value is compared as the exact text ValueObject renders.
        for (const auto& wanted : properties) {
            bool found = std::any_of(d.properties.begin(), d.properties.end(), [&](const auto& p) {
                return p->description && sameIgnoringCase(p->description->key, wanted.first) &&
                       engine::ValueObject{p->description->dataType, p->description->values}.text() == wanted.second;
            });
            if (!found) return false;
        }
        return true;
    }
};

// The current enumeration's devices that a device match stands for; a required match that
// stands for none is a bad argument.
std::vector<std::shared_ptr<DeviceObject>> devicesOf(const WantedDevice& wanted) {
    // With no current enumeration the list stays empty, so a required match then fails as well.
    std::vector<std::shared_ptr<DeviceObject>> found;
    if (auto enumeration = currentEnumeration())
        for (const auto& d : enumeration->devices)
            if (wanted.matches(*d)) found.push_back(d);
    if (found.empty() && wanted.required)
        throw EngineFailure::badArgument("the required device match " + wanted.text + " matches no device of the machine");
    return found;
}

// Compares by object identity, not by guid, so the same test from another enumeration does not
// count.
bool hasTest(const DeviceObject& d, const TestObject& t) {
    return std::any_of(d.tests.begin(), d.tests.end(), [&](const auto& x) { return x.get() == &t; });
}

// The tests of the current enumeration a test match stands for, each on the devices that have it
// and the capabilities the match asks for.
struct MatchedTests {
    // One entry per test-device pair, so a test offered by several devices appears several times.
    // The order is the enumeration's device order, then each device's test order.
    std::vector<std::pair<std::shared_ptr<TestObject>, std::shared_ptr<DeviceObject>>> pairs;
    std::vector<std::pair<std::string, std::string>> parameters;
    int64_t minSeconds = 0, maxSeconds = 0;
};
// Holds the test match's mutex for the whole search, including the enumeration scan. A device is
// considered only if it has every wanted capability. A test matches when the match's key equals
// either its key or its guid, ignoring case, and, when a module is given, its module too.
MatchedTests testsOf(const TestMatchObject& m) {
    MatchedTests out;
    std::lock_guard lock(m.mutex);
    const std::string& key = m.fields[KEY];
    const std::string& module = m.fields[MODULE];
    const CapabilitySet wanted = capabilitiesOfText(m.fields[CAPABILITIES], "test match " + key);
    for (const auto& p : m.parameters) out.parameters.emplace_back(p->key, p->value);
    // A zero time means "not set": planTestSet then falls back to the set's own per-test time.
    out.minSeconds = numberOf(m.fields[MIN_TIME], "minTimePerTest");
    out.maxSeconds = numberOf(m.fields[MAX_TIME], "maxTimePerTest");
    if (auto enumeration = currentEnumeration()) {
        for (const auto& d : enumeration->devices) {
            if ((d->capabilities & wanted) != wanted) continue;
            for (const auto& t : d->tests) {
                const machine::TestDescription* td = t->description;
                if (td == nullptr) continue;
                if (!sameIgnoringCase(td->key, key) && !sameIgnoringCase(td->guid, key)) continue;
                if (!module.empty() && !sameIgnoringCase(td->module, module)) continue;
                out.pairs.emplace_back(t, d);
            }
        }
    }
    if (out.pairs.empty() && flagOf(m.fields[REQUIRED]))
        throw EngineFailure::badArgument("the required test match " + key + " matches no test of the machine");
    return out;
}

// A missing list yields no parameters rather than a failure.
std::vector<std::pair<std::string, std::string>> parametersOf(const std::shared_ptr<ParameterArrayObject>& list) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!list) return out;
    std::lock_guard lock(list->mutex);
    for (const auto& p : list->items) out.emplace_back(p->key, p->value);
    return out;
}

// Which element tag each container holds (0xFF: texts).
constexpr uint8_t TEXTS = 0xFF;
// Maps each container tag to the tag its elements must carry. String arrays and any other tag give
// TEXTS, which makes __container_add store text keys instead of objects.
uint8_t elementTag(uint8_t containerTag) {
    switch (containerTag) {
        case TAG_TestRunArray: return TAG_TestRun;
        case TAG_TestSetArray: return TAG_TestSet;
        case TAG_PairArray: return TAG_TestDeviceAndParameters;
        case TAG_DeviceTable: return TAG_Device;
        case TAG_TestTable: return TAG_TestAndParameters;
        default: return TEXTS;
    }
}

// The six tags the __container_ entries accept; any other handle is refused as not a container.
bool isContainerTag(uint8_t tag) {
    return tag == TAG_StringArray || tag == TAG_TestRunArray || tag == TAG_TestSetArray || tag == TAG_PairArray ||
           tag == TAG_DeviceTable || tag == TAG_TestTable;
}

}  // namespace

// Copies the set's state under its lock and releases it before calling devicesOf and testsOf,
// which take other objects' locks. Runs from test matches come first, then the set's explicit
// pairs. Each run's parameters are the set's own, then extra, then those of its match or pair, in
// that order.
std::vector<PlannedRun> planTestSet(const TestSetObject& set, const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::shared_ptr<TestMatchObject>> matches;
    std::vector<std::shared_ptr<DeviceMatchObject>> deviceMatches;
    std::vector<std::shared_ptr<TestDeviceAndParametersObject>> pairs;
    std::vector<std::pair<std::string, std::string>> setParameters;
    int64_t minTime, maxTime;
    {
        std::lock_guard lock(set.mutex);
        matches = set.matches;
        deviceMatches = set.deviceMatches;
        pairs = set.pairs;
        for (const auto& p : set.parameters) setParameters.emplace_back(p->key, p->value);
        minTime = set.minTimePerTest;
        maxTime = set.maxTimePerTest;
    }
    // Extra parameters follow the set's own, so they are listed after them in every planned run.
    setParameters.insert(setParameters.end(), extra.begin(), extra.end());

    // The devices the set is narrowed to; none: every device.
    std::vector<std::shared_ptr<DeviceObject>> allowed;
    // Unites the devices of all device matches without duplicates. A required device match that
    // finds nothing makes devicesOf throw, aborting the whole plan.
    for (const auto& dm : deviceMatches) {
        for (auto& d : devicesOf(WantedDevice(*dm)))
            if (std::find(allowed.begin(), allowed.end(), d) == allowed.end()) allowed.push_back(std::move(d));
    }
    // With no device matches every device is allowed. If there are device matches but none of them
    // finds a device, nothing is allowed, so the test matches plan no runs at all.
    auto isAllowed = [&](const std::shared_ptr<DeviceObject>& d) {
        return deviceMatches.empty() || std::find(allowed.begin(), allowed.end(), d) != allowed.end();
    };

    std::vector<PlannedRun> planned;
    for (const auto& m : matches) {
        MatchedTests found = testsOf(*m);
        auto parameters = setParameters;
        parameters.insert(parameters.end(), found.parameters.begin(), found.parameters.end());
        // A positive time on the match wins; otherwise the set's time applies. For example, a
        // match minimum of 0 and a set minimum of 30 give 30, while a match minimum of 10 gives
        // 10.
        for (const auto& [test, device] : found.pairs)
            if (isAllowed(device))
                planned.push_back({test, device, parameters, found.minSeconds > 0 ? found.minSeconds : minTime,
                                   found.maxSeconds > 0 ? found.maxSeconds : maxTime});
    }
    const auto enumeration = currentEnumeration();
    // Membership is checked by pointer identity in the current enumeration's device list.
    auto ofTheMachine = [&](const std::shared_ptr<DeviceObject>& d) {
        return enumeration && std::find(enumeration->devices.begin(), enumeration->devices.end(), d) != enumeration->devices.end();
    };
    // Explicit pairs skip the device-match narrowing that applies to the test matches above.
    for (const auto& p : pairs) {
        if (!p->test || !p->device) throw EngineFailure::badArgument("a pair of the test set has no test or no device");
        // A pair made before the machine was read again names a device the engine no longer has.
        if (!ofTheMachine(p->device)) throw EngineFailure::wrongState("a pair of the test set names a device of an earlier enumeration");
        auto parameters = setParameters;
        auto own = parametersOf(p->parameters);
        parameters.insert(parameters.end(), own.begin(), own.end());
        planned.push_back({p->test, p->device, parameters, p->minTime > 0 ? p->minTime : minTime,
                           p->maxTime > 0 ? p->maxTime : maxTime});
    }
    return planned;
}

// Registers every entry of this file with the engine. The lambdas capture e by reference, so the
// engine must outlive them.
void registerMatchEntries(Engine& e) {
    // Wraps a callback that returns nothing so that it returns Result::none, the form e.add
    // expects.
    auto none = [](auto&& f) {
        return [f](const Args& a) {
            f(a);
            return Result::none();
        };
    };

    // PropertyMatch: a key and a value text.
    e.addReleaseEntry("PropertyMatch", TAG_PropertyMatch);
    // The argument index defaults to 0, so an entry can also fetch a second property match from a
    // later argument.
    auto propertyMatch = [&e](const Args& a, uint32_t i = 0) { return e.get<PropertyMatchObject>(a.handle(i), TAG_PropertyMatch); };
    e.add("new_PropertyMatch_0", [&e](const Args& a) {
        auto p = std::make_shared<PropertyMatchObject>();
        p->key = a.str(0);
        p->value = a.str(1);
        // The new handle is also stored on the object itself.
        return Result::handle(p->handle = e.owned(p, TAG_PropertyMatch));
    });
    e.add("PropertyMatch_key", [propertyMatch](const Args& a) { return Result::text(propertyMatch(a)->key); });
    e.add("PropertyMatch_value", [propertyMatch](const Args& a) { return Result::text(propertyMatch(a)->value); });
    e.add("PropertyMatch_toString", [propertyMatch](const Args& a) {
        auto p = propertyMatch(a);
        return Result::text(p->key + "=" + p->value);
    });

    // DeviceMatch: text fields, property matches, and the devices it stands for.
    e.addReleaseEntry("DeviceMatch", TAG_DeviceMatch);
    auto deviceMatch = [&e](const Args& a, uint32_t i = 0) { return e.get<DeviceMatchObject>(a.handle(i), TAG_DeviceMatch); };
    e.add("new_DeviceMatch_0", [&e](const Args&) {
        auto m = std::make_shared<DeviceMatchObject>();
        return Result::handle(m->handle = e.owned(m, TAG_DeviceMatch));
    });
    const std::pair<const char*, DeviceField> fields[] = {
        {"type", TYPE}, {"capabilities", D_CAPABILITIES}, {"module", D_MODULE}, {"hwLocator", HW_LOCATOR}, {"osLocator", OS_LOCATOR}};
    for (const auto& [name, field] : fields) {
        const std::string getter = std::string("DeviceMatch_") + name;
        // Capitalises the name's first letter, assuming it is lowercase ASCII: "hwLocator" gives
        // "DeviceMatch_setHwLocator".
        const std::string setter = std::string("DeviceMatch_set") + static_cast<char>(name[0] - 'a' + 'A') + (name + 1);
        // Copied into a plain variable so that both lambdas below can capture it by value.
        const DeviceField f = field;
        e.add(getter, [deviceMatch, f](const Args& a) {
            auto m = deviceMatch(a);
            std::lock_guard lock(m->mutex);
            return Result::text(m->fields[f]);
        });
        e.add(setter, none([deviceMatch, f](const Args& a) {
                  auto m = deviceMatch(a);
                  std::lock_guard lock(m->mutex);
                  // Stores the raw text. It is parsed only when a WantedDevice is built, so a bad
                  // type or capability text surfaces then, not here.
                  m->fields[f] = a.str(1);
              }));
    }
    e.add("DeviceMatch_required", [deviceMatch](const Args& a) {
        auto m = deviceMatch(a);
        std::lock_guard lock(m->mutex);
        return Result::boolean(flagOf(m->fields[D_REQUIRED]));
    });
    e.add("DeviceMatch_setRequired", none([deviceMatch](const Args& a) {
              auto m = deviceMatch(a);
              std::lock_guard lock(m->mutex);
              m->fields[D_REQUIRED] = a.str(1);
          }));
    e.add("DeviceMatch_addPropertyMatch", none([deviceMatch, propertyMatch](const Args& a) {
              // Stores the shared property match itself, so later changes to that object show up
              // when the device match is evaluated.
              auto p = propertyMatch(a, 1);
              auto m = deviceMatch(a);
              std::lock_guard lock(m->mutex);
              m->properties.push_back(p);
          }));
    // An ordered table from device guid to device, kept by the engine.
    e.add("DeviceMatch_getDevices", [&e, deviceMatch](const Args& a) {
        // Evaluates the match against the current enumeration at call time. Dereferencing
        // description is sound because matches rejects devices without one. A required match that
        // finds nothing throws here.
        auto table = std::make_shared<ContainerObject>();
        for (const auto& d : devicesOf(WantedDevice(*deviceMatch(a)))) {
            table->keys.push_back(d->description->guid);
            table->objects.push_back(d);
            table->handles.push_back(d->handle);
        }
        return Result::handle(table->handle = e.keep(table, TAG_DeviceTable));
    });
    e.add("DeviceMatch_toString", [deviceMatch](const Args& a) {
        auto m = deviceMatch(a);
        std::lock_guard lock(m->mutex);
        // Shows type, capabilities, hwLocator and properties only; module, osLocator and the
        // required flag are left out.
        std::string text = "DeviceMatch[" + (anyText(m->fields[TYPE]) ? std::string("*") : m->fields[TYPE]);
        if (!m->fields[D_CAPABILITIES].empty()) text += " with " + m->fields[D_CAPABILITIES];
        if (!anyText(m->fields[HW_LOCATOR])) text += " at " + m->fields[HW_LOCATOR];
        for (const auto& p : m->properties) text += " " + p->key + "=" + p->value;
        return Result::text(text + "]");
    });

    // TestMatch_getTests: an ordered table from test guid to the test with the match's parameters.
    e.add("TestMatch_getTests", [&e](const Args& a) {
        // testsOf takes and releases the match's lock before the parameters are copied under it
        // again, so the two reads are not one snapshot.
        auto m = e.get<TestMatchObject>(a.handle(0), TAG_TestMatch);
        MatchedTests found = testsOf(*m);
        std::vector<std::shared_ptr<TestMatchParameterObject>> parameters;
        {
            std::lock_guard lock(m->mutex);
            parameters = m->parameters;
        }
        auto table = std::make_shared<ContainerObject>();
        for (const auto& [test, device] : found.pairs) {
            // Every pair from testsOf has a description, because testsOf skips tests without one.
            const std::string& guid = test->description->guid;
            // A test found on several devices becomes a single entry keyed by its guid, and the
            // device is dropped.
            if (std::find(table->keys.begin(), table->keys.end(), guid) != table->keys.end()) continue;  // once per test
            auto pair = std::make_shared<TestAndParametersObject>();
            pair->test = test;
            pair->parameters = std::make_shared<ParameterArrayObject>();
            pair->parameters->items = parameters;
            pair->handle = e.keep(pair, TAG_TestAndParameters);
            table->keys.push_back(guid);
            table->objects.push_back(pair);
            table->handles.push_back(pair->handle);
        }
        return Result::handle(table->handle = e.keep(table, TAG_TestTable));
    });

    // TestSet: device matches, its pairs, and sets made from tables or pairs.
    auto set = [&e](const Args& a) { return e.get<TestSetObject>(a.handle(0), TAG_TestSet); };
    e.add("TestSet_addDeviceMatch", none([set, deviceMatch](const Args& a) {
              auto m = deviceMatch(a, 1);
              auto t = set(a);
              std::lock_guard lock(t->mutex);
              t->deviceMatches.push_back(m);
          }));
    // Resets the cursor and returns the first match, leaving the cursor at 1. An empty list gives
    // handle 0.
    e.add("TestSet_firstDeviceMatch", [&e, set](const Args& a) {
        auto t = set(a);
        std::lock_guard lock(t->mutex);
        t->deviceMatchCursor = 0;
        return Result::handle(t->deviceMatches.empty() ? 0 : containedHandle(e, t->deviceMatches[t->deviceMatchCursor++], TAG_DeviceMatch));
    });
    e.add("TestSet_nextDeviceMatch", [&e, set](const Args& a) {
        auto t = set(a);
        std::lock_guard lock(t->mutex);
        // Past the end it returns 0 and leaves the cursor where it is, so repeated calls keep
        // returning 0.
        return Result::handle(t->deviceMatchCursor < t->deviceMatches.size()
                                  ? containedHandle(e, t->deviceMatches[t->deviceMatchCursor++], TAG_DeviceMatch)
                                  : 0);
    });
    // The set's planned runs whose test has one of the names (key or guid; no array or an empty
    // one: every run), as an array of pairs kept by the engine.
    e.add("TestSet_getTestDevicePairs", [&e, set](const Args& a) {
        auto t = set(a);
        std::vector<std::string> names;
        // A zero handle means no name filter.
        if (a.handle(1) != 0) {
            auto list = e.get<ContainerObject>(a.handle(1), TAG_StringArray);
            std::lock_guard lock(list->mutex);
            names = list->keys;
        }
        auto out = std::make_shared<ContainerObject>();
        // Plans the set afresh on each call, so the result follows the current enumeration and the
        // matches' present contents.
        for (const auto& p : planTestSet(*t, {})) {
            const machine::TestDescription* td = p.test->description;
            // A run is kept when any name equals its test's key or guid, ignoring case.
            if (!names.empty() && std::none_of(names.begin(), names.end(), [&](const std::string& n) {
                    return sameIgnoringCase(n, td->key) || sameIgnoringCase(n, td->guid);
                }))
                continue;
            auto pair = std::make_shared<TestDeviceAndParametersObject>();
            pair->test = p.test;
            pair->device = p.device;
            pair->parameters = std::make_shared<ParameterArrayObject>();
            for (const auto& [k, v] : p.parameters) {
                auto item = std::make_shared<TestMatchParameterObject>();
                item->key = k;
                item->value = v;
                pair->parameters->items.push_back(item);
            }
            // These times are already resolved by planTestSet, so they are the values the run will
            // use.
            pair->minTime = p.minSeconds;
            pair->maxTime = p.maxSeconds;
            pair->handle = e.keep(pair, TAG_TestDeviceAndParameters);
            out->objects.push_back(pair);
            out->handles.push_back(pair->handle);
        }
        return Result::handle(out->handle = e.keep(out, TAG_PairArray));
    });
    // A new set, owned: each test of the tests table on each device of the devices table that has
    // it, with the test's parameters, in the tables' order.
    e.add("TestSet_createTestSet", [&e](const Args& a) {
        // Both tables are required. Tests form the outer loop and devices the inner one, so tests
        // T1 and T2 on devices D1 and D2 give T1/D1, T1/D2, T2/D1, T2/D2, minus the pairs hasTest
        // rejects.
        if (a.handle(0) == 0 || a.handle(1) == 0) throw EngineFailure::badArgument("TestSet_createTestSet needs two tables");
        auto devices = e.get<ContainerObject>(a.handle(0), TAG_DeviceTable);
        auto tests = e.get<ContainerObject>(a.handle(1), TAG_TestTable);
        std::vector<std::shared_ptr<void>> deviceList, testList;
        {
            std::lock_guard lock(devices->mutex);
            deviceList = devices->objects;
        }
        {
            std::lock_guard lock(tests->mutex);
            testList = tests->objects;
        }
        auto t = std::make_shared<TestSetObject>();
        for (const auto& to : testList) {
            // These casts rely on the table tags having been checked by e.get; elements of a test
            // table are added with the TestAndParameters tag.
            auto tp = std::static_pointer_cast<TestAndParametersObject>(to);
            if (!tp->test) continue;
            for (const auto& dobj : deviceList) {
                auto d = std::static_pointer_cast<DeviceObject>(dobj);
                if (!hasTest(*d, *tp->test)) continue;
                auto pair = std::make_shared<TestDeviceAndParametersObject>();
                pair->test = tp->test;
                pair->device = d;
                // The parameter array is shared with the table entry, not copied.
                pair->parameters = tp->parameters;
                t->pairs.push_back(pair);
            }
        }
        return Result::handle(t->handle = e.owned(t, TAG_TestSet));
    });
    // One new set per device of the pairs, in the order the devices first appear, added to the
    // sets array; each set holds that device's pairs.
    e.add("TestSet_createTestSetsFromPairs", none([&e](const Args& a) {
              // Pairs are grouped by device pointer. Pairs without a device share one set
              // described as "-". Each set's description is its device's guid.
              if (a.handle(0) == 0 || a.handle(1) == 0)
                  throw EngineFailure::badArgument("TestSet_createTestSetsFromPairs needs two arrays");
              auto pairs = e.get<ContainerObject>(a.handle(0), TAG_PairArray);
              auto sets = e.get<ContainerObject>(a.handle(1), TAG_TestSetArray);
              std::vector<std::shared_ptr<void>> list;
              {
                  std::lock_guard lock(pairs->mutex);
                  list = pairs->objects;
              }
              std::vector<std::shared_ptr<TestSetObject>> made;
              std::vector<const DeviceObject*> madeFor;
              for (const auto& o : list) {
                  auto p = std::static_pointer_cast<TestDeviceAndParametersObject>(o);
                  auto at = std::find(madeFor.begin(), madeFor.end(), p->device.get());
                  if (at == madeFor.end()) {
                      auto t = std::make_shared<TestSetObject>();
                      t->description = p->device && p->device->description ? p->device->description->guid : "-";
                      made.push_back(t);
                      madeFor.push_back(p->device.get());
                      at = madeFor.end() - 1;
                  }
                  // Turns the found position in madeFor into the index of the matching set in
                  // made, since both vectors grow together.
                  made[static_cast<size_t>(at - madeFor.begin())]->pairs.push_back(p);
              }
              // Handles are taken before the sets array's lock, so that lock is held only while
              // appending.
              for (auto& t : made) t->handle = e.keep(t, TAG_TestSet);
              std::lock_guard lock(sets->mutex);
              for (auto& t : made) {
                  sets->handles.push_back(t->handle);
                  sets->objects.push_back(std::move(t));
              }
          }));

    // Test controls: the engine's arrays, made and read by tests, since only native code makes
    // them. "__container_new" takes the element kind ("String", "TestRun", "TestSet").
    e.add("__container_new", [&e](const Args& a) {
        const std::string kind = a.str(0);
        // TAG_COUNT stands for "no such kind" and is refused on the next line.
        Tag tag = kind == "String" ? TAG_StringArray : kind == "TestRun" ? TAG_TestRunArray : kind == "TestSet" ? TAG_TestSetArray : TAG_COUNT;
        if (tag == TAG_COUNT) throw EngineFailure::badArgument("no array of " + kind);
        auto c = std::make_shared<ContainerObject>();
        return Result::handle(c->handle = e.keep(c, tag));
    });
    // Takes the tag from the handle itself, so any of the six container kinds is accepted.
    auto container = [&e](uint64_t h) -> std::pair<std::shared_ptr<ContainerObject>, uint8_t> {
        const uint8_t tag = engine::HandleTable::tagOf(h);
        if (!isContainerTag(tag)) throw EngineFailure::badArgument("not an array or table of the engine");
        return {e.get<ContainerObject>(h, tag), tag};
    };
    // Adds a text, or an object by its handle, to an array.
    e.add("__container_add", none([&e, container](const Args& a) {
              auto [c, tag] = container(a.handle(0));
              std::lock_guard lock(c->mutex);
              const uint8_t element = elementTag(tag);
              // Text arrays fill only keys; other containers fill objects and handles together.
              // e.handles.get refuses a handle whose tag is not the container's element tag.
              if (element == TEXTS) {
                  c->keys.push_back(a.str(1));
                  return;
              }
              c->objects.push_back(e.handles.get(a.handle(1), element));
              c->handles.push_back(a.handle(1));
          }));
    // The keys (a table's, or an array's texts) one per line; or the element count of an array.
    e.add("__container_keys", [container](const Args& a) {
        // Pair, run and set arrays have no keys, so for them this gives an empty text.
        auto [c, tag] = container(a.handle(0));
        std::lock_guard lock(c->mutex);
        std::string text;
        for (const auto& k : c->keys) text += k + "\n";
        return Result::text(text);
    });
    e.add("__container_size", [container](const Args& a) {
        auto [c, tag] = container(a.handle(0));
        std::lock_guard lock(c->mutex);
        // Uses the larger count because text arrays fill only keys and object arrays fill only
        // handles; tables fill both equally.
        return Result::integer(static_cast<int64_t>(std::max(c->keys.size(), c->handles.size())));
    });
    e.add("__container_item", [container](const Args& a) {
        auto [c, tag] = container(a.handle(0));
        std::lock_guard lock(c->mutex);
        const auto i = a.integer(1);
        // Only handles are indexed, so on a text array every index fails as "no such item".
        if (i < 0 || static_cast<size_t>(i) >= c->handles.size()) throw EngineFailure::badArgument("no such item");
        return Result::handle(c->handles[static_cast<size_t>(i)]);
    });
}

}  // namespace vntr::omrel
