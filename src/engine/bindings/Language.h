#pragma once
// The diagnostic engine's languages and locales. The 146 language constants are engine-held:
// each call gives a new proxy that does not own it.

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"
#include "OpaqueHandles.h"

namespace vntrinc::omrelbind {

class Language : public ApiWrapper {
public:
    Language(uint64_t cPtr, bool cMemoryOwn);
    // New engine languages, owned: the engine's default; from a code text ("de", "zh-tw"); from an
    // implementation object (absent: handle 0).
    Language();
    explicit Language(const std::string& code);
    explicit Language(const std::shared_ptr<Handle_vnt__LanguageImp>& imp);
    ~Language() override;
    void release() override;

    int64_t value() const;
    std::string toString() const;
    bool operatorEquals(const std::shared_ptr<Language>& other) const;
    bool operatorNotEquals(const std::shared_ptr<Language>& other) const;
    std::shared_ptr<Handle_vnt__LanguageImp> imp() const;

    static uint64_t getCPtr(const Language* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<Language>& p) { return getCPtr(p.get()); }

    // The 146 language constants (Language::en(), ::zh_tw(), ::nil(), ...).
#define VNTR_LANGUAGE(name) static std::shared_ptr<Language> name();
#include "vntr/languages.def"

private:
    void wrap(uint64_t handle, bool owns);
    uint64_t cPtr = 0;
};

// A locale of the engine: a language and the customer variant.
class OmrelLocale : public PlainProxy {
public:
    OmrelLocale(uint64_t cPtr, bool cMemoryOwn) : PlainProxy(cPtr, cMemoryOwn) {}
    // New engine locales, owned: the engine's default; of a language (absent: handle 0) and variant.
    OmrelLocale();
    OmrelLocale(const std::shared_ptr<Language>& language, const std::string& variant);
    ~OmrelLocale() override;
    // Releases the engine locale when owned; afterwards the handle is 0. Safe to call again.
    void release();

    std::shared_ptr<Language> language() const;  // not owned
    std::string variant() const;
    std::string toString() const;

    static uint64_t getCPtr(const OmrelLocale* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<OmrelLocale>& p) { return getCPtr(p.get()); }
};

}  // namespace vntrinc::omrelbind
