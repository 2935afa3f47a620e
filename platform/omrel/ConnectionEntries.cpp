// The rest of the engine's module-level functions: the connection without a capability filter,
// the engine's state, its home folder, the device tree's root, the walks over tests and over the
// script's runs, the customer and the default languages.

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "EngineValues.h"
#include "MachineState.h"
#include "ModuleHost.h"
#include "ScriptObjects.h"
#include "ScriptRunner.h"
#include "syslib/SystemLibrary.h"

namespace vntr::omrel {

namespace {

std::atomic<bool> shuttingDown{false};

// Keys and guids are ASCII and compared ignoring case, as the script's items are.
bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// A module-level walk over a list taken at its first operation.
template <class T>
struct Walk {
    std::mutex mutex;
    std::vector<std::shared_ptr<T>> items;
    size_t next = 0;
    bool started = false;

    uint64_t first(std::vector<std::shared_ptr<T>> list) {
        std::lock_guard lock(mutex);
        items = std::move(list);
        next = 0;
        started = true;
        return advance();
    }
    uint64_t following(const char* entry) {
        std::lock_guard lock(mutex);
        if (!started) throw EngineFailure::wrongState(std::string(entry) + " without its first operation");
        return advance();
    }
    void forget() {
        std::lock_guard lock(mutex);
        items.clear();
        next = 0;
        started = false;
    }

private:
    uint64_t advance() { return next < items.size() ? items[next++]->handle : 0; }
};

Walk<TestObject>& testWalk() {
    static Walk<TestObject> w;
    return w;
}
Walk<TestRunObject>& runWalk() {
    static Walk<TestRunObject> w;
    return w;
}

// The language of a locale text such as "de_DE.UTF-8"; nil when there is none.
unsigned languageOfLocale(std::string text) {
    text = text.substr(0, text.find_first_of(".@"));
    if (text.empty() || text == "C" || text == "POSIX") return LANG_nil;
    return languageOf(text);
}

// The system's default: LANG of the system locale file, else English.
unsigned systemLanguage() {
    for (const char* file : {"/etc/default/locale", "/etc/locale.conf"}) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("LANG=", 0) != 0) continue;
            std::string value = line.substr(5);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            unsigned l = languageOfLocale(value);
            if (l != LANG_nil) return l;
        }
    }
    return LANG_en;
}

std::mutex userLanguageMutex;
bool userLanguageSet = false;
unsigned userLanguageIndex = LANG_en;

// The user's default: the one set through the engine, else the environment's, else the system's.
unsigned userLanguage() {
    {
        std::lock_guard lock(userLanguageMutex);
        if (userLanguageSet) return userLanguageIndex;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v == nullptr || *v == '\0') continue;
        unsigned l = languageOfLocale(v);
        if (l != LANG_nil) return l;
    }
    return systemLanguage();
}

void releaseConnection(Engine& e) {
    scriptRunner().engineStopping();
    ModuleHost::instance().stopAll();
    auto enumerations = machineState().stop();  // their objects go after their handles, as at a stop
    testWalk().forget();
    runWalk().forget();
    e.handles.releaseKept();
    e.forgetObserverObjects();
}

// The engine's diagnostic logger settings. The engine writes no log of its own (its failures
// reach the program as texts); the settings are kept and reported back.
struct DiagLogger {
    std::mutex mutex;
    bool on = false;
    int64_t settings = 0;  // DIAG_LOGGER_* bits
    int64_t level = 0;
    std::string file;
    int64_t maxSize = 0;
    uint64_t stream = 0;  // an output stream handed over instead of a file
};
DiagLogger& diagLogger() {
    static DiagLogger l;
    return l;
}

std::string settingNames(int64_t bits) {
    static const std::pair<const char*, int64_t> names[] = {{"XML", 0x01},   {"TEXT", 0x02},    {"CONSOLE", 0x04},
                                                            {"FILE", 0x08},  {"MIXED", 0x10},   {"SYSINFO", 0x20},
                                                            {"DIAG", 0x40}};
    std::string text;
    for (const auto& [name, bit] : names)
        if (bits & bit) text += (text.empty() ? "" : "|") + std::string(name);
    return text.empty() ? "DISABLE" : text;
}

// Into a text holder of the system library; a holder that is gone is the caller's fault.
void fillHolder(uint64_t holder, const std::string& text, const char* entry) {
    if (holder == 0) throw EngineFailure::badArgument(std::string(entry) + " needs a text holder");
    auto r = vntrinc::syslib::VntStringReference_setString(holder, text);
    if (r.outcome != vntrinc::syslib::Outcome::Done)
        throw EngineFailure::badArgument(std::string(entry) + ": the text holder cannot be written: " + r.message);
}

}  // namespace

bool engineIsShuttingDown() { return shuttingDown.load(); }
void setEngineShuttingDown(bool on) { shuttingDown.store(on); }
void forgetModuleLevelWalks() {
    testWalk().forget();
    runWalk().forget();
}

void registerConnectionEntries(Engine& e) {
    // Without a capability filter: every device, detailed when the flag says so.
    e.add("openConnection", [&e](const Args& a) {
        a.str(0);
        machineState().enumerate(e, allCapabilities(), a.boolean(1));
        return Result::none();
    });
    // The current enumeration read again, as detailed as it was; false when there is none.
    e.add("getEnumerationDataEx", [&e](const Args&) {
        auto current = machineState().current();
        if (!current) return Result::boolean(false);
        machineState().enumerationData(e, allCapabilities(), true, current->detailed);
        return Result::boolean(true);
    });
    // Closes the connection as stopping the engine does, without announcing a shutdown.
    e.add("closeConnection", [&e](const Args& a) {
        a.boolean(0);
        releaseConnection(e);
        return Result::none();
    });
    e.add("stop", [](const Args&) {
        scriptRunner().abort();
        return Result::none();
    });
    e.add("areTestsRunning", [](const Args&) { return Result::boolean(scriptRunner().isRunning()); });
    e.add("engineShuttingDown", [](const Args&) { return Result::boolean(shuttingDown.load()); });
    // The folder of the engine library.
    e.add("homeDir", [](const Args&) {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&registerConnectionEntries), &info) == 0 || info.dli_fname == nullptr)
            throw EngineFailure::failed("the engine library's folder is unknown");
        return Result::text(std::filesystem::absolute(info.dli_fname).parent_path().string());
    });
    e.add("removeInvalidDevices", [](const Args&) {
        machineState().removeInvalidDevices();
        return Result::none();
    });
    e.add("rootDevice", [](const Args&) {
        auto current = machineState().current();
        if (!current) return Result::handle(0);
        for (const auto& d : current->devices)
            if (!d->parent.lock()) return Result::handle(d->handle);
        return Result::handle(0);
    });
    // The tests of the enumeration with a key (or guid; "" for every test).
    e.add("firstTest", [](const Args& a) {
        const std::string key = a.str(0);
        std::vector<std::shared_ptr<TestObject>> found;
        if (auto current = machineState().current())
            for (const auto& t : current->tests)
                if (t->description && (key.empty() || sameText(t->description->key, key) || sameText(t->description->guid, key)))
                    found.push_back(t);
        return Result::handle(testWalk().first(std::move(found)));
    });
    e.add("nextTest", [](const Args&) { return Result::handle(testWalk().following("nextTest")); });
    auto stateOf = [&e](const Args& a) {
        if (a.handle(0) == 0) return static_cast<int32_t>(engine::STATE_ALL);
        return static_cast<int32_t>(e.get<StateValue>(a.handle(0), TAG_TestState)->code);
    };
    e.add("getTestRuns", [stateOf](const Args& a) { return Result::boolean(!scriptRunner().runsIn(stateOf(a)).empty()); });
    e.add("firstTestRun", [stateOf](const Args& a) { return Result::handle(runWalk().first(scriptRunner().runsIn(stateOf(a)))); });
    e.add("nextTestRun", [](const Args&) { return Result::handle(runWalk().following("nextTestRun")); });

    // The diagnostic logger: on, settings, level, file, maximum size; or a stream, on, settings, level.
    e.add("configDiagLogger_0", [](const Args& a) {
        auto& l = diagLogger();
        std::lock_guard lock(l.mutex);
        l.on = a.boolean(0);
        l.settings = a.integer(1);
        l.level = a.integer(2);
        l.file = a.str(3);
        l.maxSize = a.integer(4);
        l.stream = 0;
        return Result::none();
    });
    e.add("configDiagLogger_1", [](const Args& a) {
        auto& l = diagLogger();
        std::lock_guard lock(l.mutex);
        l.stream = a.handle(0);
        l.on = a.boolean(1);
        l.settings = a.integer(2);
        l.level = a.integer(3);
        l.file.clear();
        l.maxSize = 0;
        return Result::none();
    });
    // What the logger is set to: detail 0 a line, more one setting per line.
    e.add("infoFromDiagLogger", [](const Args& a) {
        std::string text;
        {
            auto& l = diagLogger();
            std::lock_guard lock(l.mutex);
            const std::string where = l.stream != 0 ? "stream" : (l.file.empty() ? "-" : l.file);
            const char* sep = a.integer(1) > 0 ? "\n" : " ";
            text = std::string("on=") + (l.on ? "true" : "false") + sep + "settings=" + settingNames(l.settings) + sep +
                   "level=" + std::to_string(l.level) + sep + "output=" + where + sep + "maxSize=" + std::to_string(l.maxSize);
        }
        fillHolder(a.handle(0), text, "infoFromDiagLogger");
        return Result::none();
    });
    // The engine program: its name and folder.
    e.add("progInfoFromDiagLogger", [](const Args& a) {
        Dl_info info{};
        std::string where = dladdr(reinterpret_cast<void*>(&registerConnectionEntries), &info) != 0 && info.dli_fname
                                ? std::string(info.dli_fname)
                                : std::string("?");
        fillHolder(a.handle(0), "OmrelBind " + where, "progInfoFromDiagLogger");
        return Result::none();
    });

    e.add("getUserDefaultLang", [&e](const Args&) {
        return Result::handle(e.owned(std::make_shared<LanguageValue>(LanguageValue{userLanguage()}), TAG_Language));
    });
    e.add("getSystemDefaultLang", [&e](const Args&) {
        return Result::handle(e.owned(std::make_shared<LanguageValue>(LanguageValue{systemLanguage()}), TAG_Language));
    });
    e.add("setUserDefaultLang", [&e](const Args& a) {
        if (a.handle(0) == 0) throw EngineFailure::badArgument("setUserDefaultLang needs a language");
        unsigned index = e.get<LanguageValue>(a.handle(0), TAG_Language)->index;
        std::lock_guard lock(userLanguageMutex);
        userLanguageIndex = index;
        userLanguageSet = true;
        return Result::none();
    });
}

}  // namespace vntr::omrel
