#pragma once
// A language of the system-information engine (plain proxy). The 146 language constants are
// engine-held: each call gives a new proxy that does not own it.

#include <cstdint>
#include <memory>
#include <string>

namespace vntrinc::pelgrabind {

class LanguageImp {
public:
    // A new engine language, owned: the default one, or a copy of other (none: no language).
    LanguageImp();
    explicit LanguageImp(const std::shared_ptr<LanguageImp>& other);
    LanguageImp(uint64_t cPtr, bool cMemoryOwn);
    virtual ~LanguageImp();
    LanguageImp(const LanguageImp&) = delete;
    LanguageImp& operator=(const LanguageImp&) = delete;

    // The selectors of getDefaultLang, read from the engine at the class's first use.
    static int32_t SYSTEM_DEFAULT();
    static int32_t USER_DEFAULT();

    // The engine's language of a code ("de", "zh-tw"), or none when it has none.
    static std::shared_ptr<LanguageImp> getLanguage(const std::string& code);
    static std::shared_ptr<LanguageImp> getDefaultLang(int32_t which);
    static void setUserDefaultLang(const std::shared_ptr<LanguageImp>& language);

    int64_t value() const;
    std::string toString() const;
    bool operatorEquals(const std::shared_ptr<LanguageImp>& other) const;
    bool operatorNotEquals(const std::shared_ptr<LanguageImp>& other) const;
    void release();

    static uint64_t getCPtr(const LanguageImp* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<LanguageImp>& p) { return getCPtr(p.get()); }

#define VNTR_LANGUAGE(name) static std::shared_ptr<LanguageImp> name();
#include "vntr/languages.def"

private:
    static void firstUse();
    bool cMemOwn;
    uint64_t cPtr;
};

}  // namespace vntrinc::pelgrabind
