// The rest of the script's interface: its text form, runs added by test or by test set, its
// parameters, limits and times; the definition objects (test sets, test matches, their
// parameters, pairings) the program builds a script from; and the rest of a run's interface
// (its own limits, parameters and questions, runs outside the script) and of message boxes.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

#include "Walks.h"
#include "base/AtomicWrite.h"
#include "ScriptRunner.h"

namespace vntr::omrel {

// Bytes are taken as unsigned char before tolower, so values above 127 are never passed as
// negatives. Texts of different lengths are never equal.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// An empty text counts as 0. Otherwise the whole text must be a non-negative decimal that fits
// int64: "12" gives 12, while "12s", "-3", "+5" and a number too large for int64 throw a
// badArgument that names what.
int64_t numberOf(const std::string& text, const char* what) {
    if (text.empty()) return 0;
    int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < 0)
        throw EngineFailure::badArgument(std::string(what) + " must be a count: \"" + text + "\"");
    return n;
}

// Only "true" in any case, or "1", is true; "yes", "on" and "" are false.
bool flagOf(const std::string& text) { return sameIgnoringCase(text, "true") || text == "1"; }

// Splits the text at '|': "A|B" gives A and B, "" gives no names, "A|" gives only A, and "|A"
// gives an empty name and then A. Engine failures from capabilitiesOf pass on unchanged; any other
// std::exception becomes a badArgument prefixed with what.
CapabilitySet capabilitiesOfText(const std::string& text, const std::string& what) {
    try {
        std::vector<std::string> names;
        std::string caps = text;
        for (size_t at = 0; !caps.empty();) {
            at = caps.find('|');
            names.push_back(caps.substr(0, at));
            caps = at == std::string::npos ? "" : caps.substr(at + 1);
        }
        return capabilitiesOf(names);
    } catch (const EngineFailure&) {
        throw;
    } catch (const std::exception& e) {
        throw EngineFailure::badArgument(what + ": " + e.what());
    }
}

namespace {


// One name for each set bit, in ascending index order.
std::vector<std::string> capabilityNames(const CapabilitySet& set) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < set.size(); ++i)
        if (set.test(i)) names.emplace_back(capabilityName(i));
    return names;
}

}  // namespace

// ---- the script ---------------------------------------------------------------------------------

void ScriptRunner::loadText(const std::string& xml) {
    {
        // Only the running check is made under the lock; the text is parsed after the lock is
        // released.
        std::lock_guard lock(mutex);
        if (running) throw EngineFailure::wrongState("a script cannot be loaded while the script runs");
    }
    machine::ScriptDefinition def;
    try {
        def = machine::readScriptText(xml, "script text");
    } catch (const machine::ScriptFileError& e) {
        // A parse error becomes an engine failure that carries the error's own status.
        throw EngineFailure(e.status(), VNTR_RV_FAILED, e.what());
    }
    loadDefinition(def);
}

// Consecutive runs on one device with equal parameters share one test set. Example: runs on D1/P,
// D1/P, D2/P, D1/P give three sets holding two, one and one test. A run whose device or test has
// no description is left out and does not change lastDevice. An empty hardware locator is written
// as "*".
std::string ScriptRunner::saveText() const {
    machine::ScriptDefinition def;
    std::lock_guard lock(mutex);
    def.description = description_;
    def.passes = passCount;
    const DeviceObject* lastDevice = nullptr;
    for (const auto& r : runs) {
        const machine::DeviceDescription* d = r->device->description;
        const machine::TestDescription* t = r->test->description;
        if (d == nullptr || t == nullptr) continue;
        // Runs one after another on one device with the same parameters share a test set.
        if (def.testSets.empty() || r->device.get() != lastDevice || def.testSets.back().parameters != r->parameters) {
            machine::ScriptTestSet set;
            set.device.capabilities = capabilityNames(r->device->capabilities);
            set.device.hwLocator = d->hwLocator.empty() ? "*" : d->hwLocator;
            set.parameters = r->parameters;
            def.testSets.push_back(std::move(set));
            lastDevice = r->device.get();
        }
        def.testSets.back().tests.push_back({t->guid, t->module, ""});
    }
    return machine::writeScriptText(def);
}

// Adds one run for each device the test lists that still exists; expired devices are skipped, and
// with none left nothing is added. A negative position goes unchanged to every add; otherwise the
// runs take consecutive places: position 3 with two devices gives 3 and 4.
void ScriptRunner::addTest(const std::shared_ptr<TestObject>& test, int64_t position, int64_t group) {
    if (!test) throw EngineFailure::badArgument("Script_add needs a test");
    std::vector<std::shared_ptr<DeviceObject>> devices;
    for (const auto& weak : test->devices)
        if (auto d = weak.lock()) devices.push_back(std::move(d));
    for (size_t i = 0; i < devices.size(); ++i)
        add(test, devices[i], position < 0 ? position : position + static_cast<int64_t>(i), group);
}

// The guid is matched without case and the first match is removed. Clearing the run's set makes
// TestSet_nextTestRun pass over it. Clamping the cursor keeps a walk over the runs within the
// shorter list.
void ScriptRunner::removeRun(const std::string& guid) {
    std::lock_guard lock(mutex);
    if (running) throw EngineFailure::wrongState("runs cannot be removed while the script runs");
    auto it = std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return sameIgnoringCase(r->guid, guid); });
    if (it == runs.end()) throw EngineFailure::badArgument("the script has no run " + guid);
    if (auto* d = (*it)->madeDetails()) d->testSet.reset();  // its set's walk skips it from now on
    runs.erase(it);
    cursor = std::min(cursor, runs.size());
}

// Copies the script parameters under the script lock. Then, under the set's lock, refuses a set
// already in the script and reads passes (at least 1) and parallel. It plans every run before
// adding any, so a failing plan leaves the script unchanged. Example: 2 passes of 3 planned runs
// at position 5 fill places 5 to 10; a negative position appends all six.
void ScriptRunner::addTestSet(const std::shared_ptr<TestSetObject>& set, int64_t position) {
    if (!set) throw EngineFailure::badArgument("Script_addTestSet needs a test set");
    std::vector<std::pair<std::string, std::string>> extra;
    {
        std::lock_guard lock(mutex);
        if (running) throw EngineFailure::wrongState("test sets cannot be added while the script runs");
        for (const auto& p : scriptParameters) extra.emplace_back(p->key, p->value);
    }
    int64_t passes;
    bool parallel;
    {
        std::lock_guard setLock(set->mutex);
        if (set->keptHandle != 0) throw EngineFailure::badArgument("the test set is in the script already");
        passes = std::max<int64_t>(1, set->passes);
        parallel = set->parallel;
    }
    // Every (test, device, parameters, times) the set stands for, checked before anything changes.
    const std::vector<PlannedRun> planned = planTestSet(*set, extra);

    // The runs of a parallel set share a group number made from the low 31 bits of the set's
    // handle; runs of other sets get NOT_IN_PAR_GROUP.
    const int64_t group = parallel ? static_cast<int64_t>(set->handle & 0x7FFFFFFF) : NOT_IN_PAR_GROUP;
    std::vector<std::weak_ptr<TestRunObject>> made;
    int64_t at = position;
    // Pass by pass: every planned run of the first pass, then all of them again for the next.
    for (int64_t pass = 0; pass < passes; ++pass) {
        for (const auto& p : planned) {
            auto run = add(p.test, p.device, at, group);
            if (at >= 0) ++at;
            run->parameters = p.parameters;
            auto& more = run->more();
            more.minSeconds = p.minSeconds;
            more.maxSeconds = p.maxSeconds;
            more.testSet = set;
            made.push_back(run);
        }
    }
    // The kept handle marks the set as in the script, so a second add is refused. It is also what
    // firstTestSet and nextTestSet return.
    uint64_t kept = engine.keep(set, TAG_TestSet);
    {
        std::lock_guard setLock(set->mutex);
        set->keptHandle = kept;
        set->runs = std::move(made);
        set->runCursor = 0;
    }
    std::lock_guard lock(mutex);
    testSets.push_back(set);
}

// Takes the set and every run whose details point at it out of the script, clamps both cursors,
// and clears keptHandle. After that the set can be added again, and its run walk gives 0.
void ScriptRunner::removeTestSet(const std::shared_ptr<TestSetObject>& set) {
    if (!set) throw EngineFailure::badArgument("Script_removeTestSet needs a test set");
    std::lock_guard lock(mutex);
    if (running) throw EngineFailure::wrongState("test sets cannot be removed while the script runs");
    auto it = std::find(testSets.begin(), testSets.end(), set);
    if (it == testSets.end()) throw EngineFailure::badArgument("the test set is not in the script");
    testSets.erase(it);
    setCursor = std::min(setCursor, testSets.size());
    runs.erase(std::remove_if(runs.begin(), runs.end(), [&](const auto& r) { return r->details().testSet == set; }), runs.end());
    cursor = std::min(cursor, runs.size());
    std::lock_guard setLock(set->mutex);
    set->keptHandle = 0;  // its kept handle stays valid until the engine stops, for whoever holds it
}

// Changes testSets and setCursor without taking the script's mutex, so the caller must hold it.
// Each set's own lock is taken to clear its kept handle.
void ScriptRunner::forgetTestSetsLocked() {
    for (const auto& set : testSets) {
        std::lock_guard setLock(set->mutex);
        set->keptHandle = 0;
    }
    testSets.clear();
    setCursor = 0;
}

// One cursor per script, shared by every caller: it restarts at the first set and gives 0 for an
// empty list. nextTestSet gives 0 once it has passed the end.
uint64_t ScriptRunner::firstTestSet() {
    std::lock_guard lock(mutex);
    setCursor = 0;
    return setCursor < testSets.size() ? testSets[setCursor++]->keptHandle : 0;
}

uint64_t ScriptRunner::nextTestSet() {
    std::lock_guard lock(mutex);
    return setCursor < testSets.size() ? testSets[setCursor++]->keptHandle : 0;
}

// Parameters are compared by object, so adding the same one twice keeps a single entry.
void ScriptRunner::addParameter(const std::shared_ptr<TestMatchParameterObject>& p) {
    if (!p) throw EngineFailure::badArgument("Script_addTestMatchParameter needs a parameter");
    std::lock_guard lock(mutex);
    if (std::find(scriptParameters.begin(), scriptParameters.end(), p) == scriptParameters.end())
        scriptParameters.push_back(p);
}

// Removing a parameter the script lacks changes nothing; the cursor is clamped so a walk in
// progress ends rather than skipping past the end.
void ScriptRunner::removeParameter(const std::shared_ptr<TestMatchParameterObject>& p) {
    std::lock_guard lock(mutex);
    scriptParameters.erase(std::remove(scriptParameters.begin(), scriptParameters.end(), p), scriptParameters.end());
    parameterCursor = std::min(parameterCursor, scriptParameters.size());
}

// Restarts the script's parameter walk; gives 0 when there are no parameters. nextParameter
// continues from the same cursor.
uint64_t ScriptRunner::firstParameter() {
    std::lock_guard lock(mutex);
    parameterCursor = 0;
    return parameterCursor < scriptParameters.size()
               ? containedHandle(engine, scriptParameters[parameterCursor++], TAG_TestMatchParameter)
               : 0;
}

uint64_t ScriptRunner::nextParameter() {
    std::lock_guard lock(mutex);
    return parameterCursor < scriptParameters.size()
               ? containedHandle(engine, scriptParameters[parameterCursor++], TAG_TestMatchParameter)
               : 0;
}

std::string ScriptRunner::description() const {
    std::lock_guard lock(mutex);
    return description_;
}
void ScriptRunner::setDescription(const std::string& text) {
    std::lock_guard lock(mutex);
    description_ = text;
}
int64_t ScriptRunner::errorLimit() const {
    std::lock_guard lock(mutex);
    return errorLimit_;
}
// Refused while the script runs; a negative limit becomes 0.
void ScriptRunner::setErrorLimit(int64_t limit) {
    std::lock_guard lock(mutex);
    if (running) throw EngineFailure::wrongState("the error limit cannot change while the script runs");
    errorLimit_ = std::max<int64_t>(0, limit);
}
int64_t ScriptRunner::errorCount() const {
    std::lock_guard lock(mutex);
    return errorCount_;
}
int64_t ScriptRunner::minTimePerTestInSeconds() const {
    std::lock_guard lock(mutex);
    return minTestSeconds;
}
// A negative minimum becomes 0. Unlike the error limit, it may change while the script runs.
void ScriptRunner::setMinTimePerTestInSeconds(int64_t seconds) {
    std::lock_guard lock(mutex);
    minTestSeconds = std::max<int64_t>(0, seconds);
}
bool ScriptRunner::msgBoxSupported() const {
    std::lock_guard lock(mutex);
    return msgBoxes;
}
void ScriptRunner::setMsgBoxSupported(bool on) {
    std::lock_guard lock(mutex);
    msgBoxes = on;
}
// Gives 0 if the script has never run. While it runs, endMs is still negative, so the clock's
// current value is used. Example: start 1000, pass start 4000, now 9000 gives 8000 for the whole
// run and 5000 for the current pass.
int64_t ScriptRunner::elapsedMs(bool currentPass) const {
    std::lock_guard lock(mutex);
    if (!running && endMs < 0) return 0;  // never run
    const int64_t end = endMs >= 0 ? endMs : clockLocked();
    return end - (currentPass ? passStartMs : startMs);
}
// 0 until a run has finished.
uint64_t ScriptRunner::finishedTest() const {
    std::lock_guard lock(mutex);
    return lastFinished ? lastFinished->handle : 0;
}
// Ignored unless the script runs, has not finished, and has no stop reason yet, so the first stop
// reason wins. Incrementing boxGeneration and notifying changed wake every waiter so it looks at
// the new deadline.
void ScriptRunner::maxTimeReached() {
    std::lock_guard lock(mutex);
    if (!running || finished || scriptStop != Stop::None) return;
    scriptStop = Stop::MaxTime;
    passDeadline = clockLocked();  // pending boxes are withdrawn as at the pass's own limit
    ++boxGeneration;
    changed.notify_all();
}

bool ScriptRunner::isRunning() const {
    std::lock_guard lock(mutex);
    return running;
}

// STATE_ALL gives every run. Locks are taken script first, then each run's, one run at a time.
std::vector<std::shared_ptr<TestRunObject>> ScriptRunner::runsIn(int32_t state) const {
    std::vector<std::shared_ptr<TestRunObject>> found;
    std::lock_guard lock(mutex);
    for (const auto& r : runs) {
        std::lock_guard runLock(r->mutex);
        if (state == engine::STATE_ALL || r->state == state) found.push_back(r);
    }
    return found;
}

// Within one lock, refuses while the script runs and swaps the script's runs, passes and missing
// items for the single run, one pass and an empty list. Restore's destructor puts the script's
// values back and resets the run cursor, even when run() throws.
void ScriptRunner::runAlone(const std::shared_ptr<TestRunObject>& single) {
    if (!single->test || !single->device) throw EngineFailure::badArgument("a run without a test or a device cannot run");
    std::vector<std::shared_ptr<TestRunObject>> scriptRuns;
    int64_t scriptPasses;
    std::vector<std::string> scriptMissing;
    {
        std::lock_guard lock(mutex);
        if (running) throw EngineFailure::wrongState("a run cannot run alone while the script runs");
        scriptRuns = std::exchange(runs, {single});
        scriptPasses = std::exchange(passCount, 1);
        scriptMissing = std::exchange(missingItems, {});
    }
    struct Restore {
        ScriptRunner& r;
        std::vector<std::shared_ptr<TestRunObject>>& runs;
        int64_t passes;
        std::vector<std::string>& missing;
        ~Restore() {
            std::lock_guard lock(r.mutex);
            r.runs = std::move(runs);
            r.passCount = passes;
            r.missingItems = std::move(missing);
            r.cursor = 0;
        }
    } restore{*this, scriptRuns, scriptPasses, scriptMissing};
    run();
}

// Only checks whether this run is among the active runs at this moment. If it is, the script's
// abort() is called; otherwise nothing happens.
void ScriptRunner::abortRun(const TestRunObject& r) {
    bool executing;
    {
        std::lock_guard lock(mutex);
        executing = std::any_of(activeRuns.begin(), activeRuns.end(), [&](const auto& a) { return a.get() == &r; });
    }
    if (executing) abort();
}

// ---- entries ------------------------------------------------------------------------------------

void registerScriptDefinitionEntries(Engine& e) {
    auto script = [&e](const Args& a) -> ScriptRunner& { return *e.get<ScriptRunner>(a.handle(0), TAG_Script); };
    // Turns an entry that returns nothing into one that returns Result::none().
    auto none = [](auto&& f) {
        return [f](const Args& a) {
            f(a);
            return Result::none();
        };
    };

    // Script.
    e.add("Script_loadFromString", none([script](const Args& a) { script(a).loadText(a.str(1)); }));
    // An empty name is refused before the text is built. writeAtomically's failures become engine
    // failures carrying its message.
    e.add("Script_save", none([script](const Args& a) {
              const std::string path = a.str(1);
              if (path.empty()) throw EngineFailure::badArgument("Script_save needs a file name");
              try {
                  base::writeAtomically(path, script(a).saveText());
              } catch (const base::WriteFailure& f) {
                  throw EngineFailure::failed(f.what());
              }
          }));
    // Arguments: the script, the test, its position and its group, passed on to addTest unchanged.
    e.add("Script_addTest", none([&e, script](const Args& a) {
              script(a).addTest(e.get<TestObject>(a.handle(1), TAG_Test), a.integer(2), a.integer(3));
          }));
    e.add("Script_addTestSet", none([&e, script](const Args& a) {
              script(a).addTestSet(e.get<TestSetObject>(a.handle(1), TAG_TestSet), a.integer(2));
          }));
    e.add("Script_removeTestSet", none([&e, script](const Args& a) {
              script(a).removeTestSet(e.get<TestSetObject>(a.handle(1), TAG_TestSet));
          }));
    e.add("Script_remove", none([script](const Args& a) { script(a).removeRun(a.str(1)); }));
    e.add("Script_addTestMatchParameter", none([&e, script](const Args& a) {
              script(a).addParameter(e.get<TestMatchParameterObject>(a.handle(1), TAG_TestMatchParameter));
          }));
    e.add("Script_removeTestMatchParameter", none([&e, script](const Args& a) {
              script(a).removeParameter(e.get<TestMatchParameterObject>(a.handle(1), TAG_TestMatchParameter));
          }));
    e.add("Script_firstTestMatchParameter", [script](const Args& a) { return Result::handle(script(a).firstParameter()); });
    e.add("Script_nextTestMatchParameter", [script](const Args& a) { return Result::handle(script(a).nextParameter()); });
    e.add("Script_firstTestSet", [script](const Args& a) { return Result::handle(script(a).firstTestSet()); });
    e.add("Script_nextTestSet", [script](const Args& a) { return Result::handle(script(a).nextTestSet()); });
    e.add("Script_finishedTest", [script](const Args& a) { return Result::handle(script(a).finishedTest()); });
    e.add("Script_aborted", none([script](const Args& a) { script(a).abort(); }));
    e.add("Script_maxTimeReachs", none([script](const Args& a) { script(a).maxTimeReached(); }));
    e.add("Script_description", [script](const Args& a) { return Result::text(script(a).description()); });
    e.add("Script_setDescription", none([script](const Args& a) { script(a).setDescription(a.str(1)); }));
    e.add("Script_errorCount", [script](const Args& a) { return Result::integer(script(a).errorCount()); });
    e.add("Script_errorLimit", [script](const Args& a) { return Result::integer(script(a).errorLimit()); });
    e.add("Script_setErrorLimit", none([script](const Args& a) { script(a).setErrorLimit(a.integer(1)); }));
    e.add("Script_elapsedTimeInMilliseconds",
          [script](const Args& a) { return Result::integer(script(a).elapsedMs(a.boolean(1))); });
    e.add("Script_msgBoxSupported", [script](const Args& a) { return Result::boolean(script(a).msgBoxSupported()); });
    e.add("Script_setMsgBoxSupported", none([script](const Args& a) { script(a).setMsgBoxSupported(a.boolean(1)); }));
    e.add("Script_minTimePerTestInSeconds",
          [script](const Args& a) { return Result::integer(script(a).minTimePerTestInSeconds()); });
    e.add("Script_setMinTimePerTestInSeconds",
          none([script](const Args& a) { script(a).setMinTimePerTestInSeconds(a.integer(1)); }));
    // The script's state texts, as scriptStateStr gives them.
    const std::pair<const char*, const char*> stateTexts[] = {
        {"Script_SCRIPT_STATE", "ScriptState"},       {"Script_SCRIPT_STATE_IDLE", "Idle"},
        {"Script_SCRIPT_STATE_RUNNING", "Running"},   {"Script_SCRIPT_STATE_MAXTIME_EXCEEDED", "MaxTimeExceeded"},
        {"Script_SCRIPT_STATE_ABORTING", "Aborting"}, {"Script_SCRIPT_STATE_ABORTED", "Aborted"},
        {"Script_SCRIPT_STATE_FINISHED", "Finished"},
    };
    // Each entry captures its own copy of the text and always returns it.
    for (const auto& [entry, text] : stateTexts) {
        std::string t = text;
        e.add(entry, [t](const Args&) { return Result::text(t); });
    }

    // TestMatchParameter: a key and a value.
    e.addReleaseEntry("TestMatchParameter", TAG_TestMatchParameter);
    // The index defaults to 0, for entries whose own object is the parameter; other entries pass 1
    // for their argument.
    auto parameter = [&e](const Args& a, uint32_t i = 0) {
        return e.get<TestMatchParameterObject>(a.handle(i), TAG_TestMatchParameter);
    };
    // Key and value are stored exactly as given, with no check; the proxy owns the handle.
    e.add("new_TestMatchParameter_0", [&e](const Args& a) {
        auto p = std::make_shared<TestMatchParameterObject>();
        p->key = a.str(0);
        p->value = a.str(1);
        p->handle = e.owned(p, TAG_TestMatchParameter);
        return Result::handle(p->handle);
    });
    e.add("TestMatchParameter_key", [parameter](const Args& a) { return Result::text(parameter(a)->key); });
    e.add("TestMatchParameter_value", [parameter](const Args& a) { return Result::text(parameter(a)->value); });
    e.add("TestMatchParameter_toString",
          [parameter](const Args& a) { return Result::text(parameter(a)->key + "=" + parameter(a)->value); });

    // TestMatch: text fields with getters and setters, and parameters.
    e.addReleaseEntry("TestMatch", TAG_TestMatch);
    auto match = [&e](const Args& a) { return e.get<TestMatchObject>(a.handle(0), TAG_TestMatch); };
    e.add("new_TestMatch_0", [&e](const Args&) {
        auto m = std::make_shared<TestMatchObject>();
        m->handle = e.owned(m, TAG_TestMatch);
        return Result::handle(m->handle);
    });
    // Each name gives a getter and a setter: "key" makes TestMatch_key and TestMatch_setKey, and
    // "isDestructive" makes TestMatch_isDestructive and TestMatch_setIsDestructive. Every field is
    // stored and returned as text. REQUIRED is handled below, because its getter returns a
    // boolean.
    const std::pair<const char*, MatchField> fields[] = {
        {"key", KEY},           {"module", MODULE},      {"capabilities", CAPABILITIES},
        {"isDestructive", DESTRUCTIVE}, {"isInteractive", INTERACTIVE}, {"isRisky", RISKY},
        {"minTimePerTest", MIN_TIME},   {"maxTimePerTest", MAX_TIME},
    };
    for (const auto& [name, field] : fields) {
        std::string getter = std::string("TestMatch_") + name;
        std::string setter = std::string("TestMatch_set") + static_cast<char>(std::toupper(name[0])) + (name + 1);
        // A copy of the field, for the lambdas to capture by value.
        MatchField f = field;
        e.add(getter, [match, f](const Args& a) {
            auto m = match(a);
            std::lock_guard lock(m->mutex);
            return Result::text(m->fields[f]);
        });
        e.add(setter, none([match, f](const Args& a) {
                  auto m = match(a);
                  std::lock_guard lock(m->mutex);
                  m->fields[f] = a.str(1);
              }));
    }
    // The stored text is read through flagOf: "TRUE" or "1" give true, and any other text gives
    // false.
    e.add("TestMatch_isRequired", [match](const Args& a) {
        auto m = match(a);
        std::lock_guard lock(m->mutex);
        return Result::boolean(flagOf(m->fields[REQUIRED]));
    });
    e.add("TestMatch_setIsRequired", none([match](const Args& a) {
              auto m = match(a);
              std::lock_guard lock(m->mutex);
              m->fields[REQUIRED] = a.str(1);
          }));
    // Appends without checking for duplicates, unlike the script's own parameter list.
    e.add("TestMatch_addTestMatchParameter", none([match, parameter](const Args& a) {
              auto p = parameter(a, 1);
              auto m = match(a);
              std::lock_guard lock(m->mutex);
              m->parameters.push_back(p);
          }));
    // Restarts the match's parameter walk. An empty list gives 0 and leaves the cursor at 0;
    // TestMatch_nextTestMatchParameter gives 0 once it passes the end.
    e.add("TestMatch_firstTestMatchParameter", [&e, match](const Args& a) {
        auto m = match(a);
        std::lock_guard lock(m->mutex);
        m->parameterCursor = 0;
        return Result::handle(m->parameters.empty() ? 0
                                                    : containedHandle(e, m->parameters[m->parameterCursor++], TAG_TestMatchParameter));
    });
    e.add("TestMatch_nextTestMatchParameter", [&e, match](const Args& a) {
        auto m = match(a);
        std::lock_guard lock(m->mutex);
        return Result::handle(m->parameterCursor < m->parameters.size()
                                  ? containedHandle(e, m->parameters[m->parameterCursor++], TAG_TestMatchParameter)
                                  : 0);
    });
    e.add("TestMatch_toString", [match](const Args& a) {
        auto m = match(a);
        std::lock_guard lock(m->mutex);
        // Example: key "K", module "M" and no capabilities give "TestMatch[K in M]"; empty parts
        // are left out along with their words.
        return Result::text("TestMatch[" + m->fields[KEY] + (m->fields[MODULE].empty() ? "" : " in " + m->fields[MODULE]) +
                            (m->fields[CAPABILITIES].empty() ? "" : " on " + m->fields[CAPABILITIES]) + "]");
    });

    // TestSet: description, parallel, passes, minimum and maximum time per test, given as texts.
    e.addReleaseEntry("TestSet", TAG_TestSet);
    auto set = [&e](const Args& a) { return e.get<TestSetObject>(a.handle(0), TAG_TestSet); };
    // Every argument is text. Passes "" or "0" become 1, and "abc" throws. An empty minimum or
    // maximum becomes 0. The parallel flag uses flagOf.
    e.add("new_TestSet_0", [&e](const Args& a) {
        auto t = std::make_shared<TestSetObject>();
        t->description = a.str(0);
        t->parallel = flagOf(a.str(1));
        t->passes = std::max<int64_t>(1, numberOf(a.str(2), "passes"));
        t->minTimePerTest = numberOf(a.str(3), "minTimePerTest");
        t->maxTimePerTest = numberOf(a.str(4), "maxTimePerTest");
        t->handle = e.owned(t, TAG_TestSet);
        return Result::handle(t->handle);
    });
    e.add("TestSet_description", [set](const Args& a) { return Result::text(set(a)->description); });
    e.add("TestSet_isParallel", [set](const Args& a) { return Result::boolean(set(a)->parallel); });
    e.add("TestSet_passes", [set](const Args& a) { return Result::integer(set(a)->passes); });
    e.add("TestSet_minTimePerTest", [set](const Args& a) { return Result::integer(set(a)->minTimePerTest); });
    e.add("TestSet_maxTimePerTest", [set](const Args& a) { return Result::integer(set(a)->maxTimePerTest); });
    // The match is looked up before the set's lock is taken, so only the append happens under the
    // lock.
    e.add("TestSet_addTestMatch", none([&e, set](const Args& a) {
              auto m = e.get<TestMatchObject>(a.handle(1), TAG_TestMatch);
              auto t = set(a);
              std::lock_guard lock(t->mutex);
              t->matches.push_back(m);
          }));
    e.add("TestSet_addTestMatchParameter", none([set, parameter](const Args& a) {
              auto p = parameter(a, 1);
              auto t = set(a);
              std::lock_guard lock(t->mutex);
              t->parameters.push_back(p);
          }));
    // The walks of a set. The walked objects are the set's own: a walk hands out their handles.
    e.add("TestSet_firstTestMatch", [&e, set](const Args& a) {
        auto t = set(a);
        std::lock_guard lock(t->mutex);
        t->matchCursor = 0;
        return Result::handle(t->matches.empty() ? 0 : containedHandle(e, t->matches[t->matchCursor++], TAG_TestMatch));
    });
    // Continues the cursor set by TestSet_firstTestMatch and gives 0 once past the end; the
    // parameter walks below work the same way.
    e.add("TestSet_nextTestMatch", [&e, set](const Args& a) {
        auto t = set(a);
        std::lock_guard lock(t->mutex);
        return Result::handle(t->matchCursor < t->matches.size() ? containedHandle(e, t->matches[t->matchCursor++], TAG_TestMatch)
                                                                 : 0);
    });
    e.add("TestSet_firstTestMatchParameter", [&e, set](const Args& a) {
        auto t = set(a);
        std::lock_guard lock(t->mutex);
        t->parameterCursor = 0;
        return Result::handle(t->parameters.empty()
                                  ? 0
                                  : containedHandle(e, t->parameters[t->parameterCursor++], TAG_TestMatchParameter));
    });
    e.add("TestSet_nextTestMatchParameter", [&e, set](const Args& a) {
        auto t = set(a);
        std::lock_guard lock(t->mutex);
        return Result::handle(t->parameterCursor < t->parameters.size()
                                  ? containedHandle(e, t->parameters[t->parameterCursor++], TAG_TestMatchParameter)
                                  : 0);
    });
    // Its runs in the script; a removed run is skipped.
    auto nextRun = [](TestSetObject& t) -> uint64_t {
        // Called with the set's lock held. Skips runs that no longer exist and runs whose set is
        // now another or none (removed from the script, or moved by TestRun_setTestSet). Example:
        // runs a, b (removed), c give a, c, then 0.
        while (t.runCursor < t.runs.size())
            if (auto r = t.runs[t.runCursor++].lock(); r && r->details().testSet.get() == &t) return r->handle;
        return 0;
    };
    e.add("TestSet_firstTestRun", [set, nextRun](const Args& a) {
        auto t = set(a);
        std::lock_guard lock(t->mutex);
        t->runCursor = 0;
        // A set that is not in the script walks no runs, even if its list still has some.
        return Result::handle(t->keptHandle == 0 ? 0 : nextRun(*t));
    });
    e.add("TestSet_nextTestRun", [set, nextRun](const Args& a) {
        auto t = set(a);
        std::lock_guard lock(t->mutex);
        return Result::handle(t->keptHandle == 0 ? 0 : nextRun(*t));
    });
    // Example: "TestSet[nightly, parallel, 2 test matches]"; ", parallel" appears only for
    // parallel sets.
    e.add("TestSet_toString", [set](const Args& a) {
        auto t = set(a);
        std::lock_guard lock(t->mutex);
        return Result::text("TestSet[" + t->description + (t->parallel ? ", parallel" : "") + ", " +
                            std::to_string(t->matches.size()) + " test matches]");
    });

    // TestRun: the rest of its interface.
    auto run = [&e](const Args& a, uint32_t i = 0) { return e.get<TestRunObject>(a.handle(i), TAG_TestRun); };
    // Looks up the run from argument 0 and holds its mutex while f builds the result.
    auto locked = [run](auto&& f) {
        return [run, f](const Args& a) {
            auto r = run(a);
            std::lock_guard lock(r->mutex);
            return f(*r, a);
        };
    };
    e.add("TestRun_setCurrentPass", locked([](TestRunObject& r, const Args& a) {
              r.pass = a.integer(1);
              return Result::none();
          }));
    // Boxes come out in the order they were added. Reads through madeDetails, so a run with no
    // details or no boxes gives 0.
    e.add("TestRun_nextMessageBox", locked([](TestRunObject& r, const Args&) {
              TestRunDetails* d = r.madeDetails();
              if (d == nullptr || d->boxes.empty()) return Result::handle(0);
              uint64_t h = d->boxes.front()->handle;
              d->boxes.pop_front();
              return Result::handle(h);
          }));
    // The box is looked up before the run's lock is taken.
    e.add("TestRun_addMessageBox", [&e, run](const Args& a) {
        auto box = e.get<MessageBoxObject>(a.handle(1), TAG_MessageBox);
        auto r = run(a);
        std::lock_guard lock(r->mutex);
        r->more().boxes.push_back(box);
        return Result::none();
    });
    // Gives the set's kept handle, which is 0 once the set has left the script.
    e.add("TestRun_testSet", [run](const Args& a) {
        auto set = run(a)->details().testSet;  // set only while the script is idle
        if (!set) return Result::handle(0);
        std::lock_guard lock(set->mutex);
        return Result::handle(set->keptHandle);
    });
    // Handle 0 detaches the run from its set. Otherwise the set must be in the script: the run
    // points at it and is appended to the set's runs, so the set's run walk finds it.
    e.add("TestRun_setTestSet", [&e, run](const Args& a) {
        auto r = run(a);
        if (a.handle(1) == 0) {
            if (auto* d = r->madeDetails()) d->testSet.reset();
            return Result::none();
        }
        auto set = e.get<TestSetObject>(a.handle(1), TAG_TestSet);
        std::lock_guard setLock(set->mutex);
        if (set->keptHandle == 0) throw EngineFailure::badArgument("the test set is not in the script");
        r->more().testSet = set;
        set->runs.push_back(r);
        return Result::none();
    });
    // The state's code is taken from the TestState value and stored as it is, without any check on
    // the change.
    e.add("TestRun_setState", [&e, run](const Args& a) {
        int32_t code = e.get<StateValue>(a.handle(1), TAG_TestState)->code;
        auto r = run(a);
        std::lock_guard lock(r->mutex);
        r->state = code;
        return Result::none();
    });
    // The other run's progress becomes this one's.
    e.add("TestRun_update", [run](const Args& a) {
        // Copies the other run's fields under its lock, then writes them under this run's lock, so
        // the two locks are never held together. Updating a run from itself returns at once.
        auto r = run(a);
        auto other = run(a, 1);
        if (r == other) return Result::none();
        int32_t state, result, percent;
        std::string progress;
        int64_t pass;
        {
            std::lock_guard lock(other->mutex);
            state = other->state;
            result = other->result;
            percent = other->percent;
            progress = other->progress;
            pass = other->pass;
        }
        std::lock_guard lock(r->mutex);
        r->state = state;
        r->result = result;
        r->percent = percent;
        r->progress = std::move(progress);
        r->pass = pass;
        return Result::none();
    });
    e.add("TestRun_errorCount", locked([](TestRunObject& r, const Args&) { return Result::integer(r.details().errorCount); }));
    e.add("TestRun_errorLimit", locked([](TestRunObject& r, const Args&) { return Result::integer(r.details().errorLimit); }));
    // A negative limit becomes 0; the minimum and maximum times below do the same.
    e.add("TestRun_setErrorLimit", locked([](TestRunObject& r, const Args& a) {
              r.more().errorLimit = std::max<int64_t>(0, a.integer(1));
              return Result::none();
          }));
    e.add("TestRun_minTime", locked([](TestRunObject& r, const Args&) { return Result::integer(r.details().minSeconds); }));
    e.add("TestRun_setMinTime", locked([](TestRunObject& r, const Args& a) {
              r.more().minSeconds = std::max<int64_t>(0, a.integer(1));
              return Result::none();
          }));
    e.add("TestRun_maxTime", locked([](TestRunObject& r, const Args&) { return Result::integer(r.details().maxSeconds); }));
    e.add("TestRun_setMaxTime", locked([](TestRunObject& r, const Args& a) {
              r.more().maxSeconds = std::max<int64_t>(0, a.integer(1));
              return Result::none();
          }));
    e.add("TestRun_msgBoxSupported", locked([](TestRunObject& r, const Args&) { return Result::boolean(r.details().msgBoxes); }));
    e.add("TestRun_setMsgBoxSupported", locked([](TestRunObject& r, const Args& a) {
              r.more().msgBoxes = a.boolean(1);
              return Result::none();
          }));
    // In milliseconds, or whole seconds without the flag; up to now while it runs, 0 before.
    e.add("TestRun_elapsedTime", [run](const Args& a) {
        // A negative start means the run never started, so the result is 0. A negative end means
        // it still runs, so the script runner's clock gives now. Example: start 2000, now 7500
        // gives 5500 with the flag and 5 without, since the division drops the remainder.
        auto r = run(a);
        int64_t start, end;
        {
            std::lock_guard lock(r->mutex);
            start = r->details().startMs;
            end = r->details().endMs;
        }
        if (start < 0) return Result::integer(0);
        if (end < 0) end = scriptRunner().now();
        return Result::integer(a.boolean(1) ? end - start : (end - start) / 1000);
    });
    // Gives the run's kept handle, not the handle of the proxy that asked.
    e.add("TestRun_getImp", [run](const Args& a) { return Result::handle(run(a)->handle); });
    // Detail 0 gives the guid; more adds the test, the device and then the state.
    e.add("TestRun_toString", [run](const Args& a) {
        // Detail 0 or less gives the guid alone. Detail 1 adds "test @ device" guids, with "-" for
        // a missing one. Detail 2 or more also adds the state name, the result name and the
        // percent.
        auto r = run(a);
        const int64_t detail = a.integer(1);
        std::string text = r->guid;
        if (detail > 0) {
            text += " " + (r->test && r->test->description ? r->test->description->guid : std::string("-")) + " @ " +
                    (r->device && r->device->description ? r->device->description->guid : std::string("-"));
        }
        if (detail > 1) {
            std::lock_guard lock(r->mutex);
            text += " " + engine::testStateName(r->state) + " " + engine::testResultName(r->result) + " " +
                    std::to_string(r->percent) + "%";
        }
        return Result::text(text);
    });

    // TestRunEvent.
    auto event = [&e](const Args& a) { return e.get<TestRunEventObject>(a.handle(0), TAG_TestRunEvent); };
    e.add("TestRunEvent_getImp", [event](const Args& a) { return Result::handle(event(a)->handle); });
    e.add("TestRunEvent_toString", [event](const Args& a) {
        auto ev = event(a);
        // A missing message shows as empty. The customer code is added only when the detail is
        // above 0 and the event has one.
        std::string text = engine::eventTypeName(ev->type) + ": " + ev->message.value_or("");
        if (a.integer(1) > 0 && ev->customerCode) text += " [" + *ev->customerCode + "]";
        return Result::text(text);
    });

    // MessageBox.
    auto box = [&e](const Args& a) { return e.get<MessageBoxObject>(a.handle(0), TAG_MessageBox); };
    // A timeout of 0 or less is reported as this value.
    constexpr int64_t INFINITE_TIMEOUT = -1;
    e.add("MessageBox_INFINITE_TIMEOUT", [](const Args&) { return Result::integer(INFINITE_TIMEOUT); });
    e.add("MessageBox_NO_INPUT_YET", [](const Args&) { return Result::text(""); });
    e.add("MessageBox_timeout",
          [box](const Args& a) { return Result::integer(box(a)->timeoutMs > 0 ? box(a)->timeoutMs : INFINITE_TIMEOUT); });
    // Every question holds its test until it is answered or withdrawn.
    e.add("MessageBox_modal", [box](const Args& a) {
        // Only checks that the handle is a message box.
        box(a);
        return Result::boolean(true);
    });
    e.add("MessageBox_getHostGuid", [box](const Args& a) { return Result::text(box(a)->hostGuid); });

    // A run's parameters, as views by key; made on each walk step, kept by the engine.
    auto parameterView = [&e](const std::shared_ptr<TestRunObject>& r, const std::string& key) {
        auto p = std::make_shared<TestParameterObject>();
        p->run = r;
        p->key = key;
        p->handle = e.keep(p, TAG_TestParameter);
        return p->handle;
    };
    // Hands out index 0 itself, so the cursor is set to 1. The view is made after the run's lock
    // is released. No parameters gives 0 and leaves the cursor unchanged.
    e.add("TestRun_firstParameter", [run, parameterView](const Args& a) {
        auto r = run(a);
        std::string key;
        {
            std::lock_guard lock(r->mutex);
            if (r->parameters.empty()) return Result::handle(0);
            r->more().parameterCursor = 1;
            key = r->parameters[0].first;
        }
        return Result::handle(parameterView(r, key));
    });
    // Continues from the cursor; once past the end it gives 0.
    e.add("TestRun_nextParameter", [run, parameterView](const Args& a) {
        auto r = run(a);
        std::string key;
        {
            std::lock_guard lock(r->mutex);
            size_t& cursor = r->more().parameterCursor;
            if (cursor >= r->parameters.size()) return Result::handle(0);
            key = r->parameters[cursor++].first;
        }
        return Result::handle(parameterView(r, key));
    });
    // The key is matched without case, but the view keeps the run's own spelling, so the exact
    // comparison in valueOf finds it later.
    e.add("TestRun_parameter", [run, parameterView](const Args& a) {
        auto r = run(a);
        const std::string wanted = a.str(1);
        std::string key;
        {
            std::lock_guard lock(r->mutex);
            for (const auto& [k, v] : r->parameters)
                if (sameIgnoringCase(k, wanted)) {
                    key = k;
                    break;
                }
        }
        return Result::handle(key.empty() ? 0 : parameterView(r, key));
    });

    // TestParameter: reads the run's parameter of its key each time.
    e.addProxyEntries("TestParameter", TAG_TestParameter);
    // A strong pointer to the run for the length of one entry, so the run stays alive between the
    // lookup and the reading.
    struct Reading {
        std::shared_ptr<TestRunObject> run;
        std::string key;
    };
    auto reading = [&e](const Args& a) {
        auto p = e.get<TestParameterObject>(a.handle(0), TAG_TestParameter);
        auto r = p->run.lock();
        if (!r) throw EngineFailure::wrongState("the parameter's run is gone");
        return Reading{r, p->key};
    };
    // The first entry with exactly this key wins. If the key is gone from the run, the call
    // throws.
    auto valueOf = [](const Reading& p) -> std::string {
        std::lock_guard lock(p.run->mutex);
        for (const auto& [k, v] : p.run->parameters)
            if (k == p.key) return v;
        throw EngineFailure::wrongState("the run has no parameter " + p.key + " any more");
    };
    e.add("TestParameter_key", [reading](const Args& a) { return Result::text(reading(a).key); });
    // The engine has no texts of its own for parameters: the key is their name.
    e.add("TestParameter_localizedName", [reading](const Args& a) { return Result::text(reading(a).key); });
    e.add("TestParameter_localizedDescription", [reading](const Args& a) {
        reading(a);
        return Result::text("");
    });
    // The text is wrapped as a STRING value that the proxy owns.
    e.add("TestParameter_value", [&e, reading, valueOf](const Args& a) {
        auto v = std::make_shared<ValueObject>(ValueObject{"STRING", {valueOf(reading(a))}});
        return Result::handle(e.owned(v, TAG_Value));
    });
    // A key counts as set by the client once TestParameter_setValue has taken a value for it;
    // every other key counts as coming from the settings file.
    e.add("TestParameter_valueSource", [&e, reading](const Args& a) {
        auto p = reading(a);
        auto v = std::make_shared<ParameterSourceValue>();
        std::lock_guard lock(p.run->mutex);
        const auto& keys = p.run->details().clientKeys;
        bool client = std::find(keys.begin(), keys.end(), p.key) != keys.end();
        v->code = client ? SOURCE_CLIENT : SOURCE_SETTINGSFILE;
        return Result::handle(e.owned(v, TAG_ParameterSource));
    });
    // Takes the value's text; refused (false) while the run executes.
    e.add("TestParameter_setValue", [&e, reading](const Args& a) {
        auto p = reading(a);
        if (a.handle(1) == 0) throw EngineFailure::badArgument("TestParameter_setValue needs a value");
        const std::string text = e.get<ValueObject>(a.handle(1), TAG_Value)->text();
        std::lock_guard lock(p.run->mutex);
        if (p.run->state == engine::STATE_INITIALIZING || p.run->state == engine::STATE_RUNNING ||
            p.run->state == engine::STATE_ABORTING)
            return Result::boolean(false);
        for (auto& [k, v] : p.run->parameters)
            if (k == p.key) v = text;
        auto& keys = p.run->more().clientKeys;
        if (std::find(keys.begin(), keys.end(), p.key) == keys.end()) keys.push_back(p.key);
        return Result::boolean(true);
    });
    // Gives the view's own handle.
    e.add("TestParameter_getImp", [&e](const Args& a) {
        return Result::handle(e.get<TestParameterObject>(a.handle(0), TAG_TestParameter)->handle);
    });
    e.add("TestParameter_toString", [reading, valueOf](const Args& a) {
        auto p = reading(a);
        return Result::text(p.key + "=" + valueOf(p));
    });

    // TestAndParameters and TestDeviceAndParameters: a test (and a device) with a parameter list.
    // A list given as handle 0 is a new, empty one; the pairing holds the list, not a copy.
    auto arrayOf = [&e](uint64_t h) {
        // Handle 0 gives a new, empty list that nothing else holds. Any other handle gives the
        // existing list itself, so later changes to it show in the pairing.
        if (h == 0) return std::make_shared<ParameterArrayObject>();
        return e.get<ParameterArrayObject>(h, TAG_ParameterArray);
    };
    // Handle 0 gives no test.
    auto testOf = [&e](uint64_t h) { return h == 0 ? nullptr : e.get<TestObject>(h, TAG_Test); };
    e.addReleaseEntry("TestAndParameters", TAG_TestAndParameters);
    auto pairing = [&e](const Args& a) { return e.get<TestAndParametersObject>(a.handle(0), TAG_TestAndParameters); };
    // No test, and a new empty list.
    e.add("new_TestAndParameters_0", [&e](const Args&) {
        auto p = std::make_shared<TestAndParametersObject>();
        p->parameters = std::make_shared<ParameterArrayObject>();
        return Result::handle(p->handle = e.owned(p, TAG_TestAndParameters));
    });
    e.add("new_TestAndParameters_1", [&e, arrayOf, testOf](const Args& a) {
        auto p = std::make_shared<TestAndParametersObject>();
        p->test = testOf(a.handle(0));
        p->parameters = arrayOf(a.handle(1));
        return Result::handle(p->handle = e.owned(p, TAG_TestAndParameters));
    });
    e.add("TestAndParameters_test", [pairing](const Args& a) {
        auto t = pairing(a)->test;
        return Result::handle(t ? t->handle : 0);
    });
    // Hands out a handle to the list the pairing holds, not to a copy of it.
    e.add("TestAndParameters_parameters",
          [&e, pairing](const Args& a) { return Result::handle(containedHandle(e, pairing(a)->parameters, TAG_ParameterArray)); });
    // Appends to the shared list, so every holder of that list sees the new parameter.
    e.add("TestAndParameters_addParameter", [pairing, parameter](const Args& a) {
        auto p = parameter(a, 1);
        auto list = pairing(a)->parameters;
        std::lock_guard lock(list->mutex);
        list->items.push_back(p);
        return Result::none();
    });
    e.addReleaseEntry("TestDeviceAndParameters", TAG_TestDeviceAndParameters);
    auto triple = [&e](const Args& a) {
        return e.get<TestDeviceAndParametersObject>(a.handle(0), TAG_TestDeviceAndParameters);
    };
    // Arguments: device (0 for none), test (0 for none), list, minimum time and maximum time; the
    // times are stored without any check.
    e.add("new_TestDeviceAndParameters_0", [&e, arrayOf, testOf](const Args& a) {
        auto p = std::make_shared<TestDeviceAndParametersObject>();
        if (a.handle(0) != 0) p->device = e.get<DeviceObject>(a.handle(0), TAG_Device);
        p->test = testOf(a.handle(1));
        p->parameters = arrayOf(a.handle(2));
        p->minTime = a.integer(3);
        p->maxTime = a.integer(4);
        return Result::handle(p->handle = e.owned(p, TAG_TestDeviceAndParameters));
    });
    e.add("TestDeviceAndParameters_device", [triple](const Args& a) {
        auto d = triple(a)->device;
        return Result::handle(d ? d->handle : 0);
    });
    e.add("TestDeviceAndParameters_test", [triple](const Args& a) {
        auto t = triple(a)->test;
        return Result::handle(t ? t->handle : 0);
    });
    e.add("TestDeviceAndParameters_parameters",
          [&e, triple](const Args& a) { return Result::handle(containedHandle(e, triple(a)->parameters, TAG_ParameterArray)); });
    e.add("TestDeviceAndParameters_minTime", [triple](const Args& a) { return Result::integer(triple(a)->minTime); });
    e.add("TestDeviceAndParameters_maxTime", [triple](const Args& a) { return Result::integer(triple(a)->maxTime); });

    // TestRun's own constructors: runs outside the script, owned by their proxies (the engine
    // keeps another handle for its callbacks). The first has no test and no device.
    e.add("new_TestRun_0", [&e](const Args&) {
        // Two handles: the kept one goes into r->handle for callbacks and walks, while the proxy
        // gets an owned one.
        auto r = std::make_shared<TestRunObject>();
        r->handle = e.keep(r, TAG_TestRun);
        return Result::handle(e.owned(r, TAG_TestRun));
    });
    e.add("new_TestRun_1", [&e](const Args& a) {
        auto test = e.get<TestObject>(a.handle(0), TAG_Test);
        auto device = e.get<DeviceObject>(a.handle(1), TAG_Device);
        return Result::handle(e.owned(scriptRunner().makeStandalone(test, device), TAG_TestRun));
    });
    // From an implementation object (a run's handle): a new run of the same test and device.
    e.add("new_TestRun_2", [&e, run](const Args& a) {
        // Copies only the test and the device, and refuses a run that lacks either.
        auto of = run(a);
        if (!of->test || !of->device) throw EngineFailure::badArgument("the run has no test or device to copy");
        return Result::handle(e.owned(scriptRunner().makeStandalone(of->test, of->device), TAG_TestRun));
    });
    // Blocks while runAlone runs the script with this single run, then returns the run's kept
    // handle.
    e.add("TestRun_run", [run](const Args& a) {
        auto r = run(a);
        scriptRunner().runAlone(r);
        return Result::handle(r->handle);
    });
    // Has an effect only while this run is among the script's active runs.
    e.add("TestRun_abort", [run](const Args& a) {
        scriptRunner().abortRun(*run(a));
        return Result::none();
    });
}

}  // namespace vntr::omrel
