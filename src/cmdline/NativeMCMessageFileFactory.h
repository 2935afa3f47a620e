#pragma once
// One request file of the front end in the exchange folder. Only its presence counts; its content
// is never read. Only a regular file is a request: a link, a pipe, a device or a folder of that name
// counts as absent.

#include <filesystem>
#include <mutex>
#include <string>

namespace vntrinc {

class MCMessageEventTypeEnum;

class NativeMCMessageFileFactory {
public:
    // "cancel.xml" for XML_MESSAGE_CANCEL, "navigation.xml" for any other kind or none.
    static const NativeMCMessageFileFactory& get(const MCMessageEventTypeEnum* type);
    static const NativeMCMessageFileFactory& NATIVE_LRPC_CANCEL_MSG();
    static const NativeMCMessageFileFactory& NATIVE_LRPC_NAVIGATION_OUT_MSG();

    // The file's path in the exchange folder, for messages: the file itself is reached through the
    // folder held open, never through this path.
    std::filesystem::path file() const;
    // True when a regular file of that name exists; anything else of that name is logged once and
    // counts as absent.
    bool exists() const;
    // Deletes the file when it exists and logs the deletion; a file that cannot be deleted stays
    // and is logged.
    void deleteNativeMessage() const;

    NativeMCMessageFileFactory(const NativeMCMessageFileFactory&) = delete;
    NativeMCMessageFileFactory& operator=(const NativeMCMessageFileFactory&) = delete;

private:
    explicit NativeMCMessageFileFactory(const char* fileName) : messageFile(fileName) {}
    const char* messageFile;
    mutable std::mutex refusalMutex;
    mutable std::string lastRefusal;
};

}  // namespace vntrinc
