/*
 * Builds display names and descriptions for a list of tests at construction. Each test's name and
 * description form a key whose occurrences mapToSubTestNumber counts in list order, and every
 * occurrence after the first gets its count appended. The index getters only read the stored
 * arrays and give "" for an index out of range.
 */
#include "DiagnosticTestNameUpdater.h"

#include "DiagnosticTest.h"
#include "runtime/Logger.h"
#include "runtime/NullChecker.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.engine.omrel.utility.DiagnosticTestNameUpdater")

std::string numbered(const std::string& text, const std::string& number) {
    // Empty text stays empty instead of becoming " 2".
    return text.empty() ? std::string() : text + " " + number;
}
}  // namespace

DiagnosticTestNameUpdater::DiagnosticTestNameUpdater(const std::vector<std::shared_ptr<DiagnosticTest>>& tests)
    : knownDiagTests(tests) {
    for (const auto& test : knownDiagTests) {
        NullChecker::check("tests", test);
        // Three tests with name "Memory" and equal descriptions give "Memory", "Memory 2" and
        // "Memory 3", in list order.
        std::string number = updateSubTestIndexing(*test, mapToSubTestNumber);
        std::string name = test->getTestName();
        std::string description = test->getTestDescription();
        // The count is kept as decimal text, so it is parsed here; "1" marks a first occurrence.
        if (std::stol(number) > 1) {
            updatedDiagnosticTestNameArray.push_back(numbered(name, number));
            updatedDiagnosticTestDescriptionArray.push_back(numbered(description, number));
        } else {
            updatedDiagnosticTestNameArray.push_back(name);
            updatedDiagnosticTestDescriptionArray.push_back(description);
        }
    }
}

std::string DiagnosticTestNameUpdater::updateSubTestIndexing(const DiagnosticTest& test,
                                                             std::map<std::string, std::string>& map) {
    // The key joins name and description with "-", for example "Memory-RAM".
    std::string key = test.getTestName() + "-" + test.getTestDescription();
    auto it = map.find(key);
    // A first sighting stores "1"; each later one parses the text and stores it plus one.
    if (it == map.end()) it = map.emplace(key, "1").first;
    else it->second = std::to_string(std::stol(it->second) + 1);
    return it->second;
}

bool DiagnosticTestNameUpdater::validIndex(int index) const {
    if (index >= 0 && static_cast<size_t>(index) < knownDiagTests.size()) return true;
    LOG().error("Invalid index passed: " + std::to_string(index) + ", valid index should be from 0 to " +
                std::to_string(static_cast<long>(knownDiagTests.size()) - 1));
    return false;
}

std::string DiagnosticTestNameUpdater::getTestNameWithIndex(int index) const {
    return validIndex(index) ? updatedDiagnosticTestNameArray[static_cast<size_t>(index)] : std::string();
}

std::string DiagnosticTestNameUpdater::getTestDescriptionWithIndex(int index) const {
    return validIndex(index) ? updatedDiagnosticTestDescriptionArray[static_cast<size_t>(index)] : std::string();
}

}  // namespace vntrinc
