#pragma once
// The profile filter: per device type, the property keys the snapshot page shows.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/VntrCategory.h"

namespace vntrinc {

// Element and attribute names of the filter file.
class ProfileFilterConstanst {
public:
    static const ProfileFilterConstanst& ELEMENT_DEVICE();
    static const ProfileFilterConstanst& ELEMENT_DEVICETYPE();
    static const ProfileFilterConstanst& ELEMENT_PROPERTIES();
    static const ProfileFilterConstanst& ELEMENT_KEY();
    static const ProfileFilterConstanst& ATTRIBUTE_DEVICETYPE_DISPLAY();
    static const ProfileFilterConstanst& ATTRIBUTE_PROPERTY_DISPLAY();

    // NullPointerException naming "value" without a text.
    explicit ProfileFilterConstanst(const std::optional<std::string>& value);
    const std::string& getValue() const { return constantValue; }

private:
    std::string constantValue;
};

// One filter entry: a device type and the keys shown for it.
class DeviceTypePropertyContainer {
public:
    // NullPointerException naming "cap" or "displayProperties".
    DeviceTypePropertyContainer(const std::optional<std::string>& cap,
                                const std::optional<std::vector<std::string>>& displayProperties);
    const std::string& getCapability() const { return capabilityFilter; }
    // Sorts the entry's own keys (UTF-16 order, case-sensitive, stable) and returns a copy.
    std::vector<std::string> getOrderedProperties();

private:
    std::string capabilityFilter;
    std::vector<std::string> filteredPropertiesArray;
};

class ProfileFilterParser {
public:
    // Reads the whole file. FileNotFoundException for a missing file, IOException for one that is
    // not well-formed XML (or whose counted element does not begin with text).
    explicit ProfileFilterParser(const std::filesystem::path& file);
    std::vector<DeviceTypePropertyContainer>& getContainer() { return deviceTypePropertiesList; }
    static bool isEmptyOrNull(const std::optional<std::string>& text) { return !text || text->empty(); }
    // The filter named in the engine bundle, as the engine resolves it: relative to the
    // installation folder unless absolute.
    static std::filesystem::path installedFilter(const std::string& name);
    // Stand-alone check: parses "profileFilter.xml" in the working folder and logs its entries.
    static void main(const std::vector<std::string>& args);

private:
    VNTR_CLASS_LOGGER("com.vntrinc.snapshot.utility.profilefilter.ProfileFilterParser")
    std::vector<DeviceTypePropertyContainer> deviceTypePropertiesList;
};

// Texts compared by UTF-16 code units (so characters above U+FFFF sort below U+E000..U+FFFF).
bool utf16Less(const std::string& a, const std::string& b);

}  // namespace vntrinc
