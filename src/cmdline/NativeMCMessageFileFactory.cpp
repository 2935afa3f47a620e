/*
 * Names the two request files that the front end can drop into the exchange folder. Each is a
 * function-local static, so there is one instance, and one memory of the last refusal, per file
 * name. get picks the file for an event kind. exists asks ExchangeFolder what lies under the name.
 * deleteNativeMessage removes the file only when exists reports a regular file there.
 */
#include "NativeMCMessageFileFactory.h"


#include "ExchangeFolder.h"
#include "FrontEndFile.h"
#include "MCMessageEventTypeEnum.h"
#include "runtime/Exceptions.h"
#include "runtime/Logger.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.mc.NativeMCMessageFileFactory")
}

const NativeMCMessageFileFactory& NativeMCMessageFileFactory::NATIVE_LRPC_CANCEL_MSG() {
    static const NativeMCMessageFileFactory file("cancel.xml");
    return file;
}

const NativeMCMessageFileFactory& NativeMCMessageFileFactory::NATIVE_LRPC_NAVIGATION_OUT_MSG() {
    static const NativeMCMessageFileFactory file("navigation.xml");
    return file;
}

const NativeMCMessageFileFactory& NativeMCMessageFileFactory::get(const MCMessageEventTypeEnum* type) {
    if (type == &MCMessageEventTypeEnum::XML_MESSAGE_CANCEL) return NATIVE_LRPC_CANCEL_MSG();
    return NATIVE_LRPC_NAVIGATION_OUT_MSG();
}

std::filesystem::path NativeMCMessageFileFactory::file() const { return ExchangeFolder::resolve(messageFile); }

bool NativeMCMessageFileFactory::exists() const {
    // Only lastRefusal is guarded by the mutex, and the folder is looked at before it is taken;
    // exists runs from the polling thread and from the close.
    FrontEndFile::Content seen = ExchangeFolder::look(messageFile);
    std::lock_guard lock(refusalMutex);
    if (seen.kind == FrontEndFile::Content::Kind::Refused) {
        // Polled twice a second: said once for each thing put there.
        const std::string refusal = seen.text + "@" + std::to_string(seen.device) + ":" + std::to_string(seen.inode);
        // The key joins the refusal text with the device and inode, so the same object is warned
        // about once, but a new object in its place or a new reason gives a new warning.
        if (refusal != lastRefusal) LOG().warn(file().string() + " " + seen.text + "; it is not taken as a request.");
        lastRefusal = refusal;
        return false;
    }
    // Any look that is not refused forgets the last refusal, so an object that is removed and
    // later put back is warned about again.
    lastRefusal.clear();
    return seen.kind == FrontEndFile::Content::Kind::Read;
}

void NativeMCMessageFileFactory::deleteNativeMessage() const {
    // A refused or absent name is left alone, so a folder or link of that name is never removed
    // here.
    if (!exists()) return;
    std::string error;
    ExchangeFolder::remove(messageFile, error);
    LOG().info("Deleting NativeLRPCMessageFile: " + file().string());
    // The deletion is logged before its outcome; an error line follows only when the removal
    // reported a failure.
    if (!error.empty()) LOG().error("Cannot delete " + file().string() + ": " + error);
}

}  // namespace vntrinc
