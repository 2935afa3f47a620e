#pragma once
// The built-in tests' texts in the program's language (and, in the same form, the live machine's
// generic device names: the catalogue's device "device-names"). The tests speak English; the catalogue of
// the live machine (Configuration/live-machine.xml) carries their texts in other languages as the
// device "test-texts": each property's key an English text, {0}, {1}… standing for the parts the
// test fills in (a number, a device node, a pattern's name), and its names the text in other
// languages with the same placeholders. A filled-in part that is itself a listed text (a
// pattern's name) is translated too. A text the catalogue does not list stays English.

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "MachineModel.h"

namespace vntr::live {

class TestTexts {
public:
    TestTexts() = default;
    // The texts of the catalogue; none when it cannot be read or has no "test-texts".
    static TestTexts read(const std::filesystem::path& catalogue);
    // From the catalogue's properties (tests).
    explicit TestTexts(const std::vector<machine::PropertyDescription>& entries);

    // The text in that language: exact code, then its language part; else as given.
    std::string translate(const std::string& english, const std::string& language) const;
    // The text in English and in every language its entry has; English alone when none is listed.
    machine::LocalizedText localize(const std::string& english) const;

private:
    struct Entry {
        std::string english;
        std::regex pattern;           // the English text with its placeholders as groups
        std::vector<size_t> numbers;  // placeholder number of each group, in order
        machine::LocalizedText texts;
    };
    const std::string* textIn(const Entry& entry, const std::string& language) const;
    const Entry* matching(const std::string& english, std::smatch& match) const;
    std::vector<Entry> entries_;
};

}  // namespace vntr::live
