/*
 * Looks up one variable by scanning the process's environ array, choosing case-insensitive or
 * exact name matching from the os.name setting. Unknown platforms give an empty result with a
 * warning.
 */
#include "EnvironmentVariable.h"

#include <unistd.h>

#include <string_view>

#include "Logger.h"
#include "NullChecker.h"
#include "Settings.h"
#include "StringUtil.h"
#include "VntrCategory.h"

extern char** environ;

namespace vntrinc {

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.common.utility.EnvironmentVariable")

bool contains(const std::string& name, const char* text) { return name.find(text) != std::string::npos; }
}  // namespace

std::optional<std::string> EnvironmentVariable::getEnvironmentVariable(const std::optional<std::string>& variable) {
    NullChecker::check("variable", variable);
    // An unset os.name becomes "null", which matches neither branch and so ends in the warning and
    // none.
    std::string os = Settings::get("os.name").value_or("null");
    bool ignoreCase;
    // Substring tests: "Windows XP" matches "XP", "Linux" matches "inux"; any name containing "NT"
    // also counts as Windows.
    if (contains(os, "Windows 9") || contains(os, "Windows M") || contains(os, "NT") || contains(os, "2000") ||
        contains(os, "XP") || contains(os, "2003")) {
        ignoreCase = true;
    } else if (contains(os, "inux")) {
        ignoreCase = false;
    } else {
        LOG().warn("Could not retrieve environment variable on Operating System " + os);
        return std::nullopt;
    }
    // Read in environment order, like a listing of the environment: the first match wins.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view line(*entry);
        size_t eq = line.find('=');
        // Entries without '=' are skipped; the value is everything after the first '=', so "A=b=c"
        // gives "b=c".
        if (eq == std::string_view::npos) continue;
        std::string_view name = line.substr(0, eq);
        if (ignoreCase ? StringUtil::equalsIgnoreCase(name, *variable) : name == *variable)
            return std::string(line.substr(eq + 1));
    }
    return std::nullopt;
}

}  // namespace vntrinc
