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
