// The entries of the engine's script and its execution: Script, TestRun, TestRunEvent,
// MessageBox and the values TestResult, TestState and EventType; and the test controls of the
// runner (step mode, clock).

#include <array>
#include <filesystem>

#include "ScriptRunner.h"

namespace vntr::omrel {

namespace {

// The named constants of a value class, one engine object each, made on first use.
template <class V>
class Constants {
public:
    // The tag given here is attached to every constant this table makes, so the value-class
    // entries that look a handle up under that same tag accept these constants.
    Constants(Engine& e, Tag tag) : engine(e), tag(tag) {}
    // Returns one handle per code. The first request for a code makes a constant value that lives
    // as long as the engine, and later requests return that same handle. Codes outside the class's
    // named list are accepted and made the same way.
    uint64_t handleOf(int32_t code) {
        std::lock_guard lock(mutex);
        // A linear scan under the lock. The list grows by one pair for each distinct code ever
        // requested.
        for (const auto& [c, h] : made)
            if (c == code) return h;
        auto v = std::make_shared<V>();
        v->code = code;
        // The constant flag is what makes operatorAssign refuse this value.
        v->constant = true;
        uint64_t h = engine.handles.add(v, tag, Lifetime::Constant);
        made.emplace_back(code, h);
        return h;
    }

private:
    Engine& engine;
    Tag tag;
    std::mutex mutex;
    // Pairs of code and handle, in the order they were first requested.
    std::vector<std::pair<int32_t, uint64_t>> made;
};

struct NamedCode {
    const char* name;
    int32_t code;
};

// Constants, value, text and equality of TestResult, TestState and EventType.
template <class V, size_t N>
void addValueClass(Engine& e, const std::string& cls, Tag tag, const std::array<NamedCode, N>& names,
                   std::shared_ptr<Constants<V>> constants, std::string (*nameOf)(int32_t)) {
    // All entries of one value class are named cls plus a suffix. For example, cls "TestState"
    // gives "TestState_value" and one "TestState_<name>" entry for each named code.
    e.addProxyEntries(cls, tag);
    for (const NamedCode& n : names) {
        // The code is copied out of the array entry so that each lambda captures its own number.
        int32_t code = n.code;
        // Each named entry resolves through the shared Constants table, so two calls of the same
        // entry return the same handle.
        e.add(cls + "_" + n.name, [constants, code](const Args&) { return Result::handle(constants->handleOf(code)); });
    }
    e.add(cls + "_value", [&e, tag](const Args& a) { return Result::integer(e.get<V>(a.handle(0), tag)->code); });
    e.add(cls + "_toString", [&e, tag, nameOf](const Args& a) { return Result::text(nameOf(e.get<V>(a.handle(0), tag)->code)); });
    e.add(cls + "_operatorEquals", [&e, tag](const Args& a) {
        // A missing other value (handle 0) is never equal. Comparison is by code alone, so a
        // constant and an owned copy with the same code compare equal.
        if (a.handle(1) == 0) return Result::boolean(false);
        return Result::boolean(e.get<V>(a.handle(0), tag)->code == e.get<V>(a.handle(1), tag)->code);
    });
    e.add(cls + "_operatorNotEquals", [&e, tag](const Args& a) {
        if (a.handle(1) == 0) return Result::boolean(true);
        return Result::boolean(e.get<V>(a.handle(0), tag)->code != e.get<V>(a.handle(1), tag)->code);
    });
    // The receiver takes the other's value; a constant refuses.
    e.add(cls + "_operatorAssign", [&e, tag, cls](const Args& a) {
        auto target = e.get<V>(a.handle(0), tag);
        // The other value is checked and read before the receiver's constant flag. A call with
        // both a missing value and a constant receiver therefore reports the bad argument.
        if (a.handle(1) == 0) throw EngineFailure::badArgument(cls + "_operatorAssign needs a value");
        int32_t code = e.get<V>(a.handle(1), tag)->code;
        if (target->constant) throw EngineFailure::wrongState("a constant of " + cls + " cannot be assigned");
        target->code = code;
        // It returns the receiver's own handle, so the caller keeps the object it assigned into.
        return Result::handle(a.handle(0));
    });
}

// A new owned value of a class with the code of another (its copy constructor).
template <class V>
uint64_t ownedCopy(Engine& e, Tag tag, uint64_t of, const std::string& cls) {
    if (of == 0) throw EngineFailure::badArgument("a copy of " + cls + " needs a value");
    auto v = std::make_shared<V>();
    // The code is an atomic, so it is read with load. The copy gets a fresh atomic that holds only
    // the current number.
    v->code = e.get<V>(of, tag)->code.load();
    return e.owned(v, tag);
}

// Each row comes from the macro in the included definition file and expands to the name as text
// and its number. The array's size must hold every row that file lists.
const std::array<NamedCode, 22> RESULTS = {{
#define VNTR_TEST_RESULT(name, number) {#name, number},
#include "vntr/test_results.def"
}};
const std::array<NamedCode, 6> STATES = {{
#define VNTR_TEST_STATE(name, number) {#name, number},
#include "vntr/test_states.def"
}};
const std::array<NamedCode, 4> EVENT_TYPES = {{
#define VNTR_EVENT_TYPE(name, number) {#name, number},
#include "vntr/event_types.def"
}};
const std::array<NamedCode, 3> SOURCES = {{
    {"NOTSET", SOURCE_NOTSET}, {"SETTINGSFILE", SOURCE_SETTINGSFILE}, {"CLIENT", SOURCE_CLIENT}}};
// Names a parameter source code for toString. An unlisted code gives "?" followed by the number,
// so 7 gives "?7".
std::string sourceName(int32_t code) {
    for (const NamedCode& n : SOURCES)
        if (n.code == code) return n.name;
    return "?" + std::to_string(code);
}

const std::array<NamedCode, 24> BOX_CONSTANTS = {{
#define VNTR_MESSAGE_BOX(name, number) {#name, number},
#include "vntr/message_box.def"
}};

// It yields text in the form MessageBox[type, option, look] "title": message, with each of the
// three numbers named through the engine's name lookup for its group.
std::string describeBox(const MessageBoxObject& b) {
    using engine::BoxGroup;
    return "MessageBox[" + engine::messageBoxName(BoxGroup::Type, b.type) + ", " +
           engine::messageBoxName(BoxGroup::Option, b.option) + ", " + engine::messageBoxName(BoxGroup::Look, b.look) +
           "] \"" + b.title + "\": " + b.message;
}

// Set once by registerScriptEntries. scriptRunner() dereferences it without a check, so it may
// only be called after registration.
ScriptRunner* theRunner = nullptr;

}  // namespace

ScriptRunner& scriptRunner() { return *theRunner; }

void registerScriptEntries(Engine& e) {
    // The script lives as long as the engine (which is never destroyed).
    auto runner = std::make_shared<ScriptRunner>(e);
    // The handle is stored on the runner because Script_getInstance hands it out and Script_run
    // returns it.
    runner->handle = e.handles.add(runner, TAG_Script, Lifetime::Constant);
    theRunner = runner.get();
    ScriptRunner& s = *runner;
    // Every Script_ entry resolves argument 0 as the script. Their own arguments therefore start
    // at index 1.
    auto script = [&e](const Args& a) -> ScriptRunner& { return *e.get<ScriptRunner>(a.handle(0), TAG_Script); };
    // Resolves the run from argument i, which is 0 by default, under the TestRun tag.
    auto run = [&e](const Args& a, uint32_t i = 0) { return e.get<TestRunObject>(a.handle(i), TAG_TestRun); };

    // The constant tables are shared pointers captured by the entries below, so they stay alive as
    // long as those entries do.
    auto results = std::make_shared<Constants<ResultValue>>(e, TAG_TestResult);
    auto states = std::make_shared<Constants<StateValue>>(e, TAG_TestState);
    auto eventTypes = std::make_shared<Constants<EventTypeValue>>(e, TAG_EventType);
    addValueClass<ResultValue>(e, "TestResult", TAG_TestResult, RESULTS, results, engine::testResultName);
    addValueClass<StateValue>(e, "TestState", TAG_TestState, STATES, states, engine::testStateName);
    addValueClass<EventTypeValue>(e, "EventType", TAG_EventType, EVENT_TYPES, eventTypes, engine::eventTypeName);
    auto sources = std::make_shared<Constants<ParameterSourceValue>>(e, TAG_ParameterSource);
    addValueClass<ParameterSourceValue>(e, "ParameterSource", TAG_ParameterSource, SOURCES, sources, sourceName);
    // A default parameter source has the code SOURCE_NOTSET, which is the field's initial value.
    e.add("new_ParameterSource_0",
          [&e](const Args&) { return Result::handle(e.owned(std::make_shared<ParameterSourceValue>(), TAG_ParameterSource)); });
    e.add("new_ParameterSource_1", [&e](const Args& a) {
        // The name must match exactly, with case counted. For example, "CLIENT" gives code 2,
        // while "client" or an empty name fails with a bad argument.
        const std::string name = a.str(0);
        for (const NamedCode& n : SOURCES) {
            if (name != n.name) continue;
            auto v = std::make_shared<ParameterSourceValue>();
            v->code = n.code;
            return Result::handle(e.owned(v, TAG_ParameterSource));
        }
        throw EngineFailure::badArgument("no parameter source is named \"" + name + "\"");
    });
    // Both entry names register the same copy from the handle in argument 0.
    for (const char* copy : {"new_ParameterSource_2", "new_ParameterSource_3"})
        e.add(copy, [&e](const Args& a) {
            return Result::handle(ownedCopy<ParameterSourceValue>(e, TAG_ParameterSource, a.handle(0), "ParameterSource"));
        });
    // Their public constructors; each makes an owned value.
    e.add("new_TestResult_0", [&e](const Args& a) {
        return Result::handle(ownedCopy<ResultValue>(e, TAG_TestResult, a.handle(0), "TestResult"));
    });
    // From a name and a number: the number decides; a name, when given, must be the number's.
    e.add("new_TestResult_1", [&e](const Args& a) {
        const std::string name = a.str(0);
        const auto code = static_cast<int32_t>(a.integer(1));
        // An empty name skips the check. The number itself is not checked against the named
        // results, so ("", 5) makes a value with code 5.
        if (!name.empty() && name != engine::testResultName(code))
            throw EngineFailure::badArgument("the result " + std::to_string(code) + " is not named " + name);
        auto v = std::make_shared<ResultValue>();
        v->code = code;
        return Result::handle(e.owned(v, TAG_TestResult));
    });
    e.add("new_TestState_0", [&e](const Args& a) {
        return Result::handle(ownedCopy<StateValue>(e, TAG_TestState, a.handle(0), "TestState"));
    });
    // A new event type starts at EVENT_INFORMATIVE, its field's initial value.
    e.add("new_EventType_0", [&e](const Args&) { return Result::handle(e.owned(std::make_shared<EventTypeValue>(), TAG_EventType)); });
    e.add("new_EventType_1", [&e](const Args& a) {
        return Result::handle(ownedCopy<EventTypeValue>(e, TAG_EventType, a.handle(0), "EventType"));
    });
    // The implementation object of an event type is the engine's value itself.
    e.add("new_EventType_2", [&e](const Args& a) {
        return Result::handle(ownedCopy<EventTypeValue>(e, TAG_EventType, a.handle(0), "EventType"));
    });
    e.add("EventType_getImp", [&e](const Args& a) {
        // The lookup only validates that the handle is an EventType. The same handle is then
        // returned.
        e.get<EventTypeValue>(a.handle(0), TAG_EventType);
        return Result::handle(a.handle(0));
    });

    // Script.
    e.add("Script_getInstance", [&s](const Args&) { return Result::handle(s.handle); });
    e.add("Script_AT_THE_END", [](const Args&) { return Result::integer(ScriptRunner::AT_THE_END); });
    e.add("Script_NOT_IN_PAR_GROUP", [](const Args&) { return Result::integer(ScriptRunner::NOT_IN_PAR_GROUP); });
    e.add("Script_NOT_SET_YET", [](const Args&) { return Result::integer(ScriptRunner::NOT_SET_YET); });
    e.add("Script_load", [script](const Args& a) {
        script(a).load(std::filesystem::path(a.str(1)));
        return Result::none();
    });
    e.add("Script_clear", [script](const Args& a) {
        script(a).clear();
        return Result::none();
    });
    e.add("Script_add", [&e, script](const Args& a) {
        auto test = e.get<TestObject>(a.handle(1), TAG_Test);
        auto device = e.get<DeviceObject>(a.handle(2), TAG_Device);
        // The test comes from argument 1 and the device from argument 2. The integers in arguments
        // 3 and 4 go to add unchanged, and the entry returns the handle of the run that add
        // yields.
        return Result::handle(script(a).add(test, device, a.integer(3), a.integer(4))->handle);
    });
    e.add("Script_firstTestRun", [script](const Args& a) { return Result::handle(script(a).firstTestRun()); });
    e.add("Script_nextTestRun", [script](const Args& a) { return Result::handle(script(a).nextTestRun()); });
    e.add("Script_currentRunningTestRun",
          [script](const Args& a) { return Result::handle(script(a).currentRunningTestRun()); });
    e.add("Script_run", [script](const Args& a) {
        ScriptRunner& r = script(a);
        r.run();
        return Result::handle(r.handle);
    });
    e.add("Script_abort", [script](const Args& a) {
        script(a).abort();
        return Result::none();
    });
    // The state and result of the script come back as shared constants, so assigning into them
    // fails with wrongState. TestRun_state and TestRun_result instead return fresh owned copies.
    e.add("Script_state", [script, states](const Args& a) { return Result::handle(states->handleOf(script(a).state())); });
    e.add("Script_result", [script, results](const Args& a) { return Result::handle(results->handleOf(script(a).result())); });
    e.add("Script_scriptStateStr", [script](const Args& a) { return Result::text(script(a).stateText()); });
    e.add("Script_percentComplete", [script](const Args& a) { return Result::integer(script(a).percentComplete()); });
    e.add("Script_passes", [script](const Args& a) { return Result::integer(script(a).passes()); });
    e.add("Script_setPasses", [script](const Args& a) {
        script(a).setPasses(a.integer(1));
        return Result::none();
    });
    e.add("Script_maxTimePerPassInSeconds", [script](const Args& a) { return Result::integer(script(a).maxTimePerPassInSeconds()); });
    e.add("Script_setMaxTimePerPassInSeconds", [script](const Args& a) {
        script(a).setMaxTimePerPassInSeconds(a.integer(1));
        return Result::none();
    });
    e.add("Script_maxTimePerTestInSeconds", [script](const Args& a) { return Result::integer(script(a).maxTimePerTestInSeconds()); });
    e.add("Script_setMaxTimePerTestInSeconds", [script](const Args& a) {
        script(a).setMaxTimePerTestInSeconds(a.integer(1));
        return Result::none();
    });

    // TestRun.
    e.addProxyEntries("TestRun", TAG_TestRun);
    e.add("TestRun_guid", [run](const Args& a) { return Result::text(run(a)->guid); });
    e.add("TestRun_test", [run](const Args& a) {
        auto r = run(a);
        return Result::handle(r->test ? r->test->handle : 0);
    });
    e.add("TestRun_device", [run](const Args& a) {
        auto r = run(a);
        return Result::handle(r->device ? r->device->handle : 0);
    });
    e.add("TestRun_result", [&e, run](const Args& a) {
        auto r = run(a);
        // The code is copied under the run's mutex, because the running thread writes the result.
        // Each call makes a new owned value, and later changes to the run do not appear in it.
        auto v = std::make_shared<ResultValue>();
        {
            std::lock_guard lock(r->mutex);
            v->code = r->result;
        }
        return Result::handle(e.owned(v, TAG_TestResult));
    });
    e.add("TestRun_state", [&e, run](const Args& a) {
        auto r = run(a);
        auto v = std::make_shared<StateValue>();
        {
            std::lock_guard lock(r->mutex);
            v->code = r->state;
        }
        return Result::handle(e.owned(v, TAG_TestState));
    });
    e.add("TestRun_percentComplete", [run](const Args& a) {
        auto r = run(a);
        // The lock is held while the value is read, because the thread running the test writes
        // these fields under the same mutex.
        std::lock_guard lock(r->mutex);
        return Result::integer(r->percent);
    });
    e.add("TestRun_progressInformation", [run](const Args& a) {
        auto r = run(a);
        std::lock_guard lock(r->mutex);
        return Result::text(r->progress);
    });
    e.add("TestRun_currentPass", [run](const Args& a) {
        auto r = run(a);
        std::lock_guard lock(r->mutex);
        return Result::integer(r->pass);
    });
    // Events are handed out in the order queued, each one once. Handle 0 means none is waiting
    // now, not that the run has ended.
    e.add("TestRun_nextEvent", [run](const Args& a) {
        auto r = run(a);
        std::lock_guard lock(r->mutex);
        if (r->events.empty()) return Result::handle(0);
        // The event's handle stays valid after it leaves the queue, because the engine keeps
        // events.
        uint64_t h = r->events.front()->handle;
        r->events.pop_front();
        return Result::handle(h);
    });

    // TestRunEvent.
    e.addProxyEntries("TestRunEvent", TAG_TestRunEvent);
    auto event = [&e](const Args& a) { return e.get<TestRunEventObject>(a.handle(0), TAG_TestRunEvent); };
    e.add("TestRunEvent_type", [&e, event](const Args& a) {
        auto v = std::make_shared<EventTypeValue>();
        v->code = event(a)->type;
        return Result::handle(e.owned(v, TAG_EventType));
    });
    // Optional fields that were never set come back as missing rather than as empty text.
    // sourceLine and eventCode have no such case and default to 0.
    e.add("TestRunEvent_message", [event](const Args& a) { return Result::textOrMissing(event(a)->message); });
    e.add("TestRunEvent_key", [event](const Args& a) { return Result::textOrMissing(event(a)->key); });
    e.add("TestRunEvent_tip", [event](const Args& a) { return Result::textOrMissing(event(a)->tip); });
    e.add("TestRunEvent_sourceFile", [event](const Args& a) { return Result::textOrMissing(event(a)->sourceFile); });
    e.add("TestRunEvent_sourceLine", [event](const Args& a) { return Result::integer(event(a)->sourceLine); });
    e.add("TestRunEvent_customerEventCode", [event](const Args& a) { return Result::textOrMissing(event(a)->customerCode); });
    e.add("TestRunEvent_eventCode", [event](const Args& a) { return Result::integer(event(a)->eventCode); });
    // A missing device gives handle 0.
    e.add("TestRunEvent_device", [event](const Args& a) {
        auto d = event(a)->device;
        return Result::handle(d ? d->handle : 0);
    });

    // MessageBox.
    e.addProxyEntries("MessageBox", TAG_MessageBox);
    // Unlike the value classes, these constants are plain integers registered as
    // get_MessageBox_<name>, with no engine object behind them.
    for (const NamedCode& n : BOX_CONSTANTS) {
        int32_t code = n.code;
        e.add(std::string("get_MessageBox_") + n.name, [code](const Args&) { return Result::integer(code); });
    }
    auto box = [&e](const Args& a) { return e.get<MessageBoxObject>(a.handle(0), TAG_MessageBox); };
    e.add("MessageBox_type", [box](const Args& a) { return Result::integer(box(a)->type); });
    e.add("MessageBox_option", [box](const Args& a) { return Result::integer(box(a)->option); });
    e.add("MessageBox_lookAndFeel", [box](const Args& a) { return Result::integer(box(a)->look); });
    e.add("MessageBox_title", [box](const Args& a) { return Result::text(box(a)->title); });
    e.add("MessageBox_message", [box](const Args& a) { return Result::text(box(a)->message); });
    e.add("MessageBox_toString", [box](const Args& a) { return Result::text(describeBox(*box(a))); });
    // Answers count only while the box is open and not withdrawn; later ones are ignored.
    e.add("MessageBox_setInput", [box](const Args& a) {
        auto b = box(a);
        std::lock_guard lock(b->mutex);
        // Once the box is closed or withdrawn, a late input is dropped silently rather than
        // failing.
        if (b->open && !b->withdrawn) b->input = a.str(1);
        return Result::none();
    });
    e.add("MessageBox_sendReturn", [box](const Args& a) {
        auto b = box(a);
        std::lock_guard lock(b->mutex);
        if (b->open && !b->withdrawn) {
            // Only the last answer given while the box is open is kept. Setting answered
            // distinguishes a sent return from an untouched BOX_RET_NOT_SET.
            b->answer = static_cast<int32_t>(a.integer(1));
            b->answered = true;
        }
        return Result::none();
    });
    e.add("MessageBox_getReturn", [box](const Args& a) {
        auto b = box(a);
        std::lock_guard lock(b->mutex);
        // This reads whatever is stored: BOX_RET_NOT_SET until an answer is accepted, whether or
        // not the box is still open.
        return Result::integer(b->answer);
    });
    e.add("MessageBox_input", [box](const Args& a) {
        auto b = box(a);
        std::lock_guard lock(b->mutex);
        // With no input given, the text is empty.
        return Result::text(b->input.value_or(""));
    });

    // Test controls of the runner.
    e.add("__script_stepMode", [&s](const Args& a) {
        s.setStepMode(a.boolean(0));
        return Result::none();
    });
    e.add("__script_advance", [&s](const Args& a) {
        s.advance(a.integer(0));
        return Result::none();
    });
    // The waiting entries pass argument 0 through unchanged. awaitParked answers with text and
    // awaitWatched with a truth value, as the runner returns them.
    e.add("__script_awaitParked", [&s](const Args& a) { return Result::text(s.awaitParked(a.integer(0))); });
    e.add("__script_awaitWatched", [&s](const Args& a) { return Result::boolean(s.awaitWatched(a.integer(0))); });
    e.add("__clock_manual", [&s](const Args& a) {
        // The manual clock takes an integer from argument 0 and a flag from argument 1.
        // useRealClock switches back to the real clock.
        s.useManualClock(a.integer(0), a.boolean(1));
        return Result::none();
    });
    e.add("__clock_real", [&s](const Args&) {
        s.useRealClock();
        return Result::none();
    });
    e.add("__clock_advance", [&s](const Args& a) {
        s.advanceClock(a.integer(0));
        return Result::none();
    });
    // It returns the runner's current time, which follows the manual clock while that one is in
    // use.
    e.add("__clock_now", [&s](const Args&) { return Result::integer(s.now()); });
    // A static count from the runner class, independent of the runner instance.
    e.add("__script_behaviourParses", [](const Args&) { return Result::integer(ScriptRunner::behaviourParses()); });
}

}  // namespace vntr::omrel
