#pragma once
// Helpers shared by the program's tests: the file helpers, staged installation trees and the
// failure a call raises.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "TestFiles.h"
#include "runtime/Exceptions.h"

namespace vntrtest {

// A staged installation: Configuration, Logging (with a log4j.properties whose "logfile" appender
// logs everything) and Resources folders in a temporary folder; the program's installation folder
// points at it. Construct before the first logger is requested.
class StagedInstallation {
public:
    StagedInstallation();
    const fs::path& root() const { return tmp.path(); }
    fs::path operator/(std::string_view rel) const { return tmp / rel; }
    void write(std::string_view rel, std::string_view content) const { writeFile(tmp / rel, content); }
    // The program log written so far.
    fs::path logFile() const { return tmp / "Logging/vantrel.log"; }
    // A config.xml with the given Argument entries (name, value pairs).
    void writeConfig(const std::vector<std::pair<std::string, std::string>>& entries) const;

private:
    TempDir tmp;
};

// The failure a call raises, as its kind and message ("IOException: ..."), or "no failure".
template <class F>
std::string failureOf(F&& call) {
    try {
        call();
    } catch (const vntrinc::RuntimeException& e) {
        return e.toString();
    }
    return "no failure";
}

}  // namespace vntrtest
