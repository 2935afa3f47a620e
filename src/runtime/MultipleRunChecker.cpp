/*
 * Answers whether this copy of the program failed to take the lock-file lock, and builds the text
 * shown to the user when it is refused. It reads the lock's holder and its recorded failure, and
 * it logs only the case where another copy holds the lock.
 */
#include "MultipleRunChecker.h"

#include <filesystem>

#include "Logger.h"
#include "Msg.h"
#include "StringUtil.h"
#include "UILockFileEnum.h"
#include "VntrCategory.h"

namespace vntrinc {

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.common.utility.MultipleRunChecker")
}

bool MultipleRunChecker::isMultipleRuns() {
    const UILockFileEnum& lock = UILockFileEnum::QEL_LOCK_FILE();
    // Holding the lock means this copy is the only one running.
    if (lock.getFileLock() != nullptr) return false;
    // Its own reason is logged already.
    if (lock.getFailure()) return true;
    std::error_code ec;
    // When the path cannot be made absolute, the path as given is logged.
    std::filesystem::path absolute = std::filesystem::absolute(lock.getFile(), ec);
    LOG().error("Attempted to run multiple instances. File " + (ec ? lock.getFile() : absolute.string()) +
                " is locked");
    return true;
}

std::string MultipleRunChecker::refusalText() {
    const auto& failure = UILockFileEnum::QEL_LOCK_FILE().getFailure();
    if (!failure) return Msg::getString("QELWindow.multipleInstances");
    std::string text = Msg::getString("UILockFileEnum.lockFolderUnusable");
    // {0} is replaced with the lock folder and {1} with the reason the lock could not be used.
    text = StringUtil::replaceAll(text, "{0}", failure->folder);
    return StringUtil::replaceAll(text, "{1}", failure->reason);
}

bool MultipleRunChecker::lockCannotBeChecked() { return UILockFileEnum::QEL_LOCK_FILE().getFailure().has_value(); }

void MultipleRunChecker::clearLock() { UILockFileEnum::clearLocks(); }

}  // namespace vntrinc
