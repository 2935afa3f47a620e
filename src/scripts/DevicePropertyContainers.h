#pragma once
// The filter tree read from the device information file and the result tree it gives for one
// engine device: which properties of the device and of its child devices are shown.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vntrinc {

namespace omrelbind {
class Device;
class DeviceProperty;
}  // namespace omrelbind

// One group's own filter: a device capability and the property keys shown for it.
class FilteredDevicePropertyContainer {
public:
    // NullPointerException naming "deviceCapability" or "filteredKeys" for none.
    FilteredDevicePropertyContainer(const std::optional<std::string>& deviceCapability,
                                    const std::optional<std::vector<std::string>>& filteredKeys);

    const std::string& getDeviceCapability() const { return parentDeviceCapability; }
    const std::vector<std::string>& getDeviceFilteredPropertyKeys() const { return parentFilteredProperties; }

    // A group without a usable capability: the empty capability and one empty key. Capability
    // names are never empty, so it matches no device.
    static const std::shared_ptr<const FilteredDevicePropertyContainer>& EMPTY_FILTER_DEVICE_PROPERTY();

private:
    std::string parentDeviceCapability;
    std::vector<std::string> parentFilteredProperties;
};

// A node of the filter tree: its own filter and its sub-groups, which apply to child devices.
class GroupDevicePropertyContainer {
public:
    // NullPointerException naming "parentDeviceFilter" for none.
    GroupDevicePropertyContainer(std::shared_ptr<const FilteredDevicePropertyContainer> parentDeviceFilter,
                                 std::vector<std::shared_ptr<const GroupDevicePropertyContainer>> subGroups);

    const std::shared_ptr<const FilteredDevicePropertyContainer>& getParentFilter() const { return parentDeviceFilter; }
    const std::vector<std::shared_ptr<const GroupDevicePropertyContainer>>& getSubGroupDeviceFilters() const {
        return subGroupDeviceFilters;
    }

private:
    std::shared_ptr<const FilteredDevicePropertyContainer> parentDeviceFilter;
    std::vector<std::shared_ptr<const GroupDevicePropertyContainer>> subGroupDeviceFilters;
};

// One device with its shown properties, in the order of the group's keys.
class SorvexFilteredDevicePropertyContainer {
public:
    using PropertyArray = std::vector<std::shared_ptr<omrelbind::DeviceProperty>>;

    // NullPointerException naming "device" for none.
    SorvexFilteredDevicePropertyContainer(std::shared_ptr<omrelbind::Device> device, PropertyArray properties);

    const std::shared_ptr<omrelbind::Device>& getDevice() const { return parentDevice; }
    const PropertyArray& getFilteredProperties() const { return parentFilteredProperties; }
    bool isContainsEmptyProperties() const { return parentFilteredProperties.empty(); }

private:
    std::shared_ptr<omrelbind::Device> parentDevice;
    PropertyArray parentFilteredProperties;
};

// A node of the result tree: the matched device and the results of its matching child devices.
class SorvexGroupDevicePropertyContainer {
public:
    // NullPointerException naming "parentFilter" for none.
    SorvexGroupDevicePropertyContainer(std::shared_ptr<const SorvexFilteredDevicePropertyContainer> parentFilter,
                                       std::vector<std::shared_ptr<const SorvexGroupDevicePropertyContainer>> subGroups);

    const std::shared_ptr<const SorvexFilteredDevicePropertyContainer>& getParentFilter() const {
        return parentSorvexDeviceFilter;
    }
    const std::vector<std::shared_ptr<const SorvexGroupDevicePropertyContainer>>& getSubGroupDeviceFilters() const {
        return subSorvexGroupDeviceFilters;
    }
    // True when no node of the tree, this one included, shows a property.
    bool isEmptyGroupPropertyContainer() const;

private:
    std::shared_ptr<const SorvexFilteredDevicePropertyContainer> parentSorvexDeviceFilter;
    std::vector<std::shared_ptr<const SorvexGroupDevicePropertyContainer>> subSorvexGroupDeviceFilters;
};

}  // namespace vntrinc
