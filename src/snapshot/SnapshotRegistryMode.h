#pragma once
// The answer of the run-counter decision: do nothing, profile silently, or open the window.

#include <string>

#include "runtime/ReflectionHelper.h"

namespace vntrinc {

class SnapshotRegistryMode {
public:
    static const SnapshotRegistryMode NO_OP_MODE;
    static const SnapshotRegistryMode RUN_SILIENT_MODE;
    static const SnapshotRegistryMode RUN_NORMAL_MODE;

    static const FieldTable<SnapshotRegistryMode>& fieldTable();
    std::string toString() const { return ReflectionHelper::getFieldName(*this); }

    bool operator==(const SnapshotRegistryMode& other) const { return this == &other; }
    SnapshotRegistryMode(const SnapshotRegistryMode&) = delete;
    SnapshotRegistryMode& operator=(const SnapshotRegistryMode&) = delete;

private:
    constexpr SnapshotRegistryMode() = default;
};

// Whether the snapshot runs as a page of the main window or on its own.
class SnapShotModeEnum {
public:
    static const SnapShotModeEnum QEL_MODE;
    static const SnapShotModeEnum STAND_ALONE_MODE;

    static const FieldTable<SnapShotModeEnum>& fieldTable();
    std::string toString() const { return ReflectionHelper::getFieldName(*this); }

    bool operator==(const SnapShotModeEnum& other) const { return this == &other; }
    SnapShotModeEnum(const SnapShotModeEnum&) = delete;
    SnapShotModeEnum& operator=(const SnapShotModeEnum&) = delete;

private:
    constexpr SnapShotModeEnum() = default;
};

}  // namespace vntrinc
