/*
 * Renders one test set as an XML fragment: a device element with the device type and hardware
 * locator, one test element per test name with the optional module, and one parameter element per
 * parameter that has a non-empty key. Attribute values are escaped, and lines are tab-indented and
 * end with the system newline.
 */
#include "TestSetCreator.h"

#include "Device.h"
#include "ScriptConstansts.h"
#include "XmlText.h"
#include "runtime/NullChecker.h"
#include "runtime/VMArgumentsManager.h"

namespace vntrinc {

namespace {
// Only the value is escaped; the name comes from the script constants and is inserted as is.
std::string attribute(const ScriptConstansts& name, const std::string& value) {
    return name.getValue() + "=\"" + XmlText::escapeAttribute(value) + "\"";
}
}  // namespace

ScriptParameter::ScriptParameter(const std::optional<std::string>& k, const std::optional<std::string>& v) {
    NullChecker::check("key", k);
    NullChecker::check("value", v);
    key = *k;
    value = *v;
}

TestSetCreator::TestSetCreator(const std::optional<std::string>& type, std::vector<std::string> tests,
                               std::vector<ScriptParameter> params, const std::optional<std::string>& module,
                               std::shared_ptr<omrelbind::Device> dev)
    : testNameArray(std::move(tests)), parameterModule(module.value_or("")), parameters(std::move(params)),
      device(std::move(dev)) {
    // The initializer list has already moved dev into the member, so the check reads the member.
    // An absent module becomes the empty text, which later leaves out the module attribute.
    NullChecker::check("deviceType", type);
    NullChecker::check("device", device);
    deviceType = *type;
}

std::string TestSetCreator::getParameterKey(int index) const {
    // An index out of range, negative ones included, yields the empty text instead of throwing.
    if (index < 0 || static_cast<size_t>(index) >= parameters.size()) return "";
    return parameters[static_cast<size_t>(index)].getParameterKey();
}

std::string TestSetCreator::getParameterValue(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= parameters.size()) return "";
    return parameters[static_cast<size_t>(index)].getParameterValue();
}

std::string TestSetCreator::getDeviceHWLoc() const {
    std::string locator = device->hwLocator();
    // A device without a locator is written as hwLocator="*".
    return locator.empty() ? "*" : locator;
}

std::string TestSetCreator::getXMLString() const {
    const std::string nl = VMArgumentsManager::getSystemNewLine();
    const std::string& testSet = ScriptConstansts::ELEMENT_TESTSET().getValue();
    std::string xml = "\t<" + testSet + ">" + nl;
    // The device element is self-closing, so the test and parameter elements after it are its
    // siblings inside the test set; their deeper indent is only whitespace.
    xml += "\t\t<" + ScriptConstansts::ELEMENT_DEVICE().getValue() + " " +
           attribute(ScriptConstansts::ATTRIBUTE_DEVICETYPE(), deviceType) + " " +
           attribute(ScriptConstansts::ATTRIBUTE_HWLOCATOR(), getDeviceHWLoc()) + "/>" + nl;
    for (const auto& name : testNameArray) {
        xml += "\t\t\t<" + ScriptConstansts::ELEMENT_TEST().getValue() + " " +
               attribute(ScriptConstansts::ATTRIBUTE_KEY(), name);
        if (!parameterModule.empty()) xml += " " + attribute(ScriptConstansts::ATTRIBUTE_MODULE(), parameterModule);
        xml += "/>" + nl;
    }
    for (const auto& p : parameters) {
        // A parameter with an empty key is left out, while one with an empty value is still
        // written as value="".
        if (p.getParameterKey().empty()) continue;
        xml += "\t\t\t<" + ScriptConstansts::ELEMENT_PARAMETER().getValue() + " " +
               attribute(ScriptConstansts::ATTRIBUTE_KEY(), p.getParameterKey()) + " " +
               attribute(ScriptConstansts::ATTRIBUTE_VALUE(), p.getParameterValue()) + "/>" + nl;
    }
    xml += "\t</" + testSet + ">" + nl;
    return xml;
}

}  // namespace vntrinc
