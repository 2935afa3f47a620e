#pragma once
// Small text helpers used across the program. toLower/toUpper change A-Z only (codes, keys, switches);
// comparing texts "ignoring case" goes through Unicode case folding, since test, device and module
// names and progress texts are shown to users in their own languages.

#include <string>
#include <string_view>
#include <vector>

namespace vntrinc::StringUtil {

std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);
// Equal under full Unicode case folding ("Straße" equals "STRASSE"). Texts that are not valid UTF-8
// compare as bytes.
bool equalsIgnoreCase(std::string_view a, std::string_view b);
// The full case folding of a UTF-8 text: two texts equal ignoring case have the same folding, so it
// serves as a key. A text that is not valid UTF-8 comes back unchanged.
std::string foldCase(std::string_view s);
bool containsIgnoreCase(std::string_view haystack, std::string_view needle);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
std::string trim(std::string_view s);
std::vector<std::string> split(std::string_view s, char separator);
std::string replaceAll(std::string s, std::string_view from, std::string_view to);
// Latin-1 bytes to UTF-8.
std::string latin1ToUtf8(std::string_view latin1);
// Appends one Unicode code point as UTF-8.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace vntrinc::StringUtil
