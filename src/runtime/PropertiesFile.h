#pragma once
// Reader of ".properties" files, shared by every bundle reader of the program: Latin-1 text,
// "#"/"!" comments, continuation lines, "=", ":" or white space between key and value, and the
// escapes \t \n \r \f \uXXXX (a backslash before any other character stands for that character).
// Values are returned as UTF-8.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vntrinc {

class PropertiesFile {
public:
    // Raises FileNotFoundException for a missing file, IOException for an unreadable one (a link,
    // not a plain file, larger than MAX_FILE_SIZE) and IllegalArgumentException (naming the file
    // and line) for a malformed \u escape.
    static PropertiesFile load(const std::filesystem::path& file);
    static constexpr std::size_t MAX_FILE_SIZE = 4u << 20;
    static PropertiesFile parse(std::string_view latin1Text, const std::string& origin = "<text>");

    std::optional<std::string> get(std::string_view key) const;
    bool contains(std::string_view key) const;
    // Entries in the order of their first appearance; a repeated key keeps its last value.
    const std::vector<std::pair<std::string, std::string>>& entries() const { return ordered; }
    size_t size() const { return ordered.size(); }

private:
    std::vector<std::pair<std::string, std::string>> ordered;
    std::unordered_map<std::string, size_t> index;
};

}  // namespace vntrinc
