#pragma once
// The kinds of page the main window can show. Constants are compared by identity; the predicates
// compare names ignoring case.

#include <string>
#include <vector>

namespace vntrinc {

class HardwareDeviceGroupEnum;

class PageType {
public:
    static const PageType MAIN_PAGE, DEVICE_PAGE, SCRIPT_PAGE, SYSTEM_INFORMATION_PAGE, VERSION_INFORMATION_PAGE,
        CONFIRMATION_PAGE, TEST_RUNNING_PAGE, RESULTS_PAGE, ABOUT_PAGE, SYSINFO_SNAPSHOT, AUDIO_PAGE, STORAGE_PAGE,
        VIDEO_PAGE, OTHER_PAGE, COMMUNICATIONS_PAGE, SYSTEM_PAGE;
    static const std::vector<const PageType*>& values();

    const std::string& toString() const { return pageName; }
    bool equals(const PageType& other) const;
    bool isDevicePageType() const;
    bool isSysInfoPageType() const;
    bool isVersionPageType() const;
    // The device group of the six device page types (by identity), none for every other type.
    const HardwareDeviceGroupEnum* getDeviceGroup() const;

    PageType(const PageType&) = delete;
    PageType& operator=(const PageType&) = delete;

private:
    explicit PageType(const char* name) : pageName(name) {}
    std::string pageName;
};

}  // namespace vntrinc
