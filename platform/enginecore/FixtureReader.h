#pragma once
// Reads a machine description from a fixture file (format in docs/machine-fixture.md).

#include <filesystem>
#include <stdexcept>
#include <string>

#include "MachineModel.h"

namespace vntr::machine {

class FixtureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raises FixtureError naming the file and what is wrong.
MachineDescription readFixture(const std::filesystem::path& file);
MachineDescription readFixtureText(const std::string& xml, const std::string& origin = "<text>");

bool isCapabilityName(const std::string& name);
bool isPropertyCategoryName(const std::string& name);
bool isDataTypeName(const std::string& name);
// Whether a value text reads as a value of the data type (integers decimal or 0x hexadecimal).
bool valueFits(const std::string& dataType, const std::string& value);
// "major.minor.revision" or "major.minor.revision.build".
bool isVersionText(const std::string& text);
// Splits "A|B|C" (blanks around names ignored, empty pieces dropped).
std::vector<std::string> splitNames(const std::string& text);

}  // namespace vntr::machine
