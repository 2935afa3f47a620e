/*
 * Implements the language proxy, which holds a single handle with no base view. The two default
 * selectors are read once from engine getters into file-scope variables, and every constructor and
 * selector getter calls firstUse first so they are filled before use. The creating constructors
 * own the new engine language; named, looked-up and default languages come back as non-owning
 * proxies.
 */
#include "LanguageImp.h"

#include <mutex>

#include "ApiWrapper.h"

namespace vntrinc::pelgrabind {

using namespace bindings;

namespace {
// Both stay 0 until firstUse has run and are read only through the selector getters.
int32_t userDefault = 0;
int32_t systemDefault = 0;
}  // namespace

void LanguageImp::firstUse() {
    static std::once_flag once;
    // call_once runs the engine reads once even when several threads arrive together; if a read
    // throws, the flag stays unset and the next call tries again.
    std::call_once(once, [] {
        userDefault = static_cast<int32_t>(invoke(VNTR_PELGRA_ENTRY("get_LanguageImp_USER_DEFAULT")).integer());
        systemDefault = static_cast<int32_t>(invoke(VNTR_PELGRA_ENTRY("get_LanguageImp_SYSTEM_DEFAULT")).integer());
    });
}

int32_t LanguageImp::SYSTEM_DEFAULT() {
    firstUse();
    return systemDefault;
}

int32_t LanguageImp::USER_DEFAULT() {
    firstUse();
    return userDefault;
}

LanguageImp::LanguageImp() : cMemOwn(true), cPtr(0) {
    firstUse();
    cPtr = invoke(VNTR_PELGRA_ENTRY("new_LanguageImp_0")).handle();
}

LanguageImp::LanguageImp(const std::shared_ptr<LanguageImp>& other) : cMemOwn(true), cPtr(0) {
    firstUse();
    // A null other goes to the engine as handle 0.
    cPtr = invoke(VNTR_PELGRA_ENTRY("new_LanguageImp_1"), {H(getCPtr(other))}).handle();
}

// Wraps an existing handle; firstUse still runs so the selectors are ready whichever constructor
// is used first.
LanguageImp::LanguageImp(uint64_t handle, bool owns) : cMemOwn(owns), cPtr(handle) { firstUse(); }

LanguageImp::~LanguageImp() { release(); }

void LanguageImp::release() { releaseOnce(cPtr, cMemOwn, VNTR_PELGRA_ENTRY("delete_LanguageImp")); }

std::shared_ptr<LanguageImp> LanguageImp::getLanguage(const std::string& code) {
    uint64_t h = invoke(VNTR_PELGRA_ENTRY("LanguageImp_getLanguage"), {S(code)}).handle();
    // Handle 0 means the engine has no language for the code and returns none; the tests show the
    // lookup ignores letter case ("ZH-TW" finds zh-tw).
    return h == 0 ? nullptr : std::make_shared<LanguageImp>(h, false);
}

std::shared_ptr<LanguageImp> LanguageImp::getDefaultLang(int32_t which) {
    // The engine keeps the default language, so the proxy does not own it.
    return std::make_shared<LanguageImp>(invoke(VNTR_PELGRA_ENTRY("LanguageImp_getDefaultLang"), {I(which)}).handle(), false);
}

void LanguageImp::setUserDefaultLang(const std::shared_ptr<LanguageImp>& language) {
    invoke(VNTR_PELGRA_ENTRY("LanguageImp_setUserDefaultLang"), {H(getCPtr(language))});
}

int64_t LanguageImp::value() const { return invoke(VNTR_PELGRA_ENTRY("LanguageImp_value"), {H(cPtr)}).integer(); }

std::string LanguageImp::toString() const { return invoke(VNTR_PELGRA_ENTRY("LanguageImp_toString"), {H(cPtr)}).str(); }

bool LanguageImp::operatorEquals(const std::shared_ptr<LanguageImp>& other) const {
    return invoke(VNTR_PELGRA_ENTRY("LanguageImp_operatorEquals"), {H(cPtr), H(getCPtr(other))}).boolean();
}

bool LanguageImp::operatorNotEquals(const std::shared_ptr<LanguageImp>& other) const {
    return invoke(VNTR_PELGRA_ENTRY("LanguageImp_operatorNotEquals"), {H(cPtr), H(getCPtr(other))}).boolean();
}

// Expands once per entry of languages.def into a factory calling LanguageImp_<name>, such as
// zh_tw; each call gives a new non-owning proxy of the same engine language.
#define VNTR_LANGUAGE(name)                                                                                  \
    std::shared_ptr<LanguageImp> LanguageImp::name() {                                                       \
        return std::make_shared<LanguageImp>(invoke(VNTR_PELGRA_ENTRY("LanguageImp_" #name)).handle(), false); \
    }
#include "vntr/languages.def"

}  // namespace vntrinc::pelgrabind
