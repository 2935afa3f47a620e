/*
 * Holds the process-wide user interface in one mutex-guarded slot and supplies the headless form
 * used when none has been set. get creates the headless form on first use if set was not called
 * before. For another interface to be used from the start, set must therefore run before the first
 * get.
 */
#include "SnapshotUi.h"

#include <iostream>
#include <mutex>

#include "runtime/Exceptions.h"
#include "runtime/NullChecker.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.snapshot.SnapshotUi")

struct UiSlot {
    std::mutex mutex;
    std::shared_ptr<SnapshotUi> ui;
};

UiSlot& slot() {
    static UiSlot s;
    return s;
}

}  // namespace

SnapshotUi& SnapshotUi::get() {
    std::lock_guard lock(slot().mutex);
    if (!slot().ui) slot().ui = std::make_shared<HeadlessSnapshotUi>();
    return *slot().ui;
}

void SnapshotUi::set(std::shared_ptr<SnapshotUi> ui) {
    std::lock_guard lock(slot().mutex);
    slot().ui = std::move(ui);
}

int HeadlessSnapshotUi::createErrorDialog(const std::string& title, const std::string& message,
                                          const std::vector<std::string>& buttons) {
    LOG().error("No display for the dialog \"" + title + "\": " + message);
    std::cerr << title << std::endl << message << std::endl;
    (void)buttons;
    // Index 0: the dialog counts as answered with its first button.
    return 0;
}

void HeadlessSnapshotUi::runGUIMode(SysInfoSnapShot&) {
    throw IllegalStateException("The snapshot window cannot be shown: no display is available.");
}

}  // namespace vntrinc
