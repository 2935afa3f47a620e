#pragma once
// Pieces the scenario classes share: message formatting, the engine walks and the index checks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "IScriptType.h"

namespace vntrinc {

class Logger;

namespace scenario {

// The pattern's {0} replaced by the argument; a doubled quote stands for one quote, as the
// bundle texts are written for message formatting.
std::string formatMessage(const std::string& pattern, const std::string& argument);
// The text of key, formatted with argument as {0}.
std::string formatKey(const char* key, const std::string& argument);

// The invalid-index failure's text for count test runs.
std::string invalidIndexText(size_t count);
[[noreturn]] void throwInvalidIndex(size_t count);
bool inRange(int32_t index, size_t count);
void logBadRunIndex(Logger& log, int32_t index, size_t count);

// The distinct non-empty tips of the run's events, first seen first.
std::vector<std::string> tipsOf(const std::shared_ptr<omrelbind::TestRun>& run);
// First-seen distinct devices of the runs, by guid.
IScriptType::DeviceArray distinctDevices(const IScriptType::RunArray& runs);
IScriptType::RunArray runsOfDevice(const IScriptType::RunArray& runs, const std::shared_ptr<omrelbind::Device>& device);
IScriptType::TestArray testsOf(const IScriptType::RunArray& runs);
bool anyInteractive(const IScriptType::TestArray& tests);
bool anyFailure(const IScriptType::RunArray& runs);

}  // namespace scenario
}  // namespace vntrinc
