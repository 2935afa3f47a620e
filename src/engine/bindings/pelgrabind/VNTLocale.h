#pragma once
// A locale of the system-information engine: language, variant and customer (plain proxy). The
// engine's global locale decides the language of the texts of its next inventory.

#include <cstdint>
#include <memory>
#include <string>

namespace vntrinc::pelgrabind {

class LanguageImp;

class VNTLocale {
public:
    // New engine locales, owned: the default one; from a language, a variant and a customer; a
    // copy of other.
    VNTLocale();
    VNTLocale(const std::shared_ptr<LanguageImp>& language, const std::string& variant, const std::string& customer);
    explicit VNTLocale(const std::shared_ptr<VNTLocale>& other);
    VNTLocale(uint64_t cPtr, bool cMemoryOwn) : cMemOwn(cMemoryOwn), cPtr(cPtr) {}
    virtual ~VNTLocale();
    VNTLocale(const VNTLocale&) = delete;
    VNTLocale& operator=(const VNTLocale&) = delete;

    std::shared_ptr<LanguageImp> getLanguage() const;  // engine-held, never none
    void setLanguage(const std::shared_ptr<LanguageImp>& language);
    std::string getVariant() const;
    std::string getCustomer() const;
    void setVariant(const std::string& variant);
    void setCustomer(const std::string& customer);
    std::string toString() const;
    void release();

    // The engine's own locales (engine-held); the setters copy the locale given.
    static std::shared_ptr<VNTLocale> getDefaultLocale();
    static std::shared_ptr<VNTLocale> getGlobalLocale();
    static void setDefaultLocale(const std::shared_ptr<VNTLocale>& locale);
    static void setGlobalLocale(const std::shared_ptr<VNTLocale>& locale);

    static uint64_t getCPtr(const VNTLocale* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<VNTLocale>& p) { return getCPtr(p.get()); }

private:
    bool cMemOwn;
    uint64_t cPtr;
};

}  // namespace vntrinc::pelgrabind
