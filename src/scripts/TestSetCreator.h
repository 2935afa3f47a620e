#pragma once
// One test set of a device script: the template's test set for a test type, bound to the device
// chosen for it, and its text in the script format.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vntrinc {

namespace omrelbind {
class Device;
}

// One parameter of a test set.
class ScriptParameter {
public:
    // NullPointerException naming "key" or "value" when one is missing.
    ScriptParameter(const std::optional<std::string>& key, const std::optional<std::string>& value);
    const std::string& getParameterKey() const { return key; }
    const std::string& getParameterValue() const { return value; }

private:
    std::string key;
    std::string value;
};

class TestSetCreator {
public:
    // Checks deviceType and device (NullPointerException naming "deviceType" or "device"); a missing
    // module is the empty text. All tests of the set carry the one module.
    TestSetCreator(const std::optional<std::string>& deviceType, std::vector<std::string> testNameArray,
                   std::vector<ScriptParameter> parameters, const std::optional<std::string>& parameterModule,
                   std::shared_ptr<omrelbind::Device> device);

    const std::string& getDeviceType() const { return deviceType; }
    const std::vector<std::string>& getTestNameArray() const { return testNameArray; }
    const std::string& getParameterModule() const { return parameterModule; }
    // The empty text for an index outside the parameters, a negative one included.
    std::string getParameterKey(int index) const;
    std::string getParameterValue(int index) const;
    // The device's hardware locator, "*" (any device of the capabilities) when it has none.
    std::string getDeviceHWLoc() const;

    // The test set in the script format, one line per element ending in the platform line
    // separator. Attribute values are escaped; the text is UTF-8 until the file is encoded.
    std::string getXMLString() const;

private:
    std::string deviceType;
    std::vector<std::string> testNameArray;
    std::string parameterModule;
    std::vector<ScriptParameter> parameters;
    std::shared_ptr<omrelbind::Device> device;
};

}  // namespace vntrinc
