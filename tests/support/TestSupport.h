#pragma once
// Helpers shared by the project's tests: temporary folders, files, staged installation trees and
// golden-file comparison.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Exceptions.h"

namespace vntrtest {

namespace fs = std::filesystem;

// A fresh folder under the temporary folder, removed with its contents at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return dir; }
    fs::path operator/(std::string_view rel) const { return dir / fs::path(rel); }

private:
    fs::path dir;
};

void writeFile(const fs::path& file, std::string_view content);
std::string readFile(const fs::path& file);
std::vector<std::string> readLines(const fs::path& file);
bool containsLine(const fs::path& file, std::string_view fragment);

// The source tree and the built installation tree (set by CTest).
fs::path sourceDir();
fs::path installTree();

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

// Compares text with a golden file below the source tree; VNTR_UPDATE_GOLDEN=1 rewrites it.
// Returns an empty string when equal, else a description of the first difference.
std::string compareWithGolden(std::string_view actual, const fs::path& goldenRelativeToSource);

}  // namespace vntrtest
