#pragma once
// Numbers repeated tests of a script for display: the first occurrence of a test (by its name and
// description) keeps its plain name, the second is shown as "name 2", the third "name 3", counted
// over the whole script whatever the device.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vntrinc {

class DiagnosticTest;

class DiagnosticTestNameUpdater {
public:
    // The names and descriptions are read from the engine here, once.
    explicit DiagnosticTestNameUpdater(const std::vector<std::shared_ptr<DiagnosticTest>>& tests);

    // For 0 <= index < number of tests; any other index is logged at error level and gives "".
    std::string getTestNameWithIndex(int index) const;
    std::string getTestDescriptionWithIndex(int index) const;

private:
    // The occurrence number of the test's name and description, as decimal text.
    static std::string updateSubTestIndexing(const DiagnosticTest& test, std::map<std::string, std::string>& map);
    bool validIndex(int index) const;

    std::vector<std::shared_ptr<DiagnosticTest>> knownDiagTests;
    std::map<std::string, std::string> mapToSubTestNumber;
    std::vector<std::string> updatedDiagnosticTestNameArray;
    std::vector<std::string> updatedDiagnosticTestDescriptionArray;
};

}  // namespace vntrinc
