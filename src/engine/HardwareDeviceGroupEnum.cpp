/*
 * Defines the seven group constants and the name table through which reflection finds each
 * constant's field name.
 */
#include "HardwareDeviceGroupEnum.h"

namespace vntrinc {

const HardwareDeviceGroupEnum HardwareDeviceGroupEnum::AUDIO_GROUP;
const HardwareDeviceGroupEnum HardwareDeviceGroupEnum::STORAGE_GROUP;
const HardwareDeviceGroupEnum HardwareDeviceGroupEnum::VIDEO_GROUP;
const HardwareDeviceGroupEnum HardwareDeviceGroupEnum::OTHER_GROUP;
const HardwareDeviceGroupEnum HardwareDeviceGroupEnum::COMMUNICATIONS_GROUP;
const HardwareDeviceGroupEnum HardwareDeviceGroupEnum::SYSTEM_GROUP;
const HardwareDeviceGroupEnum HardwareDeviceGroupEnum::UNKNOWN_GROUP;

// UNKNOWN_GROUP is left out, so code iterating over these groups never sees it, although
// getHardwareDeviceGroup in the machine can return it.
std::vector<const HardwareDeviceGroupEnum*> HardwareDeviceGroupEnum::getAllGroups() {
    return {&AUDIO_GROUP, &STORAGE_GROUP, &VIDEO_GROUP, &OTHER_GROUP, &COMMUNICATIONS_GROUP, &SYSTEM_GROUP};
}

const FieldTable<HardwareDeviceGroupEnum>& HardwareDeviceGroupEnum::fieldTable() {
    // Built once, on first call, even with concurrent callers. It lists all seven constants,
    // UNKNOWN_GROUP included, under the qualified class name, so every constant has a name entry.
    static const FieldTable<HardwareDeviceGroupEnum> table{
        "com.vntrinc.engine.omrel.HardwareDeviceGroupEnum",
        {VNTR_ENUM_FIELD(HardwareDeviceGroupEnum, AUDIO_GROUP), VNTR_ENUM_FIELD(HardwareDeviceGroupEnum, STORAGE_GROUP),
         VNTR_ENUM_FIELD(HardwareDeviceGroupEnum, VIDEO_GROUP), VNTR_ENUM_FIELD(HardwareDeviceGroupEnum, OTHER_GROUP),
         VNTR_ENUM_FIELD(HardwareDeviceGroupEnum, COMMUNICATIONS_GROUP),
         VNTR_ENUM_FIELD(HardwareDeviceGroupEnum, SYSTEM_GROUP), VNTR_ENUM_FIELD(HardwareDeviceGroupEnum, UNKNOWN_GROUP)}};
    return table;
}

}  // namespace vntrinc
