#include "MultipleRunChecker.h"

#include <filesystem>

#include "Logger.h"
#include "UILockFileEnum.h"
#include "VntrCategory.h"

namespace vntrinc {

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.common.utility.MultipleRunChecker")
}

bool MultipleRunChecker::isMultipleRuns() {
    const UILockFileEnum& lock = UILockFileEnum::QEL_LOCK_FILE();
    if (lock.getFileLock() != nullptr) return false;
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(lock.getFile(), ec);
    LOG().error("Attempted to run multiple instances. File " + (ec ? lock.getFile() : absolute.string()) +
                " is locked");
    return true;
}

void MultipleRunChecker::clearLock() { UILockFileEnum::clearLocks(); }

}  // namespace vntrinc
