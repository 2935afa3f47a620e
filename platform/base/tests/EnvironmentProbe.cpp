// Starts as the program's entries do, then says what it runs with: "env" lines for its environment,
// "started" lines for the one it was started with (/proc/self/environ: after a start again, the
// copy's), "removed" lines for the names its log would give. "error" and exit 1 when it could not
// start again. A line feed in an environment's entry is written as "\n", so that an entry makes no
// line of its own; the "removed" lines are the names as the log gets them.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "base/WindowEnvironment.h"

extern char** environ;

namespace {

std::string oneLine(std::string entry) {
    for (size_t at = 0; (at = entry.find('\n', at)) != std::string::npos; at += 2) entry.replace(at, 1, "\\n");
    return entry;
}

}  // namespace

int main(int, char** argv) {
    if (const std::string why = vntr::base::startWithProgramEnvironment(argv); !why.empty()) {
        std::printf("error %s\n", why.c_str());
        return 1;
    }
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) std::printf("env %s\n", oneLine(*e).c_str());
    std::ifstream started("/proc/self/environ", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(started)), std::istreambuf_iterator<char>());
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\0', at);
        std::printf("started %s\n", oneLine(text.substr(at, end - at)).c_str());
        at = end == std::string::npos ? text.size() : end + 1;
    }
    for (const std::string& name : vntr::base::removedWindowSystemOverrides()) std::printf("removed %s\n", name.c_str());
    return 0;
}
