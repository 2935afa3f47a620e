/*
 * Implements the locale proxy, which like LanguageImp holds a single handle. The three creating
 * constructors ask the engine for a new locale and own it; the getters of engine locales and
 * languages return non-owning proxies. Setters pass handles and strings to the engine, and the
 * tests show setLocale keeps the engine's own copy, so the caller's locale may be released
 * afterwards.
 */
#include "VNTLocale.h"

#include "ApiWrapper.h"
#include "LanguageImp.h"

namespace vntrinc::pelgrabind {

using namespace bindings;

// The handle comes from the engine call in the initializer list; if that call throws, no proxy
// exists and nothing is released.
VNTLocale::VNTLocale() : cMemOwn(true), cPtr(invoke(VNTR_PELGRA_ENTRY("new_VNTLocale_0")).handle()) {}

// A null language goes as handle 0; in the tests de, "mc" and "acme" give the text de_mc@acme.
VNTLocale::VNTLocale(const std::shared_ptr<LanguageImp>& language, const std::string& variant, const std::string& customer)
    : cMemOwn(true),
      cPtr(invoke(VNTR_PELGRA_ENTRY("new_VNTLocale_1"), {H(LanguageImp::getCPtr(language)), S(variant), S(customer)})
               .handle()) {}

VNTLocale::VNTLocale(const std::shared_ptr<VNTLocale>& other)
    : cMemOwn(true), cPtr(invoke(VNTR_PELGRA_ENTRY("new_VNTLocale_2"), {H(getCPtr(other))}).handle()) {}

VNTLocale::~VNTLocale() { release(); }

void VNTLocale::release() { releaseOnce(cPtr, cMemOwn, VNTR_PELGRA_ENTRY("delete_VNTLocale")); }

std::shared_ptr<LanguageImp> VNTLocale::getLanguage() const {
    // The language belongs to the engine and the returned proxy does not own it.
    return std::make_shared<LanguageImp>(invoke(VNTR_PELGRA_ENTRY("VNTLocale_getLanguage"), {H(cPtr)}).handle(), false);
}

void VNTLocale::setLanguage(const std::shared_ptr<LanguageImp>& language) {
    invoke(VNTR_PELGRA_ENTRY("VNTLocale_setLanguage"), {H(cPtr), H(LanguageImp::getCPtr(language))});
}

std::string VNTLocale::getVariant() const { return invoke(VNTR_PELGRA_ENTRY("VNTLocale_getVariant"), {H(cPtr)}).str(); }
std::string VNTLocale::getCustomer() const { return invoke(VNTR_PELGRA_ENTRY("VNTLocale_getCustomer"), {H(cPtr)}).str(); }

void VNTLocale::setVariant(const std::string& variant) {
    invoke(VNTR_PELGRA_ENTRY("VNTLocale_setVariant"), {H(cPtr), S(variant)});
}

void VNTLocale::setCustomer(const std::string& customer) {
    invoke(VNTR_PELGRA_ENTRY("VNTLocale_setCustomer"), {H(cPtr), S(customer)});
}

std::string VNTLocale::toString() const { return invoke(VNTR_PELGRA_ENTRY("VNTLocale_toString"), {H(cPtr)}).str(); }

std::shared_ptr<VNTLocale> VNTLocale::getDefaultLocale() {
    return std::make_shared<VNTLocale>(invoke(VNTR_PELGRA_ENTRY("VNTLocale_getDefaultLocale")).handle(), false);
}

std::shared_ptr<VNTLocale> VNTLocale::getGlobalLocale() {
    // The tests show that after setLocale this global locale reports the variant that was set
    // ("mc").
    return std::make_shared<VNTLocale>(invoke(VNTR_PELGRA_ENTRY("VNTLocale_getGlobalLocale")).handle(), false);
}

void VNTLocale::setDefaultLocale(const std::shared_ptr<VNTLocale>& locale) {
    invoke(VNTR_PELGRA_ENTRY("VNTLocale_setDefaultLocale"), {H(getCPtr(locale))});
}

void VNTLocale::setGlobalLocale(const std::shared_ptr<VNTLocale>& locale) {
    invoke(VNTR_PELGRA_ENTRY("VNTLocale_setGlobalLocale"), {H(getCPtr(locale))});
}

}  // namespace vntrinc::pelgrabind
