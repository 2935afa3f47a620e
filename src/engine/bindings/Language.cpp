/*
 * Proxies for the engine's languages and locales. Language follows the wrapper pattern: its
 * constructors create or adopt an engine handle, wrap registers the base wrapper handle, and each
 * accessor forwards cPtr to a named engine entry. OmrelLocale derives from PlainProxy instead, so
 * it hands its handle straight to the base constructor, and its release frees only its own handle.
 * Results that name engine-held objects go through referenceResult or pointerResult.
 */
#include "Language.h"

#include "ProxyResults.h"

namespace vntrinc::omrelbind {

using namespace bindings;

Language::Language(uint64_t handle, bool owns) { wrap(handle, owns); }
Language::Language() { wrap(invoke(VNTR_OMREL_ENTRY("new_Language_0")).handle(), true); }
// The code text is passed unchanged; Chinese region mapping is done by callers such as
// setLocaleAndCustomer.
Language::Language(const std::string& code) { wrap(invoke(VNTR_OMREL_ENTRY("new_Language_1"), {S(code)}).handle(), true); }
Language::Language(const std::shared_ptr<Handle_vnt__LanguageImp>& imp) {
    wrap(invoke(VNTR_OMREL_ENTRY("new_Language_2"), {H(Handle_vnt__LanguageImp::getCPtr(imp))}).handle(), true);
}

void Language::wrap(uint64_t handle, bool owns) {
    setBase(invoke(VNTR_OMREL_ENTRY("LanguageToApiWrapper"), {H(handle)}).handle(), owns);
    cPtr = handle;
}

Language::~Language() { Language::release(); }

// Frees the Language handle first, then the base wrapper's part.
void Language::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_Language"));
    ApiWrapper::release();
}

int64_t Language::value() const { return invoke(VNTR_OMREL_ENTRY("Language_value"), {H(cPtr)}).integer(); }
std::string Language::toString() const { return invoke(VNTR_OMREL_ENTRY("Language_toString"), {H(cPtr)}).str(); }

bool Language::operatorEquals(const std::shared_ptr<Language>& other) const {
    return invoke(VNTR_OMREL_ENTRY("Language_operatorEquals"), {H(cPtr), H(getCPtr(other))}).boolean();
}
bool Language::operatorNotEquals(const std::shared_ptr<Language>& other) const {
    return invoke(VNTR_OMREL_ENTRY("Language_operatorNotEquals"), {H(cPtr), H(getCPtr(other))}).boolean();
}

std::shared_ptr<Handle_vnt__LanguageImp> Language::imp() const {
    return pointerResult<Handle_vnt__LanguageImp>(invoke(VNTR_OMREL_ENTRY("Language_imp"), {H(cPtr)}).handle());
}

// Each list entry becomes a factory for the entry "Language_" plus its name; for example,
// Language::en() calls "Language_en". referenceResult wraps the engine-held constant.
#define VNTR_LANGUAGE(name)                                                                  \
    std::shared_ptr<Language> Language::name() {                                             \
        return referenceResult<Language>(invoke(VNTR_OMREL_ENTRY("Language_" #name)).handle()); \
    }
#include "vntr/languages.def"

// Both constructors give the engine's new handle to PlainProxy as owned, so release deletes it.
OmrelLocale::OmrelLocale() : PlainProxy(invoke(VNTR_OMREL_ENTRY("new_OmrelLocale_0")).handle(), true) {}

// A null language pointer is passed as handle 0 through Language::getCPtr.
OmrelLocale::OmrelLocale(const std::shared_ptr<Language>& language, const std::string& variant)
    : PlainProxy(invoke(VNTR_OMREL_ENTRY("new_OmrelLocale_1"), {H(Language::getCPtr(language)), S(variant)}).handle(),
                 true) {}

// Calling release here frees the owned engine locale when the proxy goes away.
OmrelLocale::~OmrelLocale() { release(); }

void OmrelLocale::release() { releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_OmrelLocale")); }

// The language comes back through referenceResult; it is the engine's object, not a new copy.
std::shared_ptr<Language> OmrelLocale::language() const {
    return referenceResult<Language>(invoke(VNTR_OMREL_ENTRY("OmrelLocale_language"), {H(cPtr)}).handle());
}
std::string OmrelLocale::variant() const { return invoke(VNTR_OMREL_ENTRY("OmrelLocale_variant"), {H(cPtr)}).str(); }
std::string OmrelLocale::toString() const { return invoke(VNTR_OMREL_ENTRY("OmrelLocale_toString"), {H(cPtr)}).str(); }

}  // namespace vntrinc::omrelbind
