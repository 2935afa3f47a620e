/*
 * Builds the text of the shipped Customization.properties with one key's value replaced, or with
 * the key removed when the new value is empty. Each line is copied with a newline added, except
 * lines that start exactly with "key=". Those are either rewritten or dropped, so a key that
 * appears more than once is handled each time.
 */
#include "WidgetTestSupport.h"

#include <sstream>

namespace vntrtest {

std::string customizationWith(const std::string& key, const std::string& value) {
    std::istringstream in(readFile(sourceDir() / "data/install/Configuration/Customization.properties"));
    std::string out, line;
    while (std::getline(in, line)) {
        if (line.rfind(key + "=", 0) == 0) {
            if (!value.empty()) out += key + "=" + value + "\n";
            continue;
        }
        out += line + "\n";
    }
    return out;
}

}  // namespace vntrtest
