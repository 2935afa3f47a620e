#pragma once
// Copy or move a file into a folder, delete a folder with everything in it. Bad arguments raise
// IllegalArgumentException (NullPointerException when missing), failed file operations
// IOException; nothing is caught or logged here.

#include <cstddef>
#include <optional>
#include <string>

namespace vntrinc {

class FileOperation {
public:
    FileOperation() = delete;

    static constexpr std::size_t BUFFER_SIZE = 1024;

    // Copies the file into the folder under its own name, creating the folder when it is missing
    // and replacing a file of that name. A file copied into its own folder is left as it is.
    static void copyFile(const std::optional<std::string>& input, const std::optional<std::string>& output);
    // copyFile, then deletes the input; a file moved into its own folder is left as it is.
    static void moveFile(const std::optional<std::string>& input, const std::optional<std::string>& output);
    // Deletes the folder and everything in it. Symbolic links inside are deleted themselves, never
    // followed; a link given as the folder is not a folder.
    static void deleteDirectory(const std::optional<std::string>& directory);
};

}  // namespace vntrinc
