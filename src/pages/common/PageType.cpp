/*
 * Defines the sixteen page kinds with their names, lists them and answers questions about a kind.
 * The comparisons differ: equals and the device-page test match names ignoring case, while
 * getDeviceGroup compares addresses. Only the six device constants themselves map to a hardware
 * group.
 */
#include "PageType.h"

#include "engine/HardwareDeviceGroupEnum.h"
#include "runtime/StringUtil.h"

namespace vntrinc {

const PageType PageType::MAIN_PAGE("main");
const PageType PageType::DEVICE_PAGE("devices");
const PageType PageType::SCRIPT_PAGE("script");
const PageType PageType::SYSTEM_INFORMATION_PAGE("systeminformation");
const PageType PageType::VERSION_INFORMATION_PAGE("versioninformation");
const PageType PageType::CONFIRMATION_PAGE("confirm");
const PageType PageType::TEST_RUNNING_PAGE("running");
const PageType PageType::RESULTS_PAGE("result");
const PageType PageType::ABOUT_PAGE("about");
const PageType PageType::SYSINFO_SNAPSHOT("sysInfoSnapShot");
const PageType PageType::AUDIO_PAGE("audioPage");
const PageType PageType::STORAGE_PAGE("storagePage");
const PageType PageType::VIDEO_PAGE("videoPage");
const PageType PageType::OTHER_PAGE("otherPage");
const PageType PageType::COMMUNICATIONS_PAGE("communicationsPage");
const PageType PageType::SYSTEM_PAGE("systemPage");

// Built once on first call and in the same order as the definitions above.
const std::vector<const PageType*>& PageType::values() {
    static const std::vector<const PageType*> all{
        &MAIN_PAGE, &DEVICE_PAGE, &SCRIPT_PAGE, &SYSTEM_INFORMATION_PAGE, &VERSION_INFORMATION_PAGE, &CONFIRMATION_PAGE,
        &TEST_RUNNING_PAGE, &RESULTS_PAGE, &ABOUT_PAGE, &SYSINFO_SNAPSHOT, &AUDIO_PAGE, &STORAGE_PAGE, &VIDEO_PAGE,
        &OTHER_PAGE, &COMMUNICATIONS_PAGE, &SYSTEM_PAGE};
    return all;
}

bool PageType::equals(const PageType& other) const { return StringUtil::equalsIgnoreCase(pageName, other.pageName); }

bool PageType::isDevicePageType() const {
    // A type is a device page when its name equals one of these six names, ignoring case.
    for (const PageType* t : {&AUDIO_PAGE, &STORAGE_PAGE, &VIDEO_PAGE, &OTHER_PAGE, &COMMUNICATIONS_PAGE, &SYSTEM_PAGE})
        if (equals(*t)) return true;
    return false;
}

// Only the name "systeminformation" matches, so SYSINFO_SNAPSHOT, named "sysInfoSnapShot", is not
// a system information page.
bool PageType::isSysInfoPageType() const { return StringUtil::equalsIgnoreCase(pageName, "systeminformation"); }
bool PageType::isVersionPageType() const { return StringUtil::equalsIgnoreCase(pageName, "versioninformation"); }

const HardwareDeviceGroupEnum* PageType::getDeviceGroup() const {
    using G = HardwareDeviceGroupEnum;
    if (this == &AUDIO_PAGE) return &G::AUDIO_GROUP;
    if (this == &STORAGE_PAGE) return &G::STORAGE_GROUP;
    if (this == &VIDEO_PAGE) return &G::VIDEO_GROUP;
    if (this == &OTHER_PAGE) return &G::OTHER_GROUP;
    if (this == &COMMUNICATIONS_PAGE) return &G::COMMUNICATIONS_GROUP;
    if (this == &SYSTEM_PAGE) return &G::SYSTEM_GROUP;
    // The ten other types, DEVICE_PAGE among them, have no device group.
    return nullptr;
}

}  // namespace vntrinc
