/*
 * Loads the sections of the installation's system information file once into a shared parser, then
 * answers queries by walking the engine's device tree. The constructor flattens each section's
 * first device element into a list of filters. For each filter, a recursive walk keeps every
 * device for which getFilteredProperties finds non-empty values for the filter's keys, and it
 * descends into the device's children either way. Property lists are asked of the Machine
 * singleton per device on each call; nothing found is cached.
 */
#include "SysInfoParser.h"

#include <filesystem>
#include <mutex>

#include <pugixml.hpp>

#include "CapabilityTokens.h"
#include "Device.h"
#include "DeviceProperty.h"
#include "Value.h"
#include "XmlFiles.h"
#include "engine/Machine.h"
#include "runtime/Exceptions.h"
#include "runtime/ImageNames.h"
#include "runtime/Installation.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/StringUtil.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

namespace fs = std::filesystem;
using C = SysInfoScriptConstants;

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.qel.utility.SysInfoParser")

std::string valueText(const std::shared_ptr<omrelbind::DeviceProperty>& property) {
    // A property without a value yields the empty text, which getFilteredProperties skips just
    // like an empty value.
    auto value = property->value();
    return value ? value->toString() : std::string();
}
}  // namespace

SysInfoParser& SysInfoParser::getInstance() {
    static std::mutex mutex;
    static std::unique_ptr<SysInfoParser> instance;
    // The lock makes concurrent first calls build a single parser; because a throwing constructor
    // stops before reset runs, a failed read leaves instance empty.
    std::lock_guard lock(mutex);
    if (!instance) instance.reset(new SysInfoParser());
    return *instance;
}

SysInfoParser::SysInfoParser() {
    const fs::path file = Installation::resolve("Configuration/sysinfo.xml");
    std::error_code ec;
    if (!fs::exists(file, ec)) throw FileNotFoundException(Msg::getString("Exception.fileMissing") + fs::absolute(file, ec).string());
    pugi::xml_document document;
    if (auto failure = XmlFiles::parse(document, XmlFiles::read(file), file)) throw IOException(*failure);

    for (pugi::xml_node section : document.document_element().children(C::ELEMENT_SECTION.getValue())) {
        auto title = XmlFiles::attribute(section, C::ATTRIBUTE_TITLE.getValue());
        auto image = XmlFiles::attribute(section, C::ATTRIBUTE_IMAGE.getValue());
        // A section is dropped without any log entry when its title is missing or empty, when it
        // has no device element, or when the filters come out empty; only a bad image name is
        // logged.
        if (!title || title->empty()) continue;
        pugi::xml_node device = section.child(C::ELEMENT_DEVICE.getValue());
        if (!device) continue;
        std::vector<DeviceTypePropertyFilter> filters = getDeviceTypePropertyFilterArray(device);
        if (filters.empty()) continue;
        // A missing image attribute falls back to DEFAULT_IMAGE, which still goes through the
        // plain-file-name check; a rejected name is replaced by the unknown image, and the section
        // is kept.
        std::string imageName = image.value_or(DEFAULT_IMAGE);
        if (!ImageNames::isPlainFileName(imageName)) {
            LOG().warn("The image \"" + imageName + "\" of section " + *title + " is not a file of the images folder; using " +
                       ImageNames::UNKNOWN_IMAGE);
            imageName = ImageNames::UNKNOWN_IMAGE;
        }
        sysInfoSectionList.emplace_back(title, filters, imageName);
    }
}

// A key is selected when its value is "true" in any case, so "TRUE" counts, while "yes" or a
// missing value does not. For the header's memory example the result is two filters in pre-order:
// Memory [TotalSize], then MemoryChip [Size].
std::vector<DeviceTypePropertyFilter> SysInfoParser::getDeviceTypePropertyFilterArray(const pugi::xml_node& element) const {
    std::vector<std::string> keys;
    for (pugi::xml_node property : element.children(C::ELEMENT_PROPERTY.getValue())) {
        auto key = XmlFiles::attribute(property, C::ATTRIBUTE_KEY.getValue());
        auto value = XmlFiles::attribute(property, C::ATTRIBUTE_VALUE.getValue());
        if (key && value && StringUtil::equalsIgnoreCase(*value, "true")) keys.push_back(*key);
    }
    std::vector<DeviceTypePropertyFilter> filters;
    // With no selected keys the element adds no filter and its deviceType is never looked at, so
    // nothing is logged; nested elements are still read below.
    if (!keys.empty()) {
        auto deviceType = XmlFiles::attribute(element, C::ATTRIBUTE_DEVICETYPE.getValue());
        if (deviceType)
            filters.emplace_back(deviceType, keys);
        else
            LOG().warn(std::string("Ignoring the properties of a <") + C::ELEMENT_DEVICE.getValue() +
                       "> without the attribute " + C::ATTRIBUTE_DEVICETYPE.getValue() + "; its nested elements are read.");
    }
    // Nested device elements are read whether or not this element produced a filter, and a
    // parent's filter always comes before those of its descendants.
    for (pugi::xml_node child : element.children(C::ELEMENT_DEVICE.getValue())) {
        auto nested = getDeviceTypePropertyFilterArray(child);
        filters.insert(filters.end(), nested.begin(), nested.end());
    }
    return filters;
}

std::shared_ptr<omrelbind::DeviceProperty> SysInfoParser::getDevicePropertyFromKey(const PropertyArray& properties,
                                                                                   const std::string& key) {
    for (const auto& property : properties)
        if (property && StringUtil::equalsIgnoreCase(property->key(), key)) return property;
    return nullptr;
}

SysInfoParser::PropertyArray SysInfoParser::getFilteredProperties(const std::shared_ptr<omrelbind::Device>& device,
                                                                  const DeviceTypePropertyFilter& filter) const {
    NullChecker::check("parentDevice", device);
    PropertyArray shown;
    // The type is a substring test, so a filter of type "Memory" also accepts a device whose
    // capability text contains "MemoryChip". An empty key list returns before the engine is asked
    // for any properties.
    if (filter.getKeyArray().empty() || capabilityText(device).find(filter.getDeviceType()) == std::string::npos) return shown;
    PropertyArray properties = Machine::getInstance().getHardwareDeviceProperty(device);
    // The result follows the filter's key order, not the device's order; a key listed twice in the
    // filter adds the same property twice.
    for (const auto& key : filter.getKeyArray()) {
        auto property = getDevicePropertyFromKey(properties, key);
        if (!property) continue;
        std::string value = valueText(property);
        if (value.empty()) continue;
        shown.push_back(property);
        LOG().info("Device: " + device->name() + ", Found Filter Key: " + key + ", value: " + value);
    }
    return shown;
}

std::vector<SysInfoDeviceContainer> SysInfoParser::getDevicePropertiesFromDeviceTree(
    const std::shared_ptr<omrelbind::Device>& device, const DeviceTypePropertyFilter& filter) const {
    NullChecker::check("parentDevice", device);
    std::vector<SysInfoDeviceContainer> found;
    PropertyArray shown = getFilteredProperties(device, filter);
    // Only a device with at least one shown property is recorded, but its children are walked
    // either way, so a match can sit below a device that does not match.
    if (!shown.empty()) {
        std::string keys;
        for (const auto& p : shown) keys += (keys.empty() ? "" : ", ") + p->key();
        LOG().info("Created SysInfoDeviceContainer. Device: " + device->name() + " - " + device->description() +
                   ", properties: [" + keys + "]");
        found.emplace_back(device, std::move(shown));
    }
    for (auto child = device->firstChild(); child; child = device->nextChild()) {
        auto below = getDevicePropertiesFromDeviceTree(child, filter);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

std::vector<SysInfoDeviceContainer> SysInfoParser::getFilterDeviceProperties(const std::shared_ptr<omrelbind::Device>& device,
                                                                             const SysInfoSection& section) const {
    NullChecker::check("parentDevice", device);
    std::vector<SysInfoDeviceContainer> found;
    // Each filter walks the whole tree from the device, so a device shown by two filters appears
    // twice, once with each filter's properties.
    for (const auto& filter : section.getFilter()) {
        auto containers = getDevicePropertiesFromDeviceTree(device, filter);
        found.insert(found.end(), containers.begin(), containers.end());
    }
    return found;
}

}  // namespace vntrinc
