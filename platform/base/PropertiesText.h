#pragma once
// The one reader of ".properties" text, for the program's bundles and the test modules' resources
// alike: Latin-1 text; "\n", "\r\n" or a lone "\r" ends a line; "#"/"!" comments; an odd number of
// trailing backslashes continues a line (at the end of the text too); "=", ":" or white space
// between key and value; the escapes \t \n \r \f \uXXXX (a backslash before any other character
// stands for that character). Surrogate pairs of \u escapes are joined; a lone surrogate becomes
// U+FFFD. Keys and values come back as UTF-8.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vntr::base {

struct PropertiesText {
    // Entries in the order of their first appearance; a repeated key keeps its last value.
    std::vector<std::pair<std::string, std::string>> entries;
    // Empty when the text was read whole, else why not ("Malformed \uxxxx encoding in <origin> at
    // line N.", N the natural line where the bad escape stands, a continuation line too); entries
    // then is empty.
    std::string error;
    // The line that error names, 0 with no error.
    int errorLine = 0;
};

PropertiesText parsePropertiesText(std::string_view latin1Text, const std::string& origin = "<text>");

}  // namespace vntr::base
