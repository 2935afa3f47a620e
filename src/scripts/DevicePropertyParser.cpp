/*
 * Turns the device information file into a list of top-level filter groups once, when the shared
 * parser is built, and then applies those groups to engine devices. getDeviceFilter picks a group
 * by the device's capability names. getSorvexGroupDeviceFilter then checks the group against the
 * device, collects the device's shown properties, and recurses through each sub-group over the
 * device's children to build a result tree. The group list is replaced only after the whole
 * document has parsed.
 */
#include "DevicePropertyParser.h"

#include <pugixml.hpp>

#include "CapabilityTokens.h"
#include "Device.h"
#include "DeviceProperty.h"
#include "Value.h"
#include "XmlFiles.h"
#include "engine/Machine.h"
#include "runtime/Exceptions.h"
#include "runtime/Installation.h"
#include "runtime/Logger.h"
#include "runtime/NullChecker.h"
#include "runtime/StringUtil.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

namespace fs = std::filesystem;

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.qel.utility.DevicePropertyParser")

constexpr const char* ELEMENT_DEVICE = "device";
constexpr const char* ELEMENT_DISPLAY = "display";
constexpr const char* ATTRIBUTE_CAPABILITY = "deviceCapability";
constexpr const char* ATTRIBUTE_KEY = "key";
constexpr const char* ATTRIBUTE_VALUE = "value";
}  // namespace

DevicePropertyParser& DevicePropertyParser::getInstance() {
    static DevicePropertyParser instance;
    return instance;
}

// A missing file is not an error: the group list stays empty and nothing is logged.
DevicePropertyParser::DevicePropertyParser() : deviceInfoFile(Installation::resolve("Configuration/deviceinfo.xml")) {
    std::error_code ec;
    if (!fs::exists(deviceInfoFile, ec)) return;
    parseFile(deviceInfoFile);
}

void DevicePropertyParser::parseFile(const fs::path& file) {
    GroupArray groups;
    try {
        pugi::xml_document document;
        // A read or parse failure becomes an exception, so it takes the same logged path as any
        // other parse error.
        if (auto failure = XmlFiles::parse(document, XmlFiles::read(file), file)) throw IOException(*failure);
        for (pugi::xml_node device : document.document_element().children(ELEMENT_DEVICE))
            groups.push_back(getGroupDeviceFilter(device));
    } catch (const std::exception& e) {
        // Groups built before the failure are dropped along with the local list.
        LOG().error(std::string("Parsing exception") + e.what());
        return;
    }
    // Only a whole document is published.
    filteredGroupDevicePropertyArray = std::move(groups);
}

std::shared_ptr<const GroupDevicePropertyContainer> DevicePropertyParser::getGroupDeviceFilter(const pugi::xml_node& element) {
    std::optional<std::string> capability = XmlFiles::attribute(element, ATTRIBUTE_CAPABILITY);
    std::vector<std::string> keys = getFilteredDeviceProperties(element);
    // An absent or empty deviceCapability falls back to the shared empty filter. No device token
    // can equal its capability, because tokens are never empty, yet its sub-groups are still
    // parsed.
    std::shared_ptr<const FilteredDevicePropertyContainer> filter =
        capability && !capability->empty() ? std::make_shared<const FilteredDevicePropertyContainer>(capability, keys)
                                           : FilteredDevicePropertyContainer::EMPTY_FILTER_DEVICE_PROPERTY();
    std::vector<std::shared_ptr<const GroupDevicePropertyContainer>> subGroups;
    for (pugi::xml_node child : element.children(ELEMENT_DEVICE)) subGroups.push_back(getGroupDeviceFilter(child));
    return std::make_shared<const GroupDevicePropertyContainer>(filter, std::move(subGroups));
}

std::vector<std::string> DevicePropertyParser::getFilteredDeviceProperties(const pugi::xml_node& element) {
    std::vector<std::string> keys;
    for (pugi::xml_node display : element.children(ELEMENT_DISPLAY)) {
        auto key = XmlFiles::attribute(display, ATTRIBUTE_KEY);
        auto value = XmlFiles::attribute(display, ATTRIBUTE_VALUE);
        // A display counts only with a non-empty key and a value equal to "true" in any case. So
        // value="TRUE" is kept, while value="yes" or a missing value is not; repeated keys stay
        // repeated.
        if (key && !key->empty() && value && StringUtil::equalsIgnoreCase(*value, "true")) keys.push_back(*key);
    }
    return keys;
}

std::shared_ptr<const GroupDevicePropertyContainer> DevicePropertyParser::getDeviceFilter(
    const std::shared_ptr<omrelbind::Device>& device) const {
    NullChecker::check("device", device);
    // The outer loop runs over the device's tokens, so the device's order wins. For tokens
    // "Disk|HardDrive" and groups HardDrive then Disk, the Disk group is returned.
    for (const auto& token : capabilityTokens(device))
        for (const auto& group : filteredGroupDevicePropertyArray)
            if (StringUtil::equalsIgnoreCase(group->getParentFilter()->getDeviceCapability(), token)) return group;
    return nullptr;
}

bool DevicePropertyParser::isGroupDeviceFound(const std::shared_ptr<omrelbind::Device>& device,
                                              const std::shared_ptr<const GroupDevicePropertyContainer>& group) {
    NullChecker::check("parentDevice", device);
    // A null group means no match rather than an error, unlike a null device.
    if (!group) return false;
    const std::string& capability = group->getParentFilter()->getDeviceCapability();
    for (const auto& token : capabilityTokens(device))
        if (StringUtil::equalsIgnoreCase(token, capability)) return true;
    return false;
}

bool DevicePropertyParser::isPropertyPresent(const std::shared_ptr<omrelbind::DeviceProperty>& property,
                                             const std::optional<std::string>& propertyKey) {
    NullChecker::check("property", property);
    NullChecker::check("propertyKey", propertyKey);
    if (!StringUtil::equalsIgnoreCase(property->key(), *propertyKey)) return false;
    auto value = property->value();
    return value && !value->toString().empty();
}

std::shared_ptr<const SorvexGroupDevicePropertyContainer> DevicePropertyParser::getSorvexGroupDeviceFilter(
    const std::shared_ptr<omrelbind::Device>& device, const std::shared_ptr<const GroupDevicePropertyContainer>& group) const {
    NullChecker::check("parentDevice", device);
    // Checking the match here lets the recursion below offer every child to every sub-group and
    // keep only the children that fit.
    if (!group || !isGroupDeviceFound(device, group)) return nullptr;

    Machine::PropertyArray properties = Machine::getInstance().getHardwareDeviceProperty(device);
    SorvexFilteredDevicePropertyContainer::PropertyArray shown;
    // Keys drive the outer loop, so the shown properties follow the group's key order. For each
    // key, the first present property in the engine's list is taken, and a key with no present
    // property adds nothing.
    for (const auto& key : group->getParentFilter()->getDeviceFilteredPropertyKeys()) {
        for (const auto& property : properties) {
            if (isPropertyPresent(property, key)) {
                shown.push_back(property);
                break;
            }
        }
    }
    auto own = std::make_shared<const SorvexFilteredDevicePropertyContainer>(device, std::move(shown));

    std::vector<std::shared_ptr<const SorvexGroupDevicePropertyContainer>> children;
    for (const auto& subGroup : group->getSubGroupDeviceFilters()) {
        // Each sub-group walks the children anew. A child that matches two sub-groups therefore
        // appears twice, and results are ordered by sub-group and then by child.
        for (auto child = device->firstChild(); child; child = device->nextChild())
            if (auto result = getSorvexGroupDeviceFilter(child, subGroup)) children.push_back(std::move(result));
    }
    return std::make_shared<const SorvexGroupDevicePropertyContainer>(std::move(own), std::move(children));
}

}  // namespace vntrinc
