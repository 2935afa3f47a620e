#pragma once
// One request file of the front end in the exchange folder. Only its presence counts; its content
// is never read.

#include <filesystem>

namespace vntrinc {

class MCMessageEventTypeEnum;

class NativeMCMessageFileFactory {
public:
    // "cancel.xml" for XML_MESSAGE_CANCEL, "navigation.xml" for any other kind or none.
    static const NativeMCMessageFileFactory& get(const MCMessageEventTypeEnum* type);
    static const NativeMCMessageFileFactory& NATIVE_LRPC_CANCEL_MSG();
    static const NativeMCMessageFileFactory& NATIVE_LRPC_NAVIGATION_OUT_MSG();

    // The file, resolved against the exchange folder at each use.
    std::filesystem::path file() const;
    // True when the file (or a folder of that name) exists. IOException when that cannot be told.
    bool exists() const;
    // Deletes the file when it exists and logs the deletion; a file that cannot be deleted stays
    // and is logged.
    void deleteNativeMessage() const;

    NativeMCMessageFileFactory(const NativeMCMessageFileFactory&) = delete;
    NativeMCMessageFileFactory& operator=(const NativeMCMessageFileFactory&) = delete;

private:
    explicit NativeMCMessageFileFactory(const char* fileName) : messageFile(fileName) {}
    const char* messageFile;
};

}  // namespace vntrinc
