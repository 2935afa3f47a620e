#pragma once
// The module-level functions of the system-information engine's binding. Each walk keeps one
// position in the engine: a new first call restarts it for the whole process, so one caller
// drives a walk to its end before another begins.

#include <functional>
#include <memory>
#include <string>

#include "Device.h"
#include "DeviceCapability.h"
#include "DeviceProperty.h"
#include "Module.h"
#include "PropertyCategory.h"
#include "VNTLocale.h"
#include "Value.h"
#include "runtime/VntStringReference.h"

namespace vntrinc::pelgrabind {

// The engine's devices; the empty selection walks them all, a device type text ("HardDrive")
// those of that type. The last device of type Other carries the system summary.
std::shared_ptr<Device> firstDevice(const std::string& selection);
std::shared_ptr<Device> nextDevice();

// Writes a profile of the machine into profileFolder and, when the baseline holder names a
// profile, compares with it under the profile filter (a file name; empty for none). True: the
// current holder holds the profile's full path. False: the error holder holds the reason. The
// flag asks for a detailed inventory. Absent holders reach the engine as handle 0.
bool profiling(const std::shared_ptr<VntStringReference>& current, const std::shared_ptr<VntStringReference>& error,
               const std::shared_ptr<VntStringReference>& baseline, const std::string& profileFilter,
               const std::string& profileFolder, bool flag);

// The devices the last profiling found added (the machine has them, the baseline lacks them) and
// missing (the reverse), of the types in the filter (ALL or none: every device).
std::shared_ptr<Device> firstNewDevice(const std::shared_ptr<DeviceCapability>& type);
std::shared_ptr<Device> nextNewDevice();
std::shared_ptr<Device> firstMissingDevice(const std::shared_ptr<DeviceCapability>& type);
std::shared_ptr<Device> nextMissingDevice();

// Receives the engine's messages for the program's log (what the live machine source could not
// read, once per enumeration), on the thread that called the engine. Replaces an earlier handler;
// an empty one drops them.
void registerEngineMessageHandler(std::function<void(const std::string& message)> handler);

// The engine's locale: setLocale copies the one given; locale() is the engine's own (never none).
void setLocale(const std::shared_ptr<VNTLocale>& locale);
std::shared_ptr<VNTLocale> locale();

}  // namespace vntrinc::pelgrabind
