/*
 * Defines the one instance of each run-counter mode and snapshot mode, plus the name tables that
 * toString reads. Copying is deleted and equality compares addresses, so these static objects are
 * the only values. Each table pairs every instance with its field name under the qualified class
 * name it is given.
 */
#include "SnapshotRegistryMode.h"

namespace vntrinc {

const SnapshotRegistryMode SnapshotRegistryMode::NO_OP_MODE;
const SnapshotRegistryMode SnapshotRegistryMode::RUN_SILIENT_MODE;
const SnapshotRegistryMode SnapshotRegistryMode::RUN_NORMAL_MODE;

const FieldTable<SnapshotRegistryMode>& SnapshotRegistryMode::fieldTable() {
    static const FieldTable<SnapshotRegistryMode> table{
        "com.vntrinc.snapshot.utility.SnapshotRegistryMode",
        {VNTR_ENUM_FIELD(SnapshotRegistryMode, NO_OP_MODE), VNTR_ENUM_FIELD(SnapshotRegistryMode, RUN_SILIENT_MODE),
         VNTR_ENUM_FIELD(SnapshotRegistryMode, RUN_NORMAL_MODE)}};
    return table;
}

const SnapShotModeEnum SnapShotModeEnum::QEL_MODE;
const SnapShotModeEnum SnapShotModeEnum::STAND_ALONE_MODE;

const FieldTable<SnapShotModeEnum>& SnapShotModeEnum::fieldTable() {
    static const FieldTable<SnapShotModeEnum> table{
        "com.vntrinc.snapshot.SnapShotModeEnum",
        {VNTR_ENUM_FIELD(SnapShotModeEnum, QEL_MODE), VNTR_ENUM_FIELD(SnapShotModeEnum, STAND_ALONE_MODE)}};
    return table;
}

}  // namespace vntrinc
