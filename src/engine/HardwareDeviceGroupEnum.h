#pragma once
// The categories into which the machine's tested devices are sorted for the user. Constants are
// compared by identity; a constant's address keys the machine's group cache.

#include <string>
#include <vector>

#include "runtime/ReflectionHelper.h"

namespace vntrinc {

class HardwareDeviceGroupEnum {
public:
    static const HardwareDeviceGroupEnum AUDIO_GROUP;
    static const HardwareDeviceGroupEnum STORAGE_GROUP;
    static const HardwareDeviceGroupEnum VIDEO_GROUP;
    static const HardwareDeviceGroupEnum OTHER_GROUP;
    static const HardwareDeviceGroupEnum COMMUNICATIONS_GROUP;
    static const HardwareDeviceGroupEnum SYSTEM_GROUP;
    // For devices that fit no group; never part of getAllGroups.
    static const HardwareDeviceGroupEnum UNKNOWN_GROUP;

    // A new list of the six groups that have pages, in page order.
    static std::vector<const HardwareDeviceGroupEnum*> getAllGroups();

    // The constant's name, "AUDIO_GROUP".
    std::string toString() const { return ReflectionHelper::getFieldName(this); }

    bool operator==(const HardwareDeviceGroupEnum& o) const { return this == &o; }
    HardwareDeviceGroupEnum(const HardwareDeviceGroupEnum&) = delete;
    HardwareDeviceGroupEnum& operator=(const HardwareDeviceGroupEnum&) = delete;

    static const FieldTable<HardwareDeviceGroupEnum>& fieldTable();

private:
    constexpr HardwareDeviceGroupEnum() = default;
};

}  // namespace vntrinc
