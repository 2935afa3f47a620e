/*
 * Free functions over the engine's global state: connecting, enumerating and stopping; language,
 * locale and customer settings; diagnostic logging; and first/next walks over devices, modules,
 * tests and test runs. Each one forwards its arguments to a named engine entry and wraps handle
 * results. Walk results are engine-held and wrapped by pointerResult, while the default languages
 * come back owned. setLocaleAndCustomer and locale translate between the program's Locale and the
 * engine's OmrelLocale, mapping Chinese regions and old language codes.
 * registerEnumerationObserverClass installs a receiver that dispatches engine callbacks by handler
 * name to the class's function members.
 */
#include "Omrelbind.h"

#include <cstring>

#include "Device.h"
#include "DeviceCapability.h"
#include "EngineCall.h"
#include "Language.h"
#include "Module.h"
#include "Test.h"
#include "TestRun.h"
#include "TestState.h"
#include "ObserverDispatch.h"
#include "ProxyResults.h"
#include "runtime/StringUtil.h"

namespace vntrinc::omrelbind {

using namespace bindings;

// A null capabilities pointer is passed as handle 0; directory and both flags go through
// unchanged.
void openConnectionAndEnumerate(const std::shared_ptr<DeviceCapability>& capabilities, bool detailed,
                                const std::string& directory, bool flag) {
    invoke(VNTR_OMREL_ENTRY("openConnectionAndEnumerate"),
           {H(DeviceCapability::getCPtr(capabilities)), B(detailed), S(directory), B(flag)});
}

// The argument order differs from openConnectionAndEnumerate: flag comes before detailed here.
bool getEnumerationData(const std::shared_ptr<DeviceCapability>& capabilities, bool flag, bool detailed) {
    return invoke(VNTR_OMREL_ENTRY("getEnumerationData"), {H(DeviceCapability::getCPtr(capabilities)), B(flag), B(detailed)})
        .boolean();
}

void stopEngine(const std::string& directory) { invoke(VNTR_OMREL_ENTRY("stopEngine"), {S(directory)}); }

void openConnection(const std::string& directory, bool flag) {
    invoke(VNTR_OMREL_ENTRY("openConnection"), {S(directory), B(flag)});
}
bool getEnumerationDataEx() { return invoke(VNTR_OMREL_ENTRY("getEnumerationDataEx")).boolean(); }
void closeConnection(bool flag) { invoke(VNTR_OMREL_ENTRY("closeConnection"), {B(flag)}); }
void stop() { invoke(VNTR_OMREL_ENTRY("stop")); }
bool areTestsRunning() { return invoke(VNTR_OMREL_ENTRY("areTestsRunning")).boolean(); }
bool engineShuttingDown() { return invoke(VNTR_OMREL_ENTRY("engineShuttingDown")).boolean(); }
std::string homeDir() { return invoke(VNTR_OMREL_ENTRY("homeDir")).str(); }
void removeInvalidDevices() { invoke(VNTR_OMREL_ENTRY("removeInvalidDevices")); }
std::shared_ptr<Device> rootDevice() { return pointerResult<Device>(invoke(VNTR_OMREL_ENTRY("rootDevice")).handle()); }
// Starts an engine-held test walk for key. nextTest takes no key, so it continues whichever walk
// the engine last started.
std::shared_ptr<Test> firstTest(const std::string& key) {
    return pointerResult<Test>(invoke(VNTR_OMREL_ENTRY("firstTest"), {S(key)}).handle());
}
std::shared_ptr<Test> nextTest() { return pointerResult<Test>(invoke(VNTR_OMREL_ENTRY("nextTest")).handle()); }
bool getTestRuns(const std::shared_ptr<TestState>& state) {
    return invoke(VNTR_OMREL_ENTRY("getTestRuns"), {H(TestState::getCPtr(state))}).boolean();
}
// nextTestRun takes no state and continues the walk begun here.
std::shared_ptr<TestRun> firstTestRun(const std::shared_ptr<TestState>& state) {
    return pointerResult<TestRun>(invoke(VNTR_OMREL_ENTRY("firstTestRun"), {H(TestState::getCPtr(state))}).handle());
}
std::shared_ptr<TestRun> nextTestRun() { return pointerResult<TestRun>(invoke(VNTR_OMREL_ENTRY("nextTestRun")).handle()); }
void stopTestRuns(const std::shared_ptr<Handle_vnt__ArrayTomrel5__TestRun_const_p_t>& runs) {
    invoke(VNTR_OMREL_ENTRY("stopTestRuns"), {H(Handle_vnt__ArrayTomrel5__TestRun_const_p_t::getCPtr(runs))});
}
void registerEnumerationObserver(const std::shared_ptr<Handle_omrel5__EnumerationObserver>& observer) {
    invoke(VNTR_OMREL_ENTRY("registerEnumerationObserver"), {H(Handle_omrel5__EnumerationObserver::getCPtr(observer))});
}
void unregisterEnumerationObserver(const std::shared_ptr<Handle_omrel5__EnumerationObserver>& observer) {
    invoke(VNTR_OMREL_ENTRY("unregisterEnumerationObserver"), {H(Handle_omrel5__EnumerationObserver::getCPtr(observer))});
}
std::string customer() { return invoke(VNTR_OMREL_ENTRY("customer")).str(); }
// ownedResult gives a new language object that the caller's proxy deletes; the system default
// below works the same way.
std::shared_ptr<Language> getUserDefaultLang() {
    return ownedResult<Language>(invoke(VNTR_OMREL_ENTRY("getUserDefaultLang")).handle());
}
std::shared_ptr<Language> getSystemDefaultLang() {
    return ownedResult<Language>(invoke(VNTR_OMREL_ENTRY("getSystemDefaultLang")).handle());
}
void setUserDefaultLang(const std::shared_ptr<Language>& language) {
    invoke(VNTR_OMREL_ENTRY("setUserDefaultLang"), {H(Language::getCPtr(language))});
}

// Two overloads: one logs to a file with a size limit, the other to an output stream. Each goes to
// its own engine entry.
void configDiagLogger(bool on, int32_t settings, int32_t level, const std::string& file, int32_t maxSize) {
    invoke(VNTR_OMREL_ENTRY("configDiagLogger_0"), {B(on), I(settings), I(level), S(file), I(maxSize)});
}
void configDiagLogger(const std::shared_ptr<Handle_vnt__OutStream>& stream, bool on, int32_t settings, int32_t level) {
    invoke(VNTR_OMREL_ENTRY("configDiagLogger_1"), {H(Handle_vnt__OutStream::getCPtr(stream)), B(on), I(settings), I(level)});
}
void infoFromDiagLogger(const std::shared_ptr<VntStringReference>& holder, int32_t detail) {
    invoke(VNTR_OMREL_ENTRY("infoFromDiagLogger"), {H(VntStringReference::getNativePtr(holder.get())), I(detail)});
}
void progInfoFromDiagLogger(const std::shared_ptr<VntStringReference>& holder) {
    invoke(VNTR_OMREL_ENTRY("progInfoFromDiagLogger"), {H(VntStringReference::getNativePtr(holder.get()))});
}

void enableLogging(bool on, const std::string& directory) {
    invoke(VNTR_OMREL_ENTRY("enableLogging"), {B(on), S(directory)});
}

// firstDevice passes capabilities (null gives 0) and firstDeviceEx passes none. Both start the
// engine-held walk that nextDevice continues.
std::shared_ptr<Device> firstDevice(const std::shared_ptr<DeviceCapability>& capabilities) {
    return pointerResult<Device>(invoke(VNTR_OMREL_ENTRY("firstDevice"), {H(DeviceCapability::getCPtr(capabilities))}).handle());
}
std::shared_ptr<Device> firstDeviceEx() { return pointerResult<Device>(invoke(VNTR_OMREL_ENTRY("firstDeviceEx")).handle()); }
std::shared_ptr<Device> nextDevice() { return pointerResult<Device>(invoke(VNTR_OMREL_ENTRY("nextDevice")).handle()); }
// The module walk works the same way: firstModule, then nextModule.
std::shared_ptr<Module> firstModule() { return pointerResult<Module>(invoke(VNTR_OMREL_ENTRY("firstModule")).handle()); }
std::shared_ptr<Module> nextModule() { return pointerResult<Module>(invoke(VNTR_OMREL_ENTRY("nextModule")).handle()); }

void setLocaleAndCustomer(const Locale& locale, const std::string& customer) {
    // Only Chinese gets a region. Language zh with country TW or TWN becomes "zh-tw", and CN or
    // CHN becomes "zh-cn", ignoring case. Any other zh country, and every other language, keeps
    // the language text unchanged.
    std::string text = locale.language;
    if (StringUtil::equalsIgnoreCase(text, "zh")) {
        const std::string& country = locale.country;
        if (StringUtil::equalsIgnoreCase(country, "tw") || StringUtil::equalsIgnoreCase(country, "twn")) text = "zh-tw";
        else if (StringUtil::equalsIgnoreCase(country, "cn") || StringUtil::equalsIgnoreCase(country, "chn")) text = "zh-cn";
    }
    // Both proxies are owned and are released when this function returns; the engine entry
    // receives the locale's handle during the call.
    auto language = std::make_shared<Language>(text);
    auto engineLocale = std::make_shared<OmrelLocale>(language, locale.variant);
    invoke(VNTR_OMREL_ENTRY("setLocaleAndCustomer"), {H(OmrelLocale::getCPtr(engineLocale)), S(customer)});
}

Locale locale() {
    // The current engine locale is wrapped by referenceResult, not owned here.
    auto engineLocale = referenceResult<OmrelLocale>(invoke(VNTR_OMREL_ENTRY("locale")).handle());
    // Example: engine text "zt" gives language zh and country tw; any other text leaves the
    // country empty.
    std::string text = engineLocale->language()->toString();
    std::string language = text, country;
    if (StringUtil::equalsIgnoreCase(text, "zt")) {
        language = "zh";
        country = "tw";
    }
    // The old codes of three languages, as locales have always written them.
    language = StringUtil::toLower(language);
    // Lowering comes first, so "HE" becomes "he" and then "iw".
    if (language == "he") language = "iw";
    else if (language == "yi") language = "ji";
    else if (language == "id") language = "in";
    // The variant is taken straight from the engine locale.
    return Locale(language, country, engineLocale->variant());
}

void registerEnumerationObserverClass(const EnumerationObserverClass& c) {
    // Replaces any earlier enumeration receiver of the omrel engine. c is captured by copy, so its
    // function members outlive the caller's object.
    setObserverReceiver(omrelEngine(), VNTR_OBSERVER_ENUMERATION, [c](const char* handler, const vntr_value* args, uint32_t n) {
        // A null handler name cannot be matched, so the callback is dropped.
        if (handler == nullptr) return;
        // Arguments by position: 0 is the module text; 1 is a count or a failure text depending on
        // the handler; 2 is the time as a double. Missing arguments read as 0 or empty.
        std::string module = textArg(args, n, 0);
        double time = doubleArg(args, n, 2);
        // Names are compared exactly, and an unknown handler name is ignored.
        // handleEngineMessageEvent is optional and is skipped when it is null.
        if (std::strcmp(handler, "handleDeviceEnumerationCompleted") == 0)
            c.handleDeviceEnumerationCompleted(module, static_cast<int32_t>(intArg(args, n, 1)), time);
        else if (std::strcmp(handler, "handleDeviceEnumerationFailed") == 0)
            c.handleDeviceEnumerationFailed(module, textArg(args, n, 1), time);
        else if (std::strcmp(handler, "handleTestEnumerationCompleted") == 0)
            c.handleTestEnumerationCompleted(module, static_cast<int32_t>(intArg(args, n, 1)), time);
        else if (std::strcmp(handler, "handleTestEnumerationFailed") == 0)
            c.handleTestEnumerationFailed(module, textArg(args, n, 1), time);
        else if (std::strcmp(handler, "handleEngineMessageEvent") == 0 && c.handleEngineMessageEvent != nullptr)
            c.handleEngineMessageEvent(module);
    });
}

}  // namespace vntrinc::omrelbind
