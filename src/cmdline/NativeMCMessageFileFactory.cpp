#include "NativeMCMessageFileFactory.h"


#include "ExchangeFolder.h"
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
    std::error_code ec;
    bool found = std::filesystem::exists(file(), ec);
    if (ec) throw IOException("Cannot look for " + file().string() + ": " + ec.message());
    return found;
}

void NativeMCMessageFileFactory::deleteNativeMessage() const {
    if (!exists()) return;
    std::error_code ec;
    std::filesystem::remove(file(), ec);
    LOG().info("Deleting NativeLRPCMessageFile: " + file().string());
    if (ec) LOG().error("Cannot delete " + file().string() + ": " + ec.message());
}

}  // namespace vntrinc
