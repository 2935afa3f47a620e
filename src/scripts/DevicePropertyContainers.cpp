/*
 * Builds the two trees that the device property parser uses. A filter node pairs a capability and
 * its shown keys with sub-groups for child devices. A result node pairs one engine device and its
 * shown properties with the results for its child devices. Each tree node's constructor rejects a
 * missing parent part through NullChecker, so getParentFilter on a tree node never returns null.
 */
#include "DevicePropertyContainers.h"

#include "Device.h"
#include "DeviceProperty.h"
#include "runtime/NullChecker.h"

namespace vntrinc {

FilteredDevicePropertyContainer::FilteredDevicePropertyContainer(const std::optional<std::string>& capability,
                                                                 const std::optional<std::vector<std::string>>& keys) {
    // Both checks run before the dereferences below, which need the values to be present.
    NullChecker::check("deviceCapability", capability);
    NullChecker::check("filteredKeys", keys);
    parentDeviceCapability = *capability;
    parentFilteredProperties = *keys;
}

const std::shared_ptr<const FilteredDevicePropertyContainer>& FilteredDevicePropertyContainer::EMPTY_FILTER_DEVICE_PROPERTY() {
    // Made once, on the first call, and then shared by every parsed group that lacks a usable
    // capability.
    static const std::shared_ptr<const FilteredDevicePropertyContainer> empty =
        std::make_shared<const FilteredDevicePropertyContainer>(std::string(), std::vector<std::string>{""});
    return empty;
}

GroupDevicePropertyContainer::GroupDevicePropertyContainer(
    std::shared_ptr<const FilteredDevicePropertyContainer> filter,
    std::vector<std::shared_ptr<const GroupDevicePropertyContainer>> subGroups)
    : parentDeviceFilter(std::move(filter)), subGroupDeviceFilters(std::move(subGroups)) {
    NullChecker::check("parentDeviceFilter", parentDeviceFilter);
}

SorvexFilteredDevicePropertyContainer::SorvexFilteredDevicePropertyContainer(std::shared_ptr<omrelbind::Device> device,
                                                                             PropertyArray properties)
    : parentDevice(std::move(device)), parentFilteredProperties(std::move(properties)) {
    NullChecker::check("device", parentDevice);
}

SorvexGroupDevicePropertyContainer::SorvexGroupDevicePropertyContainer(
    std::shared_ptr<const SorvexFilteredDevicePropertyContainer> parentFilter,
    std::vector<std::shared_ptr<const SorvexGroupDevicePropertyContainer>> subGroups)
    : parentSorvexDeviceFilter(std::move(parentFilter)), subSorvexGroupDeviceFilters(std::move(subGroups)) {
    NullChecker::check("parentFilter", parentSorvexDeviceFilter);
}

bool SorvexGroupDevicePropertyContainer::isEmptyGroupPropertyContainer() const {
    // A node with any shown property makes the tree non-empty at once. Otherwise null sub-results
    // are skipped, and any non-empty sub-tree ends the walk with false.
    if (!parentSorvexDeviceFilter->isContainsEmptyProperties()) return false;
    for (const auto& sub : subSorvexGroupDeviceFilters)
        if (sub && !sub->isEmptyGroupPropertyContainer()) return false;
    return true;
}

}  // namespace vntrinc
