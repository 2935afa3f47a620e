#pragma once
// The engine's value objects: copies handed to proxies that own them, or engine-held constants.

#include <cstdint>
#include <string>
#include <vector>

#include "OmrelEngine.h"
#include "Walks.h"

namespace vntr::omrel {

// A module version: "major.minor.revision" with an optional build text after a fourth dot.
struct VersionObject {
    uint64_t numbers[3] = {0, 0, 0};  // major, minor, revision
    std::string build;

    static VersionObject parse(const std::string& text);
    std::string text() const;
    bool operator==(const VersionObject&) const = default;
};

// Languages: indexes into the engine's language list (vntr/languages.def).
enum LanguageIndex : unsigned {
#define VNTR_LANGUAGE(n) LANG_##n,
#include "vntr/languages.def"
    LANGUAGE_COUNT
};
struct LanguageValue {
    unsigned index = LANG_en;
};
struct LocaleObject {
    unsigned language = LANG_en;
    std::string variant;
};

const char* languageName(unsigned index);
// The engine's text of a language: its code, "zt" for Traditional Chinese, "zh" for Simplified.
std::string languageText(unsigned index);
// The language of a code text ("de", "zh-tw", "zt", "pt_BR" gives pt); nil when unknown.
unsigned languageOf(const std::string& code);

}  // namespace vntr::omrel
