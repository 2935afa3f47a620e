/*
 * Implements the test-module side of the engine protocol on one process-wide ModuleState.
 * setCmdLineArgs takes the socket descriptor and -D settings from the arguments and reads the
 * resource and settings files. Tests, parameters, events and strings are registered into the
 * state, also during static initialisation, and start() announces them in one REGISTER message.
 * start() then runs a reader thread that queues RUNs and records STOPs, box answers and QUIT. The
 * main thread takes queued runs one at a time: RUN_TAKEN, test call, RESULT. Every message a test
 * sends in between carries the number of the run being served, read from `serving`.
 */
#include "kuvo5/Kuvo5.h"
#include "kuvo5/TestAccess.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "vntr/module_protocol.h"

namespace kuvo5 {

namespace proto = vntr::modproto;

namespace {
namespace engine {
// Each entry of the .def file becomes a constant in this namespace named after the entry and
// holding its number, e.g. RESULT_PASS.
#define VNTR_TEST_RESULT(name, number) constexpr int RESULT_##name = number;
#include "vntr/test_results.def"
#define VNTR_MESSAGE_BOX(name, number) constexpr int BOX_##name = number;
#include "vntr/message_box.def"
#define VNTR_EVENT_TYPE(name, number) constexpr int EVENT_##name = number;
#include "vntr/event_types.def"
}  // namespace engine

// Box types, options and looks are all searched in one pass, in the file's order, so the first
// entry carrying that API number decides; 0 when no entry matches.
int engineBoxValue(int apiNumber) {
#define VNTR_MODULE_BOX_TYPE(api, number, eng) if (apiNumber == number) return engine::BOX_##eng;
#define VNTR_MODULE_BOX_OPTION(api, number, eng) if (apiNumber == number) return engine::BOX_##eng;
#define VNTR_MODULE_BOX_LOOK(api, number, eng) if (apiNumber == number) return engine::BOX_##eng;
#include "vntr/module_message_box.def"
    return 0;
}

// The reverse direction: an engine answer becomes the API return of the first entry naming it, or
// RET_NOT_SET when none does.
MsgBoxReturn apiAnswer(int engineAnswer) {
#define VNTR_MODULE_BOX_RETURN(api, number, eng) if (engineAnswer == engine::BOX_##eng) return static_cast<MsgBoxReturn>(number);
#include "vntr/module_message_box.def"
    return RET_NOT_SET;
}

std::string lower(std::string s) {
    // Casting to unsigned char keeps std::tolower defined for bytes above 127; only ASCII letters
    // change.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Replaces each {key} in the resource pattern with that variable's text, e.g. "Found {n} faults"
// with n=3 gives "Found 3 faults". A key with no variable, or a '{' with no closing brace, is
// copied literally: only the '{' is emitted and scanning resumes on the next character. Without a
// pattern the result is the name followed by " key=value" for each variable.
std::string render(const std::string& name, const std::optional<std::string>& pattern,
                   const std::vector<std::pair<std::string, std::string>>& variables) {
    if (!pattern) {  // no resource entry: the name and its variables
        std::string text = name;
        for (const auto& [k, v] : variables) text += " " + k + "=" + v;
        return text;
    }
    std::string out;
    const std::string& p = *pattern;
    for (size_t i = 0; i < p.size();) {
        if (p[i] == '{') {
            size_t close = p.find('}', i);
            if (close != std::string::npos) {
                std::string key = p.substr(i + 1, close - i - 1);
                auto it = std::find_if(variables.begin(), variables.end(), [&](const auto& kv) { return kv.first == key; });
                if (it != variables.end()) {
                    out += it->second;
                    i = close + 1;
                    continue;
                }
            }
        }
        out.push_back(p[i++]);
    }
    return out;
}

// An existing variable keeps its position and only gets the new text, so variables stay in the
// order they were first set. A value with several texts is stored as its ", "-joined form.
void setVariableIn(std::vector<std::pair<std::string, std::string>>& vars, const KuvoString& name, const Value& value) {
    std::string key = name.vntString().utf8();
    std::string text = value.valueString().vntString().utf8();
    for (auto& kv : vars)
        if (kv.first == key) {
            kv.second = text;
            return;
        }
    vars.emplace_back(key, text);
}
}  // namespace

// ---- values -------------------------------------------------------------------------------------

uint32_t Value::valueUint32() const {
    // Only the first text counts; no text reads as 0.
    if (texts_.empty()) return 0;
    const std::string& s = texts_.front().vntString().utf8();
    try {
        size_t used = 0;
        // A "0x" or "0X" prefix selects hex, anything else decimal. Trailing characters after the
        // digits are ignored, because `used` is never checked. Text stoul rejects, or one out of
        // range, gives 0. The cast keeps only the low 32 bits, so "0x100000001" gives 1 where
        // unsigned long is 64 bits.
        unsigned long v = (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) ? std::stoul(s.substr(2), &used, 16)
                                                                                       : std::stoul(s, &used, 10);
        return static_cast<uint32_t>(v);
    } catch (...) {
        return 0;
    }
}
bool Value::valueBool() const {
    if (texts_.empty()) return false;
    // Case-insensitive: "TRUE" and "1" are true; anything else, "yes" included, is false.
    std::string s = lower(texts_.front().vntString().utf8());
    return s == "true" || s == "1";
}
KuvoString Value::valueString() const {
    std::string joined;
    // Texts are joined with ", ", e.g. {"a","b"} gives "a, b".
    for (size_t i = 0; i < texts_.size(); ++i) joined += (i ? ", " : "") + texts_[i].vntString().utf8();
    return KuvoString(vnt::String(joined));
}
const KuvoString* Value::firstString() const {
    // The cursor is one per Value, so two interleaved iterations over the same Value disturb each
    // other.
    cursor_ = 0;
    return nextString();
}
const KuvoString* Value::nextString() const {
    if (cursor_ >= texts_.size()) return nullptr;
    return &texts_[cursor_++];
}

// Each constant is one function-local static, so a type can be compared by address, as
// applyDefault does.
const DataType& DataType::UINT32() { static const DataType t("UINT32"); return t; }
const DataType& DataType::BOOLEAN() { static const DataType t("BOOLEAN"); return t; }
const DataType& DataType::STRING() { static const DataType t("STRING"); return t; }
const DataType& DataType::STRINGARRAY() { static const DataType t("STRINGARRAY"); return t; }

const DeviceCapability& DeviceCapability::VideoMemoryTest() { static const DeviceCapability c("VideoMemoryTest"); return c; }
const DeviceCapability& DeviceCapability::FixedPipelineTest() { static const DeviceCapability c("FixedPipelineTest"); return c; }
const DeviceCapability& DeviceCapability::DVDRAM() { static const DeviceCapability c("DVDRAM"); return c; }

// NOTSET and SCRIPT are built alike and differ only by their address.
const ParameterSource& ParameterSource::NOTSET() { static const ParameterSource s; return s; }
const ParameterSource& ParameterSource::SCRIPT() { static const ParameterSource s; return s; }

// The value the current run gave, else the default; fillRun resets isGiven_ at the start of every
// run.
const Value& Parameter::value() const { return isGiven_ ? given_ : default_; }
const ParameterSource& Parameter::valueSource() const { return isGiven_ ? ParameterSource::SCRIPT() : ParameterSource::NOTSET(); }

const DeviceProperty* DiagDevice::property(const KuvoString& name) const {
    // Linear search; the first property with that name wins; nullptr when there is none.
    for (const auto& p : properties_)
        if (p.name() == name.vntString().utf8()) return &p;
    return nullptr;
}

// Defines an accessor returning a static TestResult that holds the engine's number for that
// result.
#define KUVO_RESULT(name) \
    const TestResult& TestResult::name() { static const TestResult r(engine::RESULT_##name); return r; }
KUVO_RESULT(PASS)
KUVO_RESULT(FAIL)
KUVO_RESULT(INTERNALERROR)
KUVO_RESULT(NOTSUPPORTED)
KUVO_RESULT(CANNOTRUN)
KUVO_RESULT(USERABORTED)
KUVO_RESULT(NOMEDIA)
KUVO_RESULT(EXITEDABNORMALLY)
KUVO_RESULT(BADPARAMS)
#undef KUVO_RESULT

KuvoString TestResult::toString() const {
// The result's name from the .def file; a number not listed there is shown in decimal.
#define VNTR_TEST_RESULT(name, number) if (value_ == number) return KuvoString(#name);
#include "vntr/test_results.def"
    return KuvoString(vnt::String(std::to_string(value_)));
}

// A timeout sentinel: createMessageBox replaces it with the messageBox.timeout setting.
unsigned FROM_SETTINGS_FILE() { return 0xFFFFFFFFu; }

// ---- the module's state -------------------------------------------------------------------------

struct ModuleState {
    // Also guards events' and strings' variables, the run queue, runsReceived and the stop and
    // quit state that the reader thread writes.
    std::mutex mutex;  // registration tables and the box slot
    // Notified by the reader thread after each message and when it ends. start(), createMessageBox
    // and the abandonment watchdog wait on it.
    std::condition_variable cv;
    std::vector<std::string> args;
    std::map<std::string, std::string> settings;  // start-up settings
    vnt::Properties moduleSettings;
    // Why the settings file was refused ("" when it was not) and the line at fault.
    std::string settingsRefused;
    // Line of the settings file reported with the refusal.
    int settingsLine = 0;
    vnt::Properties resources;         // the engine's language
    vnt::Properties defaultResources;  // English
    unsigned major = 0, minor = 0;
    std::string build;
    // Called by start() before REGISTER is built, so it may still create tests and parameters.
    void (*init)() = nullptr;
    // Socket descriptor from the command line; -1 means the program was not started by the engine.
    int fd = -1;
    // Held by unique_ptr so the references handed out by the create functions stay valid as more
    // are added.
    std::deque<std::unique_ptr<Test>> tests;
    std::deque<std::unique_ptr<Parameter>> parameters;
    std::map<std::string, std::unique_ptr<Event>> events;
    std::map<std::string, std::unique_ptr<LocalizedString>> strings;
    // Creation order of events and strings, as REGISTER lists them; the maps alone would sort by
    // name.
    std::vector<std::string> eventOrder, stringOrder;
    std::map<std::string, std::unique_ptr<vnt::Logger>> loggers;

    // Serialises whole frames so messages from several threads never mix their bytes. It is
    // separate from `mutex`, so a send never waits on registration work.
    std::mutex sendMutex;
    std::atomic<bool> gone{false};  // quit, or the engine went away
    // Runs are numbered as they arrive. A stop stands for every run that had arrived before it (the
    // one running and any still waiting) and for no later one: a run taken after its stop came is
    // still stopped, and a stop that crossed an earlier result does not stop the next run.
    uint64_t runsReceived = 0;  // under mutex
    // stoppedThrough is runsReceived at the latest STOP; currentRun counts runs taken. Example:
    // runs 1 and 2 arrive, then STOP, so stoppedThrough is 2. Runs 1 and 2 both read as stopped; a
    // run 3 arriving later has currentRun 3 and is not.
    std::atomic<uint64_t> stoppedThrough{0}, currentRun{0};  // currentRun: the number of the run taken last
    struct PendingRun {
        uint32_t number = 0;  // the engine's for the run: RUN_TAKEN repeats it
        std::string payload;
    };
    // Filled by the reader thread and drained by start() in arrival order.
    std::deque<PendingRun> runs;  // RUNs waiting
    // The number of the run the module serves, first on each of its messages: from the RUN_TAKEN of
    // that run, sent with it switched under sendMutex, to the next run's. So whichever thread reports
    // (a test's helper thread too), what it sends after the run's result still names that run and
    // never becomes the next one's. 0 before the first run: the engine takes nothing sent then.
    std::atomic<uint32_t> serving{0};
    // Id of the latest box; answers carrying any other id are dropped by the reader.
    uint32_t boxId = 0;
    std::optional<std::pair<int, std::string>> boxAnswer;  // answer for boxId
    // Device of the run in progress, handed to box callbacks. It is null between runs, and then no
    // callback is made.
    DiagDevice* currentDevice = nullptr;

    bool send(proto::Writer& w) {
        std::lock_guard lock(sendMutex);
        return sendLocked(w);
    }
    bool sendLocked(proto::Writer& w) {
        // A missing socket or a failed write marks the engine gone, which checkForStop then
        // reports as a stop.
        if (fd < 0 || !proto::sendFrame(fd, w.frame())) {
            gone = true;
            return false;
        }
        return true;
    }

    // A message of the run the module serves: its number comes first.
    proto::Writer ofRun(proto::Kind kind) const {
        proto::Writer w(kind);
        // The served number is read when the message is built, not when it is sent.
        w.u32(serving.load());
        return w;
    }

    // Takes the run numbered `number`: every message written after its RUN_TAKEN names it.
    bool take(uint32_t number) {
        proto::Writer taken(proto::RUN_TAKEN);
        taken.u32(number);
        std::lock_guard lock(sendMutex);
        // The switch and the RUN_TAKEN frame happen under one hold of sendMutex, so no other frame
        // is sent between them.
        serving = number;
        return sendLocked(taken);
    }

    std::optional<std::string> resource(const std::string& key) const {
        // Engine language first, then English; nullopt when neither file has the key.
        if (auto v = resources.get(key)) return v;
        return defaultResources.get(key);
    }

    void loadFiles() {
        // Resource files are named after the program file, e.g. "/opt/m/memtest" gives
        // "memtest.properties" and, with -Dvntr.language=DE, "memtest_de.properties".
        std::string base = args.empty() ? "module" : std::filesystem::path(args[0]).filename().string();
        std::string language = lower(settings.count("vntr.language") ? settings.at("vntr.language") : "en");
        defaultResources = vnt::Properties::read(base + ".properties");
        // English is already the default table, so it is not read a second time as the language
        // table.
        if (language != "en") resources = vnt::Properties::read(base + "_" + language + ".properties");
        // Resolved against the current working directory.
        const std::filesystem::path settingsFile = std::filesystem::absolute("settings.properties");
        // The reader fills settingsRefused and settingsLine when it refuses the file.
        moduleSettings = vnt::Properties::read(settingsFile, settingsRefused, settingsLine);
    }

    // A settings file that cannot be read whole is not used in part: each run says so in an error
    // event naming the file and the line, and goes on with the other defaults.
    void reportRefusedSettings() {
        if (settingsRefused.empty()) return;
        proto::Writer w = ofRun(proto::EVENT);
        w.i32(engine::EVENT_ERR).text("settingsFileRefused");
        w.text("The module's settings file is not used: " + settingsRefused).text("settings.properties").i32(settingsLine);
        // Code and tip are absent: each is a 0 flag followed by an empty text.
        w.u32(0).text("").u32(0).text("");
        // Sent in every run, after that run's RUN_TAKEN, so the engine files it under that run.
        send(w);
    }

    // A parameter's default: a start-up setting of its name, else the settings file, else the
    // type's empty value. Parameters made during static initialisation get theirs once the files
    // are read.
    void applyDefault(Parameter& p) {
        std::optional<std::string> configured;
        // A start-up setting wins even when empty: "-Dname" gives "".
        if (auto it = settings.find(p.name_); it != settings.end()) configured = it->second;
        else configured = moduleSettings.get(p.name_);
        // Configured text is taken as it stands whatever the type, e.g. -Dpasses=3 gives a UINT32
        // parameter the text "3".
        if (configured) p.default_ = Value(configured->c_str());
        else if (p.type_ == &DataType::UINT32()) p.default_ = Value(0u);
        else if (p.type_ == &DataType::BOOLEAN()) p.default_ = Value("false");
        else if (p.type_ == &DataType::STRING()) p.default_ = Value("");
        else p.default_ = Value(std::vector<KuvoString>{});
    }

    void report(int type, Event& event, const char* file, int line) {
        std::string text;
        {
            // Rendering reads the event's variables, which setVariable changes under the same
            // mutex.
            std::lock_guard lock(mutex);
            text = render(event.name_, resource(event.name_), event.variables_);
        }
        auto code = resource(event.name_ + ".code");
        auto tip = resource(event.name_ + ".tip");
        std::string f = file ? file : "";
        // Keeps only the file name for either separator, e.g. "src\\mem\\scan.cpp" becomes
        // "scan.cpp".
        auto slash = f.find_last_of("/\\");
        if (slash != std::string::npos) f = f.substr(slash + 1);
        proto::Writer w = ofRun(proto::EVENT);
        w.i32(type).text(event.name_).text(text).text(f).i32(line);
        // Code and tip come from the resource keys name.code and name.tip, each as a presence flag
        // followed by the text.
        w.u32(code ? 1 : 0).text(code.value_or("")).u32(tip ? 1 : 0).text(tip.value_or(""));
        send(w);
    }

    void readerLoop() {
        try {
            for (std::string payload; proto::readFrame(fd, payload);) {
                // The Reader throws on an empty payload, which ends the loop through the catch
                // below.
                proto::Reader r(payload);
                // Held while handling each message, so waiters see the queue, the answer and the
                // stop state change together.
                std::lock_guard lock(mutex);
                switch (r.kind()) {
                case proto::RUN:
                    // The whole payload is kept; fillRun reads it again and skips the number.
                    runs.push_back({r.u32(), payload});
                    ++runsReceived;
                    break;
                // Covers every run received so far, whether running or still queued.
                case proto::STOP: stoppedThrough = runsReceived; break;
                case proto::BOX_ANSWER: {
                    uint32_t id = r.u32();
                    int answer = r.i32();
                    std::string input = r.text();
                    // An answer for an older box is read and discarded.
                    if (id == boxId) boxAnswer = std::make_pair(answer, input);
                    break;
                }
                case proto::QUIT: gone = true; break;
                // An unknown kind ends reading just like a broken stream does.
                default: throw proto::ProtocolError("unknown message");
                }
                cv.notify_all();
                if (gone) break;
            }
        } catch (const std::exception& e) {
            std::cerr << "test-module API: " << e.what() << std::endl;
        }
        // Whatever ended the loop, waiters are woken with gone set: start() leaves once the queue
        // is empty, and the watchdog starts counting.
        std::lock_guard lock(mutex);
        gone = true;
        cv.notify_all();
    }

    void fillRun(const std::string& payload, Test*& test, DiagDevice& device) {
        proto::Reader r(payload);
        // Already taken by the reader thread when it queued the run.
        r.u32();  // the run's number
        std::string name = r.text();
        device.description_ = vnt::String(r.text());
        uint32_t nProps = r.count();
        for (uint32_t i = 0; i < nProps; ++i) {
            std::string key = r.text();
            // Each property's values are stored as texts.
            r.text();  // its type: the texts are what modules read
            auto values = r.texts();
            device.properties_.emplace_back(key, Value(std::vector<KuvoString>(values.begin(), values.end())));
        }
        // Clears the previous run's given values, so parameters this run leaves out fall back to
        // their defaults.
        for (auto& p : parameters) p->isGiven_ = false;
        uint32_t nParams = r.count();
        for (uint32_t i = 0; i < nParams; ++i) {
            std::string key = r.text();
            auto values = r.texts();
            // Every parameter of that name receives the value; a name no parameter has is ignored.
            for (auto& p : parameters)
                if (p->name_ == key) {
                    p->given_ = Value(std::vector<KuvoString>(values.begin(), values.end()));
                    p->isGiven_ = true;
                }
        }
        // Leftover bytes raise ProtocolError, which leaves start() by exception; ReaderGuard then
        // stops the reader.
        r.end();
        test = nullptr;
        // With several tests of one name the last one created wins; an unknown name leaves null,
        // and start() reports INTERNALERROR.
        for (auto& t : tests)
            if (t->name_ == name) test = t.get();
    }
};

namespace {
ModuleState& state() {
    // Never deleted, so the API still works from static destructors that run after main returns.
    static ModuleState* s = new ModuleState;  // lives until the process ends, after every static user
    return *s;
}

// Ends the reader thread when start() leaves, also by an exception.
struct ReaderGuard {
    std::thread thread;
    ~ReaderGuard() {
        ModuleState& s = state();
        // Shutting the socket down makes the reader's blocking read return, so the join cannot
        // hang.
        if (s.fd >= 0) ::shutdown(s.fd, SHUT_RDWR);
        if (thread.joinable()) thread.join();
    }
};

// A module whose engine went away ends within this bound even when its test ignores the stop.
void exitWhenAbandoned() {
    // Once gone is set, the process gets five seconds to end by itself. After that, _exit ends it
    // with the EXITEDABNORMALLY result number as its status, skipping static destructors and
    // atexit handlers.
    std::thread([] {
        ModuleState& s = state();
        std::unique_lock lock(s.mutex);
        s.cv.wait(lock, [&] { return s.gone.load(); });
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        ::_exit(TestResult::EXITEDABNORMALLY().value());
    }).detach();
}
}  // namespace

// 0 before the first run is taken.
uint32_t TestAccess::runNumber() { return state().serving.load(); }

void LocalizedString::setVariable(const KuvoString& name, const Value& value) {
    // Same mutex as report and localizedString, which read these variables.
    std::lock_guard lock(state().mutex);
    setVariableIn(variables_, name, value);
}

KuvoString LocalizedString::localizedString() const {
    ModuleState& s = state();
    std::lock_guard lock(s.mutex);
    // Rendered with the current language's pattern, else the English one, else the name and its
    // variables.
    return KuvoString(vnt::String(render(name_, s.resource(name_), variables_)));
}

void Event::setVariable(const KuvoString& name, const Value& value) {
    std::lock_guard lock(state().mutex);
    setVariableIn(variables_, name, value);
}

// ---- the API ------------------------------------------------------------------------------------

void DiagModule::setCmdLineArgs(int argc, char** argv) {
    ModuleState& s = state();
    std::lock_guard lock(s.mutex);
    // Settings are read only from a leading run of "-Dkey=value" arguments and stop at the first
    // other argument. "-Dkey" alone gives an empty value, and a later repeat of a key overwrites
    // it.
    s.args.assign(argv, argv + argc);
    size_t i = 1;
    for (; i < s.args.size() && s.args[i].rfind("-D", 0) == 0; ++i) {
        auto eq = s.args[i].find('=');
        if (eq == std::string::npos) s.settings[s.args[i].substr(2)] = "";
        else s.settings[s.args[i].substr(2, eq - 2)] = s.args[i].substr(eq + 1);
    }
    // The argument after the settings is the socket descriptor. It must parse whole, e.g. "7"
    // gives 7, while "7x" leaves fd at -1.
    if (i < s.args.size()) {
        char* end = nullptr;
        long fd = std::strtol(s.args[i].c_str(), &end, 10);
        if (end != s.args[i].c_str() && *end == '\0' && fd >= 0) s.fd = static_cast<int>(fd);
    }
    auto clock = s.settings.find("vnt.clock");
    if (clock != s.settings.end() && clock->second == "virtual") {
        auto step = s.settings.find("vnt.clock.step");
        // The step defaults to 1; a step that does not parse gives 0.
        vnt::Clock::useVirtual(step == s.settings.end() ? 1 : std::strtoull(step->second.c_str(), nullptr, 10));
    }
    // Files are read before the defaults are recomputed, so parameters created earlier, during
    // static initialisation, also see the settings file.
    s.loadFiles();
    for (auto& p : s.parameters) s.applyDefault(*p);
}

void DiagModule::setVersion(unsigned major, unsigned minor, const KuvoString& build) {
    ModuleState& s = state();
    std::lock_guard lock(s.mutex);
    s.major = major;
    s.minor = minor;
    s.build = build.vntString().utf8();
}

// Stored without the lock, so it must be set before start().
void DiagModule::setModuleInitCallback(void (*callback)()) { state().init = callback; }

std::string DiagModule::setting(const std::string& name, const std::string& fallback) {
    ModuleState& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.settings.find(name);
    // Same precedence as parameter defaults: a start-up setting, then the settings file, then the
    // fallback.
    if (it != s.settings.end()) return it->second;
    return s.moduleSettings.get(name).value_or(fallback);
}

Test& DiagModule::createTest(const KuvoString& name, const DeviceCapability& capability, TestFunction function) {
    ModuleState& s = state();
    std::lock_guard lock(s.mutex);
    auto t = std::make_unique<Test>();
    t->name_ = name.vntString().utf8();
    // Only the capability's name is kept, and REGISTER sends it.
    t->capability_ = capability.name();
    t->function_ = function;
    s.tests.push_back(std::move(t));
    return *s.tests.back();
}

Parameter& DiagModule::createParameter(const KuvoString& name, const DataType& type, const KuvoString& text,
                                       bool advanced, bool hidden) {
    ModuleState& s = state();
    std::lock_guard lock(s.mutex);
    auto p = std::make_unique<Parameter>();
    p->name_ = name.vntString().utf8();
    p->type_ = &type;
    p->text_ = text.vntString().utf8();
    p->advanced_ = advanced;
    p->hidden_ = hidden;
    // The default is computed from whatever settings are loaded at this moment; setCmdLineArgs
    // recomputes it later.
    s.applyDefault(*p);
    s.parameters.push_back(std::move(p));
    return *s.parameters.back();
}

Event& DiagModule::createEvent(const KuvoString& name) {
    ModuleState& s = state();
    std::lock_guard lock(s.mutex);
    std::string key = name.vntString().utf8();
    // Asking twice for one name returns the same Event, with its variables; only the first
    // creation is recorded in eventOrder.
    auto& slot = s.events[key];
    if (!slot) {
        slot = std::make_unique<Event>();
        slot->name_ = key;
        s.eventOrder.push_back(key);
    }
    return *slot;
}

LocalizedString& DiagModule::createLocalizedString(const KuvoString& name) {
    ModuleState& s = state();
    std::lock_guard lock(s.mutex);
    std::string key = name.vntString().utf8();
    // Same de-duplication by name as events, recorded in stringOrder.
    auto& slot = s.strings[key];
    if (!slot) {
        slot = std::make_unique<LocalizedString>();
        slot->name_ = key;
        s.stringOrder.push_back(key);
    }
    return *slot;
}

// The three report functions differ only in the engine's event type.
void DiagModule::error(Event& event, const char* file, int line) { state().report(engine::EVENT_ERR, event, file, line); }
void DiagModule::warning(Event& event, const char* file, int line) { state().report(engine::EVENT_WARNING, event, file, line); }
void DiagModule::informative(Event& event, const char* file, int line) {
    state().report(engine::EVENT_INFORMATIVE, event, file, line);
}

void DiagModule::percentDone(int percent) {
    proto::Writer w = state().ofRun(proto::PERCENT);
    // The percent is passed on unchecked.
    w.i32(percent);
    state().send(w);
}

void DiagModule::progress(const LocalizedString& text) {
    proto::Writer w = state().ofRun(proto::PROGRESS);
    // Rendered on the module side, in the engine's language.
    w.text(text.localizedString().vntString().utf8());
    state().send(w);
}

bool DiagModule::checkForStop() {
    const ModuleState& s = state();
    const uint64_t run = s.currentRun.load(std::memory_order_relaxed);
    // Relaxed loads suffice for a polled flag. currentRun 0, before any run is taken, never reads
    // as stopped.
    return s.gone.load(std::memory_order_relaxed) || (run != 0 && s.stoppedThrough.load(std::memory_order_relaxed) >= run);
}

MsgBoxReturn DiagModule::createMessageBox(MsgBoxType type, const KuvoString& message, const KuvoString& title,
                                          MsgBoxOption option, LookAndFeel look, KuvoString* input,
                                          MsgBoxCallback callback, void* context, unsigned timeoutSeconds,
                                          unsigned intervalMs, bool) {
    ModuleState& s = state();
    // The messageBox.timeout setting replaces the sentinel; a missing or unparsable setting gives
    // 0, which means no timeout.
    if (timeoutSeconds == FROM_SETTINGS_FILE())
        timeoutSeconds = static_cast<unsigned>(std::strtoul(setting("messageBox.timeout", "0").c_str(), nullptr, 10));
    uint32_t id;
    {
        std::lock_guard lock(s.mutex);
        // A fresh id, and a cleared slot, keep an answer to an earlier box from settling this one.
        id = ++s.boxId;
        s.boxAnswer.reset();
    }
    // The box and its withdrawal are of the run it was asked in.
    const uint32_t run = s.serving.load();
    proto::Writer w(proto::BOX);
    // Values with no engine entry are sent as 0.
    w.u32(run).u32(id).i32(engineBoxValue(type)).i32(engineBoxValue(option)).i32(engineBoxValue(look));
    w.text(title.vntString().utf8()).text(message.vntString().utf8()).text(input ? input->vntString().utf8() : "");
    if (!s.send(w)) return RET_REMOTE_ABORTED;

    // The engine settles every box with one answer, also one the module withdrew.
    auto interval = std::chrono::milliseconds(intervalMs == 0 ? 1000 : intervalMs);
    uint64_t started = vnt::Clock::tickCount();
    bool withdrawn = false;
    std::unique_lock lock(s.mutex);
    while (!s.boxAnswer && !s.gone) {
        s.cv.wait_for(lock, interval, [&] { return s.boxAnswer.has_value() || s.gone.load(); });
        // After a withdrawal the loop only waits for the engine's final answer.
        if (s.boxAnswer || s.gone || withdrawn) continue;
        int reason = -1;
        // Compared in thousandths of a second, e.g. a 30-second timeout withdraws after 30000
        // ticks.
        if (timeoutSeconds > 0 && vnt::Clock::tickCount() - started >= timeoutSeconds * 1000ull) reason = engine::BOX_RET_TIMEOUT;
        if (reason < 0 && callback && s.currentDevice) {
            // Unlocked so the reader can store an answer while the callback runs, and so the
            // callback may use locking API calls.
            lock.unlock();
            bool met = callback(*s.currentDevice, context);
            lock.lock();
            if (met) reason = engine::BOX_RET_REMOTE_CALLBACK_MET;
        }
        // Checked again because an answer may have arrived while the lock was released.
        if (reason >= 0 && !s.boxAnswer) {
            withdrawn = true;
            lock.unlock();
            proto::Writer wd(proto::BOX_WITHDRAW);
            wd.u32(run).u32(id).i32(reason);
            s.send(wd);
            lock.lock();
        }
    }
    // The engine went away without answering.
    if (!s.boxAnswer) return RET_REMOTE_ABORTED;
    auto [answer, text] = *s.boxAnswer;
    s.boxAnswer.reset();
    // The answer's text replaces the caller's input.
    if (input) *input = KuvoString(vnt::String(text));
    return apiAnswer(answer);
}

vnt::Logger& DiagModule::getStaticLogger(const char* name) {
    ModuleState& s = state();
    std::lock_guard lock(s.mutex);
    // One logger per name, created on first use; a null name means "module". Its file is name.log
    // in vntr.log.folder, else in the current directory.
    std::string key = name ? name : "module";
    auto& slot = s.loggers[key];
    if (!slot) {
        auto folder = s.settings.find("vntr.log.folder");
        std::filesystem::path dir = folder != s.settings.end() ? folder->second : ".";
        slot = std::make_unique<vnt::Logger>(key, (dir / (key + ".log")).string());
    }
    return *slot;
}

int DiagModule::start() {
    ModuleState& s = state();
    // Without a socket there is no engine to talk to.
    if (s.fd < 0) {
        std::cerr << "This program is a test module; the diagnostic engine starts it." << std::endl;
        return TestResult::CANNOTRUN().value();
    }
    if (s.init) s.init();

    // Layout: version, each test with its parameters and their default texts, then event and
    // string names in creation order.
    proto::Writer reg(proto::REGISTER);
    {
        std::lock_guard lock(s.mutex);
        reg.u32(s.major).u32(s.minor).text(s.build);
        reg.u32(static_cast<uint32_t>(s.tests.size()));
        for (const auto& t : s.tests) {
            reg.text(t->name_).text(t->capability_).u32(t->destructive_ ? 1 : 0);
            reg.u32(static_cast<uint32_t>(t->parameters_.size()));
            for (const Parameter* p : t->parameters_)
                reg.text(p->name_).text(p->type_->name()).texts([&] {
                    std::vector<std::string> v;
                    for (const auto& k : p->default_.strings()) v.push_back(k.vntString().utf8());
                    return v;
                }()).text(p->text_);
        }
        reg.texts(s.eventOrder).texts(s.stringOrder);
    }
    // Nothing is running yet, so the module simply ends.
    if (!s.send(reg)) return TestResult::EXITEDABNORMALLY().value();

    // Declared before the thread starts, so every way out of start() stops and joins the reader.
    ReaderGuard reader;
    reader.thread = std::thread([&s] { s.readerLoop(); });
    exitWhenAbandoned();

    for (;;) {
        ModuleState::PendingRun run;
        {
            std::unique_lock lock(s.mutex);
            s.cv.wait(lock, [&] { return !s.runs.empty() || s.gone.load(); });
            // Only a gone engine with an empty queue ends the loop; runs queued before QUIT are
            // still served.
            if (s.runs.empty()) break;
            run = std::move(s.runs.front());
            s.runs.pop_front();
            // The count is compared with stoppedThrough by checkForStop.
            s.currentRun = s.currentRun + 1;  // runs are taken in the order they arrived
        }
        // First word on every run, with the run's number: what the engine read before it belongs to
        // an earlier run.
        if (!s.take(run.number)) break;
        Test* test = nullptr;
        DiagDevice device;
        s.fillRun(run.payload, test, device);
        s.reportRefusedSettings();
        // An unknown test, or one without a function, is answered with INTERNALERROR.
        int result = TestResult::INTERNALERROR().value();
        if (test && test->function_) {
            s.currentDevice = &device;
            result = test->function_(device).value();
            s.currentDevice = nullptr;
        }
        proto::Writer w(proto::RESULT);
        // The result names the run explicitly instead of relying on `serving`.
        w.u32(run.number).i32(result);
        if (!s.send(w)) break;
    }
    // After registration, every ending returns 0.
    return 0;
}

}  // namespace kuvo5
