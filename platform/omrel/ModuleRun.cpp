// The runs of tests whose module names a program: the runner drives the module's process
// (ModuleHost) through the same steps as a scripted behaviour.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <optional>

#include "ModuleHost.h"
#include "ModuleProperties.h"
#include "ScriptRunner.h"
#include "vntr/module_protocol.h"

namespace vntr::omrel {

namespace proto = vntr::modproto;

namespace {
std::string lowerCase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A module's event texts are kept to this many bytes, cut at a character's start and marked.
constexpr std::size_t EVENT_TEXT_LIMIT = 16 * 1024;

std::string bounded(std::string text) {
    if (text.size() <= EVENT_TEXT_LIMIT) return text;
    std::size_t end = EVENT_TEXT_LIMIT;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text + "\u2026 [cut at " + std::to_string(EVENT_TEXT_LIMIT / 1024) + " KiB]";
}

bool fitsUint32(const std::string& v) {
    std::string digits = v;
    int base = 10;
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        digits = v.substr(2);
        base = 16;
    }
    if (digits.empty() || digits.size() > 10) return false;
    for (char c : digits)
        if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            return false;
    return std::stoull(digits, nullptr, base) <= 0xFFFFFFFFull;
}

// The run's parameters for the registered test: values by parameter; "" or the fault.
std::string collectParameters(const ModuleRegistration::Test& test,
                              const std::vector<std::pair<std::string, std::string>>& given,
                              std::vector<std::pair<std::string, std::vector<std::string>>>& out,
                              std::vector<std::string>& ignored) {
    for (const auto& entry : given) {
        const std::string& key = entry.first;
        const std::string& value = entry.second;
        auto p = std::find_if(test.parameters.begin(), test.parameters.end(),
                              [&](const ModuleRegistration::Parameter& r) { return lowerCase(r.name) == lowerCase(key); });
        if (p == test.parameters.end()) {
            ignored.push_back(key);
            continue;
        }
        auto slot = std::find_if(out.begin(), out.end(), [&](const auto& o) { return o.first == p->name; });
        if (slot != out.end() && p->type != "STRINGARRAY")
            return "parameter " + p->name + " is given twice";
        if (p->type == "UINT32" && !fitsUint32(value))
            return "parameter " + p->name + ": \"" + value + "\" is not a 32-bit number (decimal or 0x)";
        if (p->type == "BOOLEAN" && value != "true" && value != "false")
            return "parameter " + p->name + ": \"" + value + "\" is not true or false";
        if (slot == out.end()) out.emplace_back(p->name, std::vector<std::string>{value});
        else slot->second.push_back(value);
    }
    return "";
}

// A breach found by the order of the module's messages: the module is ended and its output file
// notes it; the breach is given back for an event.
std::string endForBreach(const std::shared_ptr<ModuleProcess>& proc, ModuleHost& host, const std::string& what) {
    proc->note("the module broke the protocol: " + what + "; it is ended");
    proc->killAndReap();
    host.discard(proc);
    return what;
}

// A message the module sent after the result of its test `test` ("" before its first test).
std::string endForLateMessage(const std::shared_ptr<ModuleProcess>& proc, ModuleHost& host, const std::string& payload,
                              const std::string& test) {
    const bool result = !payload.empty() && static_cast<uint8_t>(payload[0]) == proto::RESULT;
    return endForBreach(proc, host,
                        std::string(result ? "it sent a second result" : "it sent a message") +
                            (test.empty() ? std::string(" between its tests") : " after the result of its test " + test));
}

// A message of the run numbered `claimed` during the run of `test` numbered `number`, other than the
// RUN_TAKEN that run awaits: the run it names, an earlier one's or one it was never given (written
// before it read the RUN, so without its number), or a second RUN_TAKEN of its own.
std::string endForForeignRun(const std::shared_ptr<ModuleProcess>& proc, ModuleHost& host, uint32_t claimed,
                             uint32_t number, const std::string& test) {
    std::string what;
    if (claimed == number) what = "it took the run of its test " + test + " twice";
    else if (std::optional<std::string> earlier = proc->testOfRun(claimed))
        what = "it sent the number of its earlier run of the test " + *earlier + " during the run of its test " + test;
    else what = "it sent a run number it was never given during the run of its test " + test;
    proc->note("the run of " + test + " is number " + std::to_string(number) + "; the module sent " + std::to_string(claimed));
    return endForBreach(proc, host, what);
}

// The same for a message already on its way after the latest test's result; none when there is none.
std::optional<std::string> lateMessage(const std::shared_ptr<ModuleProcess>& proc, ModuleHost& host) {
    std::optional<std::string> stray = proc->strayMessage(2000);
    if (!stray) return std::nullopt;
    return endForLateMessage(proc, host, *stray, proc->lastTest);
}
}  // namespace

bool ScriptRunner::hostsModuleRun(const TestRunObject& run) {
    if (!run.test || !run.test->description || !run.test->machine) return false;
    const machine::ModuleDescription* m = run.test->machine->module(run.test->description->module);
    return m != nullptr && !m->program.empty();
}

int32_t ScriptRunner::executeModuleRun(const std::shared_ptr<TestRunObject>& run, const RunContext& ctx, Stop& stop) {
    const machine::TestDescription& td = *run->test->description;
    const machine::ModuleDescription& md = *run->test->machine->module(td.module);
    auto fail = [&](int32_t result, const std::string& message) {
        machine::EventAction e;
        e.type = engine::EVENT_ERR;
        e.message = message;
        addEvent(run, e);
        return result;
    };

    ModuleHost& host = ModuleHost::instance();
    auto turn = host.runLock(md.guid);
    std::lock_guard turnLock(*turn);  // one run of a module at a time, also in a parallel group
    std::string language = engine.language();
    std::shared_ptr<ModuleProcess> proc;
    try {
        proc = host.processFor(md, {}, language);
    } catch (const ModuleStartFailure& f) {
        return fail(engine::RESULT_MODULEFAILEDTOSTART, f.message);
    }
    {
        std::lock_guard runLock(run->mutex);
        run->more().clientPid = static_cast<int64_t>(proc->pid);
    }

    const std::string key = td.key.empty() ? td.guid : td.key;
    const ModuleRegistration::Test* registered = proc->registration.test(key);
    if (registered == nullptr)
        return fail(engine::RESULT_NOTEST, "the module program of " + md.guid + " does not offer the test " + key);
    if (registered->destructive != td.destructive)
        return fail(engine::RESULT_INTERNALERROR, "the module program of " + md.guid + " registers the test " + key +
                                                      (registered->destructive ? " as destructive" : " as not destructive") +
                                                      ", the machine does not; it is not run");
    std::vector<std::pair<std::string, std::vector<std::string>>> parameters;
    std::vector<std::string> ignored;
    std::string bad = collectParameters(*registered, run->parameters, parameters, ignored);
    if (!bad.empty()) return fail(engine::RESULT_BADPARAMS, bad + "; the test " + key + " is not run");
    for (const auto& k : ignored) proc->note("parameter " + k + " is not one of the test " + key + "'s; ignored");
    // On a captured tree the device's nodes are the tree's own, never this machine's.
    ModuleProperties handed;
    if (run->device->description) handed = modulePropertiesOf(*run->device->description);
    if (handed.result != 0) return fail(handed.result, handed.why);

    proc->setWithdrawalSink([this, r = run.get()](uint32_t id, int32_t reason) { withdrawModuleBox(r, id, reason); });
    struct SinkReset {
        ModuleProcess& p;
        ~SinkReset() { p.setWithdrawalSink(nullptr); }
    } sinkReset{*proc};

    const std::string who = "the module program of " + md.guid;
    auto died = [&](const std::string& what) {
        std::string exit = proc->reap(2000);
        if (exit.empty()) exit = proc->killAndReap();
        std::string err = proc->lastErrorLines(3);
        host.discard(proc);
        return fail(engine::RESULT_EXITEDABNORMALLY, who + " " + what + " (" + exit + ")" + (err.empty() ? "" : ": " + err));
    };

    // A module's last word on a test is its result: what it sent after that (a second result) would
    // be taken for this run's own, so it is a breach named here rather than a result without a reason.
    {
        // This run looks for what it sent since; the end of the script need not.
        std::lock_guard lock(mutex);
        std::erase_if(modulesServed, [&](const ModuleServed& m) { return m.process.lock() == proc; });
    }
    if (std::optional<std::string> what = lateMessage(proc, host))
        return fail(engine::RESULT_EXITEDABNORMALLY, who + " broke the protocol (" + *what + ") and was ended");
    // That look cannot see a message still to come (one the module is in the middle of): the module
    // answers RUN with RUN_TAKEN first, and whatever comes before that is the earlier run's. The
    // RUN_TAKEN repeats the run's number, which the module cannot know before it read the RUN: one
    // written before that, in advance or for an earlier run, carries another number.
    const std::string previousTest = proc->lastTest;
    proc->lastTest = registered->name;
    const uint32_t number = proc->numberRun(registered->name);
    proto::Writer w(proto::RUN);
    const machine::DeviceDescription* dd = run->device->description;
    std::string description = dd ? dd->description.get(language) : "";
    if (description.empty() && dd) description = dd->name.get(language);
    w.u32(number).text(registered->name).text(description);
    w.u32(static_cast<uint32_t>(handed.properties.size()));
    for (const auto& p : handed.properties) w.text(p.key).text(p.dataType).texts(p.values);
    w.u32(static_cast<uint32_t>(parameters.size()));
    for (const auto& [name, values] : parameters) w.text(name).texts(values);
    if (!proc->send(w.frame())) return died("ended before the test started");
    bool taken = false;
    Stop stopWhy = Stop::None;
    auto stopDeadline = std::chrono::steady_clock::time_point::max();
    for (;;) {
        Stop now;
        {
            std::lock_guard lock(mutex);
            now = stopReasonLocked(ctx);
        }
        if (now != Stop::None && stopWhy == Stop::None) {
            stopWhy = now;
            proc->send(proto::Writer(proto::STOP).frame());
            stopDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(host.stopMs());
        }
        if (stopWhy != Stop::None && std::chrono::steady_clock::now() >= stopDeadline) {
            host.discard(proc);
            fail(engine::RESULT_USERABORTED, who + " did not end its test within " + std::to_string(host.stopMs() / 1000) +
                                                 " s of the stop; it was ended");
            stop = stopWhy;
            return engine::RESULT_USERABORTED;
        }
        std::string payload;
        if (!proc->next(payload, 20)) {
            if (!proc->ended()) {
                // A program that ended is reaped with its group: a child it left holding the socket
                // would otherwise keep the stream open.
                proc->reap(0);
                continue;
            }
            std::string breach = proc->breach();
            int32_t r = died(breach.empty() ? "ended during the test" : "broke the protocol (" + breach + ") and was ended");
            if (stopWhy != Stop::None) stop = stopWhy;
            return r;
        }
        try {
            proto::Reader r(payload);
            if (r.kind() == proto::RUN_TAKEN) {
                const uint32_t claimed = r.u32();
                r.end();
                if (!taken && claimed == number) {
                    taken = true;
                    continue;
                }
                // Another run's (also after this one was taken): no message of it becomes this run's.
                const std::string what = endForForeignRun(proc, host, claimed, number, registered->name);
                return fail(engine::RESULT_EXITEDABNORMALLY, who + " broke the protocol (" + what + ") and was ended");
            }
            if (!taken) {  // sent before this run began: ended as the look above ends it
                const std::string what = endForLateMessage(proc, host, payload, previousTest);
                return fail(engine::RESULT_EXITEDABNORMALLY, who + " broke the protocol (" + what + ") and was ended");
            }
            if (r.kind() >= proto::PERCENT && r.kind() <= proto::RESULT) {
                // Each message of a run names it first: a late one of an earlier run (a helper
                // thread's, say) is never taken as this run's.
                const uint32_t claimed = r.u32();
                if (claimed != number) {
                    const std::string what = endForForeignRun(proc, host, claimed, number, registered->name);
                    return fail(engine::RESULT_EXITEDABNORMALLY, who + " broke the protocol (" + what + ") and was ended");
                }
            }
            switch (r.kind()) {
            case proto::PERCENT: {
                int32_t p = r.i32();
                r.end();
                setPercent(run, p);
                break;
            }
            case proto::PROGRESS: {
                std::string text = r.text();
                r.end();
                bool moved;
                {
                    std::lock_guard runLock(run->mutex);
                    moved = run->progress != text;
                    run->progress = text;
                }
                if (moved) notifyRun("handleTestProgressMessage", *run);
                break;
            }
            case proto::EVENT: {
                machine::EventAction e;
                e.type = r.i32();
                if (e.type < engine::EVENT_ERR || e.type > engine::EVENT_PROGRESS) throw proto::ProtocolError("unknown event type");
                e.key = bounded(r.text());
                e.message = bounded(r.text());
                e.sourceFile = bounded(r.text());
                e.sourceLine = r.i32();
                bool hasCode = r.u32() != 0;
                std::string code = r.text();
                bool hasTip = r.u32() != 0;
                std::string tip = r.text();
                r.end();
                if (hasCode) e.customerCode = bounded(code);
                if (hasTip) e.tip = bounded(tip);
                addEvent(run, e);
                break;
            }
            case proto::BOX: {
                uint32_t id = r.u32();
                machine::BoxAction a;
                a.type = r.i32();
                a.option = r.i32();
                a.look = r.i32();
                a.title = r.text();
                a.message = r.text();
                std::optional<std::string> input = r.text();
                r.end();
                if (a.type < engine::BOX_CONFIRM || a.type > engine::BOX_INPUT || a.option < engine::BOX_OK ||
                    a.option > engine::BOX_YES_NO_RETRY || a.look < engine::BOX_LF_INFO || a.look > engine::BOX_LF_PLAIN)
                    throw proto::ProtocolError("a box with unknown constants");
                int32_t answer = askModuleBox(run, a, ctx, id, input, [&] { return proc->takeWithdrawal(id); });
                // Before the answer goes: a withdrawal that crosses it is dropped, never kept for
                // a later box of the same id (ModuleProcess::readLoop).
                proc->boxAnswered(id);
                proto::Writer reply(proto::BOX_ANSWER);
                reply.u32(id).i32(answer).text(input.value_or(""));
                proc->send(reply.frame());
                break;
            }
            case proto::BOX_WITHDRAW: {
                // The reader takes a withdrawal of a box asked in this run at once: one that comes
                // here with this run's number names a box not asked in it (an earlier run's, no
                // longer open to withdraw).
                const uint32_t id = r.u32();
                r.i32();
                r.end();
                proc->note("the run of " + registered->name + " is number " + std::to_string(number) +
                           "; the module withdrew its box " + std::to_string(id) + ", which it did not ask in it");
                const std::string what =
                    endForBreach(proc, host, "it withdrew a box it had not asked during the run of its test " + registered->name);
                return fail(engine::RESULT_EXITEDABNORMALLY, who + " broke the protocol (" + what + ") and was ended");
            }
            case proto::RESULT: {
                int32_t result = r.i32();
                r.end();
                if (result < engine::RESULT_UNKNOWNERROR || result > engine::RESULT_INCORRECTMEDIA)
                    throw proto::ProtocolError("unknown result " + std::to_string(result));
                if (stopWhy != Stop::None) stop = stopWhy;
                {
                    std::lock_guard lock(mutex);
                    modulesServed.push_back({proc, run, md.guid});
                }
                return result;
            }
            default:
                throw proto::ProtocolError("unexpected message kind " + std::to_string(r.kind()));
            }
        } catch (const proto::ProtocolError& e) {
            proc->killAndReap();
            host.discard(proc);
            int32_t r = fail(engine::RESULT_EXITEDABNORMALLY, who + " broke the protocol (" + e.what() + ") and was ended");
            if (stopWhy != Stop::None) stop = stopWhy;
            return r;
        }
    }
}

void ScriptRunner::reportLateModuleMessages() {
    std::vector<ModuleServed> served;
    {
        std::lock_guard lock(mutex);
        served.swap(modulesServed);
    }
    ModuleHost& host = ModuleHost::instance();
    for (const ModuleServed& m : served) {
        std::shared_ptr<ModuleProcess> proc = m.process.lock();
        if (!proc) continue;
        auto turn = host.runLock(m.moduleGuid);
        std::lock_guard turnLock(*turn);
        if (std::optional<std::string> what = lateMessage(proc, host)) {
            machine::EventAction e;
            e.type = engine::EVENT_ERR;
            e.message = "the module program of " + m.moduleGuid + " broke the protocol (" + *what + ") and was ended";
            addEvent(m.run, e);
        }
    }
}

}  // namespace vntr::omrel

namespace vntr::omrel {

// Test controls: start-up settings for every module program started from now on, and the live
// module processes beside the engine's objects.
void registerModuleHostEntries(Engine& e) {
    e.add("__module_setting", [](const Args& a) {
        ModuleHost::instance().addSetting(a.str(0), a.str(1));
        return Result::none();
    });
    e.add("__module_clearSettings", [](const Args&) {
        ModuleHost::instance().clearSettings();
        return Result::none();
    });
    e.add("__module_logFolder", [](const Args& a) {
        ModuleHost::instance().setLogFolder(a.str(0));
        return Result::none();
    });
    e.add("__module_outputRaceLink", [](const Args& a) {
        ModuleHost::instance().setOutputRaceLink(a.str(0));
        return Result::none();
    });
    e.add("__module_bounds", [](const Args& a) {
        ModuleHost::instance().setBounds(static_cast<int>(a.integer(0)), static_cast<int>(a.integer(1)),
                                         static_cast<int>(a.integer(2)));
        return Result::none();
    });
    e.add("__liveCounts", [&e](const Args&) {
        std::string text;
        for (const auto& [name, count] : e.handles.liveCounts()) text += name + "=" + std::to_string(count) + "\n";
        return Result::text(text + "ModuleProcess=" + std::to_string(ModuleHost::instance().liveProcesses()) + "\n");
    });
}

}  // namespace vntr::omrel
