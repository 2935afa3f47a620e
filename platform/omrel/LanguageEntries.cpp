// Languages, locales, the engine's current locale and customer, and the engine constants.

#include <algorithm>
#include <cctype>
#include <mutex>

#include "EngineValues.h"

namespace vntr::omrel {

namespace {
// The names come from the same list and order as LanguageIndex, so LANGUAGE_NAMES[i] is the name
// of index i; there is no entry for LANGUAGE_COUNT.
const char* const LANGUAGE_NAMES[] = {
#define VNTR_LANGUAGE(n) #n,
#include "vntr/languages.def"
};

std::string lower(std::string s) {
    // Each char goes through unsigned char because tolower of a negative char is undefined.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The code the machine's texts are chosen by ("de", "zh-tw"); English for no language.
std::string lookupCode(unsigned index) {
    if (index == LANG_nil) return "en";
    if (index == LANG_ori) return "or";
    // Underscores become hyphens. Example: the name "zh_tw" gives "zh-tw".
    std::string code = LANGUAGE_NAMES[index];
    std::replace(code.begin(), code.end(), '_', '-');
    return code;
}

// The values of the engine constants: a language constant has the value of its language, the
// logger settings are bits.
int64_t constantValue(const std::string& name) {
    // LASTID is the language count, one past the last valid index. OR gives the index of LANG_ori.
    if (name == "LASTID") return LANGUAGE_COUNT;
    if (name == "OR") return LANG_ori;
    static const std::pair<const char*, int64_t> loggerSettings[] = {
        {"DIAG_LOGGER_XML", 0x01}, {"DIAG_LOGGER_TEXT", 0x02},    {"DIAG_LOGGER_CONSOLE", 0x04},
        {"DIAG_LOGGER_FILE", 0x08}, {"DIAG_LOGGER_MIXED", 0x10},  {"DIAG_LOGGER_SYSINFO", 0x20},
        {"DIAG_LOGGER_DIAG", 0x40}, {"DIAG_LOGGER_ALL", 0x7F},    {"DIAG_LOGGER_DISABLE", 0x00}};
    for (const auto& [n, v] : loggerSettings)
        if (name == n) return v;
    // Any other name is read as a language code after lowercasing. A name such as "DE" is looked
    // up as "de", and an unknown name gives LANG_nil's index.
    return languageOf(lower(name));
}

std::mutex localeMutex;  // guards every LocaleObject
}  // namespace

// An index outside the list gives "?" rather than reading past the array.
const char* languageName(unsigned index) { return index < LANGUAGE_COUNT ? LANGUAGE_NAMES[index] : "?"; }

// Only the two Chinese indexes, ori and nil, have texts other than their list name. nil gives an
// empty text.
std::string languageText(unsigned index) {
    switch (index) {
        case LANG_zh_tw: return "zt";
        case LANG_zh_cn: return "zh";
        case LANG_ori: return "or";
        case LANG_nil: return "";
        default: return LANGUAGE_NAMES[index];
    }
}

unsigned languageOf(const std::string& code) {
    // Example: "pt-BR" becomes "pt_br", which is not in the list. The second pass cuts it at '_'
    // to "pt". A code without '_' stops after one pass, and a miss on both passes gives LANG_nil.
    std::string c = lower(code);
    std::replace(c.begin(), c.end(), '-', '_');
    // "zt" and "or" are checked before the list, since they are the texts languageText produces
    // for zh_tw and ori.
    if (c == "zt") return LANG_zh_tw;
    if (c == "or") return LANG_ori;
    for (int pass = 0; pass < 2; ++pass) {
        for (unsigned i = 0; i < LANGUAGE_COUNT; ++i)
            if (c == LANGUAGE_NAMES[i]) return i;
        auto cut = c.find('_');  // "pt_br": the language without its country
        if (cut == std::string::npos) break;
        c = c.substr(0, cut);
    }
    return LANG_nil;
}

void registerLanguageEntries(Engine& e) {
    e.addProxyEntries("Language", TAG_Language);
    auto language = [&e](const Args& a, uint32_t i) { return e.get<LanguageValue>(a.handle(i), TAG_Language); };

    // The language constants: engine-held, made on first use.
    auto constants = std::make_shared<std::vector<uint64_t>>(LANGUAGE_COUNT, 0);
    auto once = std::make_shared<std::once_flag>();
    // call_once makes the handles of all languages on the first use from any thread. Each later
    // call returns the same Constant handle for an index.
    auto constant = [&e, constants, once](unsigned index) {
        std::call_once(*once, [&] {
            for (unsigned i = 0; i < LANGUAGE_COUNT; ++i)
                (*constants)[i] = e.handles.add(std::make_shared<LanguageValue>(LanguageValue{i}), TAG_Language,
                                                Lifetime::Constant);
        });
        return (*constants)[index];
    };
    // Each Language_<name> entry returns the same constant handle on every call.
    for (unsigned i = 0; i < LANGUAGE_COUNT; ++i)
        e.add(std::string("Language_") + LANGUAGE_NAMES[i], [constant, i](const Args&) { return Result::handle(constant(i)); });

    e.add("new_Language_0", [&e](const Args&) {
        // A default LanguageValue holds LANG_en.
        return Result::handle(e.owned(std::make_shared<LanguageValue>(), TAG_Language));
    });
    e.add("new_Language_1", [&e](const Args& a) {
        return Result::handle(e.owned(std::make_shared<LanguageValue>(LanguageValue{languageOf(a.str(0))}), TAG_Language));
    });
    // From an implementation object: the engine's constant of that language (imp below).
    e.add("new_Language_2", [&e, language](const Args& a) {
        // A null handle gives LANG_nil instead of being looked up.
        unsigned index = a.handle(0) == 0 ? static_cast<unsigned>(LANG_nil) : language(a, 0)->index;
        return Result::handle(e.owned(std::make_shared<LanguageValue>(LanguageValue{index}), TAG_Language));
    });
    // Any Language object maps to the engine's constant of its index, so two objects of the same
    // language give the same handle.
    e.add("Language_imp", [language, constant](const Args& a) { return Result::handle(constant(language(a, 0)->index)); });
    e.add("Language_value", [language](const Args& a) { return Result::integer(language(a, 0)->index); });
    e.add("Language_toString", [language](const Args& a) { return Result::text(languageText(language(a, 0)->index)); });
    e.add("Language_operatorEquals", [language](const Args& a) {
        auto mine = language(a, 0);
        // A null second handle gives false. NotEquals below gives true for it, so the two stay
        // exact negations.
        return Result::boolean(a.handle(1) != 0 && mine->index == language(a, 1)->index);
    });
    e.add("Language_operatorNotEquals", [language](const Args& a) {
        auto mine = language(a, 0);
        return Result::boolean(a.handle(1) == 0 || mine->index != language(a, 1)->index);
    });

    // OmrelLocale is a plain proxy: no base view.
    e.add("delete_OmrelLocale", [&e](const Args& a) {
        e.handles.release(a.handle(0), TAG_OmrelLocale);
        return Result::none();
    });
    auto locale = [&e](const Args& a, uint32_t i) { return e.get<LocaleObject>(a.handle(i), TAG_OmrelLocale); };
    e.add("new_OmrelLocale_0", [&e](const Args&) {
        return Result::handle(e.owned(std::make_shared<LocaleObject>(), TAG_OmrelLocale));
    });
    e.add("new_OmrelLocale_1", [&e, language](const Args& a) {
        auto l = std::make_shared<LocaleObject>();
        l->language = a.handle(0) == 0 ? static_cast<unsigned>(LANG_nil) : language(a, 0)->index;
        l->variant = a.str(1);
        return Result::handle(e.owned(l, TAG_OmrelLocale));
    });
    e.add("OmrelLocale_language", [locale, constant](const Args& a) {
        auto l = locale(a, 0);
        // localeMutex is taken because setLocaleAndCustomer writes the current locale while other
        // threads may read it through the handle returned by locale().
        std::lock_guard lock(localeMutex);
        return Result::handle(constant(l->language));
    });
    e.add("OmrelLocale_variant", [locale](const Args& a) {
        auto l = locale(a, 0);
        std::lock_guard lock(localeMutex);
        return Result::text(l->variant);
    });
    e.add("OmrelLocale_toString", [locale](const Args& a) {
        auto l = locale(a, 0);
        std::lock_guard lock(localeMutex);
        std::string text = languageText(l->language);
        // Example: language zh_tw with variant "HK" gives "zt_HK"; with an empty variant it gives
        // "zt".
        return Result::text(l->variant.empty() ? text : text + "_" + l->variant);
    });

    // The engine's current locale: one engine-held object that setLocaleAndCustomer overwrites,
    // so the program may release the locale it passed in right after the call. The machine has no
    // texts per customer, so the customer is only kept for customer().
    auto current = std::make_shared<LocaleObject>();
    auto customer = std::make_shared<std::string>();
    // The current locale is registered once as a Constant, and locale() always returns this one
    // handle, so readers see each later overwrite through it.
    auto currentHandle = std::make_shared<uint64_t>(e.handles.add(current, TAG_OmrelLocale, Lifetime::Constant));
    e.add("setLocaleAndCustomer", [&e, locale, current, customer](const Args& a) {
        auto given = locale(a, 0);
        std::string code;
        {
            std::lock_guard lock(localeMutex);
            current->language = given->language;
            current->variant = given->variant;
            *customer = a.str(1);
            // The code is taken under the lock, but setLanguage runs after the lock is released.
            // Example: LANG_nil gives "en".
            code = lookupCode(current->language);
        }
        e.setLanguage(code);
        return Result::none();
    });
    e.add("locale", [currentHandle](const Args&) { return Result::handle(*currentHandle); });
    e.add("customer", [customer](const Args&) {
        std::lock_guard lock(localeMutex);
        return Result::text(*customer);
    });

// Each name in omrel_constants.def gets a get_<name> entry, whose value constantValue looks up by
// text on every call.
#define VNTR_OMREL_CONSTANT(name) \
    e.add("get_" #name, [](const Args&) { return Result::integer(constantValue(#name)); });
#include "vntr/omrel_constants.def"
}

}  // namespace vntr::omrel
