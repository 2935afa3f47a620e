// Observer objects registered by handle (the script's, a run's own, the enumeration's), stopping
// runs by an array of them, a run's client process, questions answered on the console, and the
// data types of parameters.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cctype>
#include <optional>
#include <utility>

#include "ScriptRunner.h"

namespace vntr::omrel {

namespace {

// An observer object that writes down the calls it gets, one line each: the handler, then each
// argument (a run by its guid, a box by its title, texts and numbers as they are). Tests make it
// with "__observer_new", as native code makes its own observers.
struct RecordingObserver : engine::ObserverObject {
    std::mutex mutex;
    std::string lines;
};

std::string describeArgument(Engine& e, const vntr_value& v) {
    switch (v.kind) {
        case VNTR_STRING: return v.u.s ? v.u.s : "";
        case VNTR_INT:
        case VNTR_BOOL: return std::to_string(v.u.i);
        case VNTR_DOUBLE: return "~";  // times vary
        case VNTR_HANDLE:
            try {
                if (engine::HandleTable::tagOf(v.u.h) == TAG_TestRun) return e.get<TestRunObject>(v.u.h, TAG_TestRun)->guid;
                if (engine::HandleTable::tagOf(v.u.h) == TAG_MessageBox)
                    return "box " + e.get<MessageBoxObject>(v.u.h, TAG_MessageBox)->title;
            } catch (const EngineFailure&) {
                return "stale";
            }
            return "#";
        default: return "";
    }
}

Tag observerTag(int64_t kind) {
    switch (kind) {
        case VNTR_OBSERVER_ENUMERATION: return TAG_EnumerationObserver;
        case VNTR_OBSERVER_SCRIPT: return TAG_ScriptObserver;
        case VNTR_OBSERVER_TESTRUN: return TAG_TestRunObserver;
        default: throw EngineFailure::badArgument("no observer kind " + std::to_string(kind));
    }
}

// The console that questions are shown on: standard input and output unless a test set others.
struct Console {
    std::mutex mutex;
    int in = STDIN_FILENO;
    int out = STDOUT_FILENO;
};
Console& console() {
    static Console c;
    return c;
}

struct Button {
    const char* name;
    int32_t answer;
};
std::vector<Button> buttonsOf(int32_t option) {
    switch (option) {
        case engine::BOX_OK_CANCEL: return {{"OK", engine::BOX_RET_OK}, {"Cancel", engine::BOX_RET_CANCEL}};
        case engine::BOX_YES_NO: return {{"Yes", engine::BOX_RET_YES}, {"No", engine::BOX_RET_NO}};
        case engine::BOX_YES_NO_CANCEL:
            return {{"Yes", engine::BOX_RET_YES}, {"No", engine::BOX_RET_NO}, {"Cancel", engine::BOX_RET_CANCEL}};
        case engine::BOX_YES_NO_RETRY:
            return {{"Yes", engine::BOX_RET_YES}, {"No", engine::BOX_RET_NO}, {"Retry", engine::BOX_RET_RETRY}};
        default: return {{"OK", engine::BOX_RET_OK}};
    }
}

std::string promptOf(const MessageBoxObject& b) {
    if (b.type == engine::BOX_INPUT) return "Type the answer and press Enter: ";
    std::string text;
    const auto buttons = buttonsOf(b.option);
    for (size_t i = 0; i < buttons.size(); ++i) text += "[" + std::to_string(i + 1) + "] " + buttons[i].name + "  ";
    return text + "> ";
}

void writeAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a console that cannot be written shows nothing; the answer may still come
        done += static_cast<size_t>(n);
    }
}

bool sameWord(const std::string& a, const std::string& b) { return sameIgnoringCase(a, b); }

// The answer a console line gives: a button by name, first letter or number; an input box takes
// the line as its input. None for a line that answers nothing.
std::optional<int32_t> answerOf(const MessageBoxObject& b, const std::string& line) {
    if (b.type == engine::BOX_INPUT) return engine::BOX_RET_OK;
    const auto buttons = buttonsOf(b.option);
    for (size_t i = 0; i < buttons.size(); ++i) {
        const std::string name = buttons[i].name;
        if (sameWord(line, name) || sameWord(line, name.substr(0, 1)) || line == std::to_string(i + 1)) return buttons[i].answer;
    }
    return std::nullopt;
}

bool stillAsking(MessageBoxObject& b) {
    std::lock_guard lock(b.mutex);
    return b.open && !b.withdrawn && !b.answered && !b.consoleQuit;
}

// Shows the box on the console and waits for an answer line; returns once the box is answered
// (here or elsewhere), withdrawn, closed or quit, or the console's input ends.
void popUpOnConsole(MessageBoxObject& b) {
    if (!stillAsking(b)) return;
    int in, out;
    {
        std::lock_guard lock(console().mutex);
        in = console().in;
        out = console().out;
    }
    writeAll(out, b.title + "\n" + b.message + "\n" + promptOf(b));
    std::string line;
    while (stillAsking(b)) {
        pollfd p{in, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);  // also looks again whether the box still asks
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) throw EngineFailure::failed("the console cannot be read");
        if (ready == 0) continue;
        char c;
        const ssize_t got = ::read(in, &c, 1);  // a byte at a time: what follows the line stays for the next box
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return;  // the console's input ended: no answer
        if (c != '\n') {
            if (line.size() < 4096 && c != '\r') line += c;
            continue;
        }
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.erase(0, 1);
        if (auto answer = answerOf(b, line)) {
            std::lock_guard lock(b.mutex);
            if (!b.open || b.withdrawn || b.answered) return;  // answered elsewhere meanwhile
            if (b.type == engine::BOX_INPUT) b.input = line;
            b.answer = *answer;
            b.answered = true;
            return;
        }
        line.clear();
        writeAll(out, promptOf(b));
    }
}

const std::array<const char*, 9> DATA_TYPES = {"BOOLEAN", "DOUBLE",  "INT32",       "PERCENT", "STRING",
                                               "STRINGARRAY", "UINT32", "UINT32ARRAY", "UINT64"};
struct DataTypeValue {
    std::atomic<int32_t> code{4};  // STRING
    bool constant = false;
};
int32_t dataTypeNumber(const std::string& name) {
    for (size_t i = 0; i < DATA_TYPES.size(); ++i)
        if (name == DATA_TYPES[i]) return static_cast<int32_t>(i);
    throw EngineFailure::badArgument("no data type " + name);
}

}  // namespace

void registerObserverEntries(Engine& e) {
    auto none = [](auto&& f) {
        return [f](const Args& a) {
            f(a);
            return Result::none();
        };
    };
    auto observer = [&e](const Args& a, uint32_t i, Tag tag) {
        if (a.handle(i) == 0) throw EngineFailure::badArgument("an observer is needed");
        return e.get<engine::ObserverObject>(a.handle(i), tag);
    };
    auto script = [&e](const Args& a) -> ScriptRunner& { return *e.get<ScriptRunner>(a.handle(0), TAG_Script); };
    auto run = [&e](const Args& a) { return e.get<TestRunObject>(a.handle(0), TAG_TestRun); };

    // Observers of the script's callbacks and of every run's; the engine forgets them when it stops.
    e.add("Script_registerScriptObserver", none([&e, script, observer](const Args& a) {
              script(a);
              e.registerObserverObject(observer(a, 1, TAG_ScriptObserver));
          }));
    e.add("Script_registerTestRunObserver", none([&e, script, observer](const Args& a) {
              script(a);
              e.registerObserverObject(observer(a, 1, TAG_TestRunObserver));
          }));
    // A run's own observers get its callbacks after those of every run.
    e.add("TestRun_registerTestRunObserver", none([run, observer](const Args& a) {
              auto o = observer(a, 1, TAG_TestRunObserver);
              auto r = run(a);
              std::lock_guard lock(r->mutex);
              auto& own = r->more().observers;
              if (std::find(own.begin(), own.end(), o) == own.end()) own.push_back(o);
          }));
    e.add("TestRun_clearAllObservers", none([run](const Args& a) {
              auto r = run(a);
              std::lock_guard lock(r->mutex);
              if (auto* d = r->madeDetails()) d->observers.clear();
          }));
    e.add("registerEnumerationObserver",
          none([&e, observer](const Args& a) { e.registerObserverObject(observer(a, 0, TAG_EnumerationObserver)); }));
    e.add("unregisterEnumerationObserver",
          none([&e, observer](const Args& a) { e.unregisterObserverObject(observer(a, 0, TAG_EnumerationObserver)); }));

    // Test controls: a recording observer of a kind, and the lines it wrote down since last asked.
    e.add("__observer_new", [&e](const Args& a) {
        const Tag tag = observerTag(a.integer(0));
        auto o = std::make_shared<RecordingObserver>();
        o->kind = static_cast<int32_t>(a.integer(0));
        RecordingObserver* self = o.get();  // the lists that call it hold it
        o->receive = [&e, self](const char* handler, const vntr_value* args, uint32_t n) {
            std::string line = handler ? handler : "?";
            for (uint32_t i = 0; i < n; ++i) line += " " + describeArgument(e, args[i]);
            std::lock_guard lock(self->mutex);
            self->lines += line + "\n";
        };
        std::shared_ptr<engine::ObserverObject> base = o;
        return Result::handle(o->handle = e.keep(base, tag));
    });
    e.add("__observer_take", [&e](const Args& a) {
        const uint8_t tag = engine::HandleTable::tagOf(a.handle(0));
        if (tag != TAG_ScriptObserver && tag != TAG_TestRunObserver && tag != TAG_EnumerationObserver)
            throw EngineFailure::badArgument("not an observer");
        auto o = std::static_pointer_cast<RecordingObserver>(e.get<engine::ObserverObject>(a.handle(0), tag));
        std::lock_guard lock(o->mutex);
        return Result::text(std::exchange(o->lines, {}));
    });

    // Stops the runs of the array that execute; the script goes on.
    e.add("stopTestRuns", none([&e](const Args& a) {
              if (a.handle(0) == 0) throw EngineFailure::badArgument("stopTestRuns needs an array of runs");
              auto list = e.get<ContainerObject>(a.handle(0), TAG_TestRunArray);
              std::vector<std::shared_ptr<TestRunObject>> runs;
              {
                  std::lock_guard lock(list->mutex);
                  for (const auto& o : list->objects) runs.push_back(std::static_pointer_cast<TestRunObject>(o));
              }
              scriptRunner().stopRuns(runs);
          }));

    e.add("TestRun_clientPID", [run](const Args& a) {
        auto r = run(a);
        std::lock_guard lock(r->mutex);
        return Result::integer(r->details().clientPid);
    });

    // Questions on the console: the popup blocks its caller until the box is answered there or
    // elsewhere, withdrawn, or quit from another thread.
    auto box = [&e](const Args& a) { return e.get<MessageBoxObject>(a.handle(0), TAG_MessageBox); };
    e.add("MessageBox_startPopupConsoleMsgBox", none([box](const Args& a) { popUpOnConsole(*box(a)); }));
    e.add("MessageBox_quitConsoleMessageBox", none([box](const Args& a) {
              auto b = box(a);
              std::lock_guard lock(b->mutex);
              b->consoleQuit = true;
          }));
    // Test control: the console's input and output descriptors (-1: standard input / output).
    e.add("__console_use", none([](const Args& a) {
              std::lock_guard lock(console().mutex);
              console().in = a.integer(0) < 0 ? STDIN_FILENO : static_cast<int>(a.integer(0));
              console().out = a.integer(1) < 0 ? STDOUT_FILENO : static_cast<int>(a.integer(1));
          }));

    // DataType: the named types of values; a parameter's values are texts.
    e.addProxyEntries("DataType", TAG_DataType);
    auto constants = std::make_shared<std::array<std::atomic<uint64_t>, DATA_TYPES.size()>>();
    auto constMutex = std::make_shared<std::mutex>();
    auto constantOf = [&e, constants, constMutex](int32_t code) -> uint64_t {
        std::lock_guard lock(*constMutex);
        auto& slot = (*constants)[static_cast<size_t>(code)];
        if (slot == 0) {
            auto v = std::make_shared<DataTypeValue>();
            v->code = code;
            v->constant = true;
            slot = e.handles.add(v, TAG_DataType, engine::Lifetime::Constant);
        }
        return slot;
    };
    for (size_t i = 0; i < DATA_TYPES.size(); ++i) {
        const int32_t code = static_cast<int32_t>(i);
        e.add(std::string("DataType_") + DATA_TYPES[i], [constantOf, code](const Args&) { return Result::handle(constantOf(code)); });
    }
    auto dataType = [&e](uint64_t h) { return e.get<DataTypeValue>(h, TAG_DataType); };
    e.add("new_DataType_0", [&e](const Args& a) {
        auto v = std::make_shared<DataTypeValue>();
        v->code = dataTypeNumber(a.str(0));
        return Result::handle(e.owned(v, TAG_DataType));
    });
    e.add("new_DataType_1", [&e, dataType](const Args& a) {
        if (a.handle(0) == 0) throw EngineFailure::badArgument("a copy of DataType needs a value");
        auto v = std::make_shared<DataTypeValue>();
        v->code = dataType(a.handle(0))->code.load();
        return Result::handle(e.owned(v, TAG_DataType));
    });
    e.add("DataType_toString",
          [dataType](const Args& a) { return Result::text(DATA_TYPES[static_cast<size_t>(dataType(a.handle(0))->code.load())]); });
    e.add("DataType_operatorEquals", [dataType](const Args& a) {
        if (a.handle(1) == 0) return Result::boolean(false);
        return Result::boolean(dataType(a.handle(0))->code == dataType(a.handle(1))->code);
    });
    e.add("DataType_operatorNotEquals", [dataType](const Args& a) {
        if (a.handle(1) == 0) return Result::boolean(true);
        return Result::boolean(dataType(a.handle(0))->code != dataType(a.handle(1))->code);
    });
    e.add("DataType_operatorAssign", [dataType](const Args& a) {
        auto target = dataType(a.handle(0));
        if (a.handle(1) == 0) throw EngineFailure::badArgument("DataType_operatorAssign needs a value");
        const int32_t code = dataType(a.handle(1))->code;
        if (target->constant) throw EngineFailure::wrongState("a constant of DataType cannot be assigned");
        target->code = code;
        return Result::handle(a.handle(0));
    });
    // The public constructors of events, boxes and parameter views: new objects owned by their
    // proxy. An event's or a box's implementation object is the object itself.
    e.add("new_TestRunEvent_0", [&e](const Args&) { return Result::handle(e.owned(std::make_shared<TestRunEventObject>(), TAG_TestRunEvent)); });
    e.add("new_TestRunEvent_1", [&e](const Args& a) {
        if (a.handle(0) == 0) throw EngineFailure::badArgument("a copy of an event needs an event");
        auto copy = std::make_shared<TestRunEventObject>(*e.get<TestRunEventObject>(a.handle(0), TAG_TestRunEvent));
        return Result::handle(copy->handle = e.owned(copy, TAG_TestRunEvent));
    });
    // A copy of a question that nobody waits for: closed, so answers to it are not taken.
    e.add("new_MessageBox_0", [&e](const Args& a) {
        if (a.handle(0) == 0) throw EngineFailure::badArgument("a copy of a message box needs a box");
        auto of = e.get<MessageBoxObject>(a.handle(0), TAG_MessageBox);
        auto copy = std::make_shared<MessageBoxObject>();
        copy->type = of->type;
        copy->option = of->option;
        copy->look = of->look;
        copy->title = of->title;
        copy->message = of->message;
        copy->timeoutMs = of->timeoutMs;
        copy->hostGuid = of->hostGuid;
        copy->open = false;
        return Result::handle(copy->handle = e.owned(copy, TAG_MessageBox));
    });
    e.add("new_TestParameter_0", [&e](const Args& a) {
        if (a.handle(0) == 0) throw EngineFailure::badArgument("a parameter view needs a parameter");
        auto view = std::make_shared<TestParameterObject>(*e.get<TestParameterObject>(a.handle(0), TAG_TestParameter));
        return Result::handle(view->handle = e.owned(view, TAG_TestParameter));
    });

    // A run's parameter values are texts.
    e.add("TestParameter_type", [&e](const Args& a) {
        e.get<TestParameterObject>(a.handle(0), TAG_TestParameter);
        return Result::handle(e.owned(std::make_shared<DataTypeValue>(), TAG_DataType));
    });
}

}  // namespace vntr::omrel
