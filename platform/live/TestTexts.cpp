/*
 * Translates English test texts with a table read from the catalogue's "test-texts" device. Each
 * property key is an English text, possibly with {n} placeholders, and its localized names are the
 * translations. The constructor turns each key into a regex with one lazy group per placeholder.
 * matching finds the first entry whose key equals or matches a text. translate then fills the
 * chosen language's text with the captured parts, each translated in turn when it is itself a
 * listed text.
 */
#include "TestTexts.h"

#include <cctype>

#include "FixtureReader.h"

namespace vntr::live {

namespace {
std::string lowerCase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Replaces each {n} of text with the nth argument; unknown numbers stay as written.
std::string fill(const std::string& text, const std::vector<std::string>& arguments) {
    // Only single digits count as placeholders. For example, "Disk {0} of {1}" with the arguments
    // {"2"} gives "Disk 2 of {1}".
    static const std::regex placeholder("\\{(\\d)\\}");
    std::string out;
    auto last = text.cbegin();
    for (auto m = std::sregex_iterator(text.begin(), text.end(), placeholder); m != std::sregex_iterator(); ++m) {
        out.append(last, (*m)[0].first);
        const size_t n = static_cast<size_t>((*m)[1].str()[0] - '0');
        out += n < arguments.size() ? arguments[n] : (*m)[0].str();
        last = (*m)[0].second;
    }
    out.append(last, text.cend());
    return out;
}
}  // namespace

TestTexts TestTexts::read(const std::filesystem::path& catalogue) {
    try {
        // A catalogue that cannot be read, or one without the device, leaves an empty table, and
        // every text stays English.
        machine::MachineDescription d = machine::readFixture(catalogue);
        for (const auto& device : d.devices)
            if (device.name.get("en") == "test-texts") return TestTexts(device.properties);
    } catch (const std::exception&) {
        // Without the catalogue the tests speak English; the live source reports the file itself.
    }
    return {};
}

TestTexts::TestTexts(const std::vector<machine::PropertyDescription>& entries) {
    static const std::regex special("[.^$|()\\[\\]{}*+?\\\\]");
    static const std::regex placeholder("\\\\\\{(\\d)\\\\\\}");  // {n} once escaped
    for (const auto& p : entries) {
        Entry e;
        e.english = p.key;
        // Regex characters are escaped first, so "Read {0} of {1}." becomes "Read \{0\} of
        // \{1\}\.", and then "Read (.*?) of (.*?)\." with the numbers 0 and 1 in order of
        // appearance.
        std::string pattern = std::regex_replace(p.key, special, "\\$&");
        for (auto m = std::sregex_iterator(pattern.begin(), pattern.end(), placeholder); m != std::sregex_iterator(); ++m)
            e.numbers.push_back(static_cast<size_t>((*m)[1].str()[0] - '0'));
        pattern = std::regex_replace(pattern, placeholder, "(.*?)");
        e.pattern = std::regex(pattern);
        e.texts = p.name;
        entries_.push_back(std::move(e));
    }
}

const std::string* TestTexts::textIn(const Entry& entry, const std::string& language) const {
    const auto& all = entry.texts.all();
    const std::string code = lowerCase(language);
    const std::string part = code.substr(0, code.find_first_of("-_"));
    // The full code is tried first, then its part before '-' or '_': "de-AT" tries "de-at", then
    // "de". English is never returned.
    for (const std::string& wanted : {code, part})
        for (const auto& [lang, text] : all)
            if (lang != "en" && lowerCase(lang) == wanted) return &text;
    return nullptr;
}

const TestTexts::Entry* TestTexts::matching(const std::string& english, std::smatch& m) const {
    for (const Entry& e : entries_) {
        // Entries are tried in catalogue order and the first fit wins. Plain keys compare exactly,
        // while keys with placeholders must match the whole text.
        if (e.numbers.empty() && e.english != english) continue;
        if (!e.numbers.empty() && !std::regex_match(english, m, e.pattern)) continue;
        return &e;
    }
    return nullptr;
}

machine::LocalizedText TestTexts::localize(const std::string& english) const {
    machine::LocalizedText text;
    text.set("en", english);
    std::smatch m;
    if (const Entry* e = matching(english, m))
        for (const auto& entry : e->texts.all())
            if (entry.first != "en") text.set(entry.first, translate(english, entry.first));
    return text;
}

std::string TestTexts::translate(const std::string& english, const std::string& language) const {
    std::smatch m;
    if (const Entry* found = matching(english, m)) {
        const Entry& e = *found;
        const std::string* local = textIn(e, language);
        if (!local) return english;
        std::vector<std::string> arguments;
        // Capture g + 1 belongs to the g-th placeholder of the key, so the key "{1} before {0}"
        // puts its first capture into argument 1.
        for (size_t g = 0; g < e.numbers.size(); ++g) {
            const size_t n = e.numbers[g];
            if (arguments.size() <= n) arguments.resize(n + 1);
            // A part that is itself a listed text without placeholders: its translation.
            const std::string part = m[g + 1].str();
            arguments[n] = part;
            for (const Entry& w : entries_)
                if (w.numbers.empty() && w.english == part)
                    if (const std::string* t = textIn(w, language)) arguments[n] = *t;
        }
        return fill(*local, arguments);
    }
    return english;
}

}  // namespace vntr::live
