/*
 * Builds a virtual device from a card, its type, a caption and a list of tests. The constructor
 * rejects any missing argument, logs the device and each of its tests, and then copies the four
 * values into the fields that the header's getters return unchanged.
 */
#include "SorvexVirtualDevice.h"

#include "Device.h"
#include "DeviceCapability.h"
#include "Module.h"
#include "Test.h"
#include "runtime/Logger.h"
#include "runtime/NullChecker.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.engine.omrel.SorvexVirtualDevice")
}

SorvexVirtualDevice::SorvexVirtualDevice(const std::shared_ptr<omrelbind::Device>& card,
                                         const std::shared_ptr<omrelbind::DeviceCapability>& type,
                                         const std::optional<std::string>& caption,
                                         const std::optional<std::vector<std::shared_ptr<omrelbind::Test>>>& tests) {
    // All four checks run before the logging below, which dereferences every argument. The first
    // missing one, in the order device, tests, deviceType, caption, is the one reported.
    NullChecker::check("device", card);
    NullChecker::check("tests", tests);
    NullChecker::check("deviceType", type);
    NullChecker::check("caption", caption);

    Logger& log = LOG();
    log.info("Virtual Device Created:");
    log.info("\tDevice: " + card->name());
    log.info("\tCaption: " + *caption);
    log.info("\tDeviceType: " + type->toString());
    int number = 0;
    // Tests are numbered from 1, and a test without a module shows "-" as its module.
    for (const auto& test : *tests) {
        auto module = test->module();
        log.info("\tTest (" + std::to_string(++number) + ") name: " + test->localizedName() +
                 ", description: " + test->localizedDescription() + ", Module: " + (module ? module->guid() : "-"));
    }

    device = card;
    deviceType = type;
    deviceTestArray = *tests;
    deviceCaption = *caption;
}

}  // namespace vntrinc
