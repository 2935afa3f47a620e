// Languages and locales. The engine's texts follow its global locale (setLocale, or
// VNTLocale::setGlobalLocale); a change applies to the next inventory the engine takes.

#include <algorithm>
#include <cstdlib>

#include "Inventory.h"
#include "PelgraEngine.h"

namespace vntr::pelgra {

namespace {

// Each language in vntr/languages.def becomes an enumerator here and, from the same list, a name
// in LANGUAGE_NAMES, so one index names one language in both; LANGUAGE_COUNT is the number of
// languages.
enum LanguageIndex : unsigned {
#define VNTR_LANGUAGE(n) LANG_##n,
#include "vntr/languages.def"
    LANGUAGE_COUNT
};

// Indexed by LanguageIndex. languageOf compares a lower-cased code with these names, and
// languageText turns their '_' into '-'.
const char* const LANGUAGE_NAMES[] = {
#define VNTR_LANGUAGE(n) #n,
#include "vntr/languages.def"
};

// The selectors of getDefaultLang.
constexpr int64_t SYSTEM_DEFAULT = 0x800;
constexpr int64_t USER_DEFAULT = 0x400;

struct LanguageValue {
    unsigned index = LANG_en;
};

// The object behind a VNTLocale handle; the entries below read and change shared ones only under
// localeMutex.
struct LocaleObject {
    unsigned language = LANG_en;
    std::string variant;
    std::string customer;
};

std::mutex localeMutex;  // guards every LocaleObject and the user's default language

// The text of a language: its code with "-" before a country ("zh-tw"), "" for no language.
std::string languageText(unsigned index) {
    // The name of LANG_ori is "ori", not the code "or", so that one is mapped by hand here and in
    // languageOf. Example: the name "zh_tw" becomes "zh-tw".
    if (index == LANG_nil) return "";
    if (index == LANG_ori) return "or";
    std::string code = LANGUAGE_NAMES[index];
    std::replace(code.begin(), code.end(), '_', '-');
    return code;
}

// The language of a code ("de", "zh-TW", "zh_tw", "or"); none when no language has that code.
std::optional<unsigned> languageOf(const std::string& code) {
    // Example: "zh-TW" becomes "zh_tw", the form of LANGUAGE_NAMES. "" and "nil" are refused
    // before the search, so LANG_nil has no code, matching its empty text in languageText.
    std::string c = lowerCase(code);
    std::replace(c.begin(), c.end(), '-', '_');
    if (c == "or") return LANG_ori;
    if (c.empty() || c == "nil") return std::nullopt;
    for (unsigned i = 0; i < LANGUAGE_COUNT; ++i)
        if (c == LANGUAGE_NAMES[i]) return i;
    return std::nullopt;
}

// The system's language: the language part of LC_ALL, LC_MESSAGES or LANG, else English.
unsigned systemLanguage() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // The first variable that is set and non-empty decides, even when its language is unknown;
        // later variables are not consulted. Example: LANG="de_DE.UTF-8" is cut at '_' to "de".
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') continue;
        std::string v = value;
        v = v.substr(0, v.find_first_of("_.@"));
        return languageOf(v).value_or(LANG_en);
    }
    return LANG_en;
}

// Example: language zh_tw, variant "x" and customer "y" give "zh-tw_x@y"; an empty part is left
// out together with its separator.
std::string localeText(const LocaleObject& l) {
    std::string text = languageText(l.language);
    if (!l.variant.empty()) text += "_" + l.variant;
    if (!l.customer.empty()) text += "@" + l.customer;
    return text;
}

}  // namespace

// The shared state lives in shared_ptrs captured by value, so every entry holding a copy works on
// the same constants, user default and engine locales. e is captured by reference and must outlive
// the entries.
void registerLanguageEntries(Engine& e) {
    e.addReleaseEntry("LanguageImp", TAG_LanguageImp);
    auto language = [&e](const Args& a, uint32_t i) { return e.get<LanguageValue>(a.handle(i), TAG_LanguageImp); };

    // The language constants: engine-held, made on first use.
    auto constants = std::make_shared<std::vector<uint64_t>>(LANGUAGE_COUNT, 0);
    // All constants are made together on first use, and only once even when several threads ask at
    // once. Each is a Lifetime::Constant handle, so asking twice for one language returns the same
    // handle.
    auto once = std::make_shared<std::once_flag>();
    auto constant = [&e, constants, once](unsigned index) {
        std::call_once(*once, [&] {
            for (unsigned i = 0; i < LANGUAGE_COUNT; ++i)
                (*constants)[i] = e.handles.add(std::make_shared<LanguageValue>(LanguageValue{i}), TAG_LanguageImp,
                                                Lifetime::Constant);
        });
        return (*constants)[index];
    };
    for (unsigned i = 0; i < LANGUAGE_COUNT; ++i)
        e.add(std::string("LanguageImp_") + LANGUAGE_NAMES[i], [constant, i](const Args&) { return Result::handle(constant(i)); });

    e.add("get_LanguageImp_USER_DEFAULT", [](const Args&) { return Result::integer(USER_DEFAULT); });
    e.add("get_LanguageImp_SYSTEM_DEFAULT", [](const Args&) { return Result::integer(SYSTEM_DEFAULT); });
    e.add("new_LanguageImp_0", [&e](const Args&) {
        return Result::handle(e.owned(std::make_shared<LanguageValue>(), TAG_LanguageImp));
    });
    // A null argument gives a LanguageValue for LANG_nil, not English; otherwise the new object
    // copies the given language's index.
    e.add("new_LanguageImp_1", [&e, language](const Args& a) {
        unsigned index = a.handle(0) == 0 ? static_cast<unsigned>(LANG_nil) : language(a, 0)->index;
        return Result::handle(e.owned(std::make_shared<LanguageValue>(LanguageValue{index}), TAG_LanguageImp));
    });
    // Accepts any code languageOf does ("zh-TW", "or"); an unknown code, "" or "nil" returns the
    // null handle rather than failing.
    e.add("LanguageImp_getLanguage", [constant](const Args& a) {
        auto index = languageOf(a.str(0));
        return Result::handle(index ? constant(*index) : 0);
    });
    // Unset until setUserDefaultLang; until then the user default follows the system language,
    // read from the environment on each call.
    auto userDefault = std::make_shared<std::optional<unsigned>>();
    e.add("LanguageImp_getDefaultLang", [constant, userDefault](const Args& a) {
        int64_t which = a.integer(0);
        if (which == SYSTEM_DEFAULT) return Result::handle(constant(systemLanguage()));
        if (which != USER_DEFAULT)
            throw EngineFailure::badArgument("getDefaultLang: " + std::to_string(which) +
                                             " is neither SYSTEM_DEFAULT nor USER_DEFAULT");
        std::lock_guard lock(localeMutex);
        return Result::handle(constant(userDefault->value_or(systemLanguage())));
    });
    e.add("LanguageImp_setUserDefaultLang", [language, userDefault](const Args& a) {
        // A null language is refused here, although the constructors take null as LANG_nil.
        if (a.handle(0) == 0) throw EngineFailure::badArgument("setUserDefaultLang: no language");
        unsigned index = language(a, 0)->index;
        std::lock_guard lock(localeMutex);
        *userDefault = index;
        return Result::none();
    });
    e.add("LanguageImp_value", [language](const Args& a) { return Result::integer(language(a, 0)->index); });
    e.add("LanguageImp_toString", [language](const Args& a) { return Result::text(languageText(language(a, 0)->index)); });
    // A null second handle compares unequal rather than failing; equality is by index, so a new
    // LanguageImp copied from a constant equals that constant.
    e.add("LanguageImp_operatorEquals", [language](const Args& a) {
        auto mine = language(a, 0);
        return Result::boolean(a.handle(1) != 0 && mine->index == language(a, 1)->index);
    });
    e.add("LanguageImp_operatorNotEquals", [language](const Args& a) {
        auto mine = language(a, 0);
        return Result::boolean(a.handle(1) == 0 || mine->index != language(a, 1)->index);
    });

    e.addReleaseEntry("VNTLocale", TAG_VNTLocale);
    auto locale = [&e](const Args& a, uint32_t i) { return e.get<LocaleObject>(a.handle(i), TAG_VNTLocale); };
    // A snapshot taken under localeMutex, so a concurrent setter cannot change it midway; a null
    // handle gives a default LocaleObject (English, no variant or customer).
    auto copied = [locale](const Args& a, uint32_t i) {
        LocaleObject copy;
        if (a.handle(i) == 0) return copy;
        auto l = locale(a, i);
        std::lock_guard lock(localeMutex);
        return *l;
    };
    e.add("new_VNTLocale_0", [&e](const Args&) { return Result::handle(e.owned(std::make_shared<LocaleObject>(), TAG_VNTLocale)); });
    // From a language, a variant and a customer.
    e.add("new_VNTLocale_1", [&e, language](const Args& a) {
        auto l = std::make_shared<LocaleObject>();
        // A null language gives LANG_nil, for which localeText writes no language code.
        l->language = a.handle(0) == 0 ? static_cast<unsigned>(LANG_nil) : language(a, 0)->index;
        l->variant = a.str(1);
        l->customer = a.str(2);
        return Result::handle(e.owned(l, TAG_VNTLocale));
    });
    e.add("new_VNTLocale_2", [&e, copied](const Args& a) {
        return Result::handle(e.owned(std::make_shared<LocaleObject>(copied(a, 0)), TAG_VNTLocale));
    });
    e.add("VNTLocale_getLanguage", [locale, constant](const Args& a) {
        auto l = locale(a, 0);
        std::lock_guard lock(localeMutex);
        return Result::handle(constant(l->language));
    });
    e.add("VNTLocale_getVariant", [locale](const Args& a) {
        auto l = locale(a, 0);
        std::lock_guard lock(localeMutex);
        return Result::text(l->variant);
    });
    e.add("VNTLocale_getCustomer", [locale](const Args& a) {
        auto l = locale(a, 0);
        std::lock_guard lock(localeMutex);
        return Result::text(l->customer);
    });
    e.add("VNTLocale_toString", [locale](const Args& a) {
        auto l = locale(a, 0);
        std::lock_guard lock(localeMutex);
        return Result::text(localeText(*l));
    });

    // The engine's default and global locales: engine-held objects that the setters overwrite,
    // so the program may release the locale it passed in right after the call.
    auto defaultLocale = std::make_shared<LocaleObject>();
    auto globalLocale = std::make_shared<LocaleObject>();
    // Both handles are Lifetime::Constant and are returned as they are by the getters, so the
    // program always sees the same two objects, and changes made through them land in
    // defaultLocale and globalLocale.
    auto defaultHandle = e.handles.add(defaultLocale, TAG_VNTLocale, Lifetime::Constant);
    auto globalHandle = e.handles.add(globalLocale, TAG_VNTLocale, Lifetime::Constant);
    // Every change of the global locale sets the language of the engine's texts.
    auto setGlobal = [&e, globalLocale](const LocaleObject& given) {
        std::string code;
        {
            std::lock_guard lock(localeMutex);
            *globalLocale = given;
            code = given.language == LANG_nil ? "en" : languageText(given.language);
        }
        e.setLanguage(code);
    };
    // The setters refuse a null locale where the constructors accept one; the copy is taken before
    // the setter touches the engine's own object.
    auto required = [copied](const Args& a, const char* entry) {
        if (a.handle(0) == 0) throw EngineFailure::badArgument(std::string(entry) + ": no locale");
        return copied(a, 0);
    };

    // Changes the language of any locale, but only when that locale is the engine's global one,
    // reached through getGlobalLocale or locale, does the change go on to setGlobal and the
    // engine's texts.
    e.add("VNTLocale_setLanguage", [language, locale, globalLocale, setGlobal](const Args& a) {
        auto l = locale(a, 0);
        unsigned index = a.handle(1) == 0 ? static_cast<unsigned>(LANG_nil) : language(a, 1)->index;
        LocaleObject changed;
        {
            std::lock_guard lock(localeMutex);
            l->language = index;
            changed = *l;
        }
        if (l == globalLocale) setGlobal(changed);
        return Result::none();
    });
    // Variant and customer changes never reach setGlobal, even on the global locale; the engine is
    // given only the language.
    e.add("VNTLocale_setVariant", [locale](const Args& a) {
        auto l = locale(a, 0);
        std::lock_guard lock(localeMutex);
        l->variant = a.str(1);
        return Result::none();
    });
    e.add("VNTLocale_setCustomer", [locale](const Args& a) {
        auto l = locale(a, 0);
        std::lock_guard lock(localeMutex);
        l->customer = a.str(1);
        return Result::none();
    });
    e.add("VNTLocale_getDefaultLocale", [defaultHandle](const Args&) { return Result::handle(defaultHandle); });
    e.add("VNTLocale_getGlobalLocale", [globalHandle](const Args&) { return Result::handle(globalHandle); });
    // Overwrites the engine's default locale in place; no engine language follows from it.
    e.add("VNTLocale_setDefaultLocale", [defaultLocale, required](const Args& a) {
        LocaleObject given = required(a, "setDefaultLocale");
        std::lock_guard lock(localeMutex);
        *defaultLocale = given;
        return Result::none();
    });
    e.add("VNTLocale_setGlobalLocale", [required, setGlobal](const Args& a) {
        setGlobal(required(a, "setGlobalLocale"));
        return Result::none();
    });
    // The same as VNTLocale_setGlobalLocale under another entry name; "locale" below likewise
    // returns the global handle.
    e.add("setLocale", [required, setGlobal](const Args& a) {
        setGlobal(required(a, "setLocale"));
        return Result::none();
    });
    e.add("locale", [globalHandle](const Args&) { return Result::handle(globalHandle); });
}

}  // namespace vntr::pelgra
