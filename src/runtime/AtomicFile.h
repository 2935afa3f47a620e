#pragma once
// Writes a file whole: a temporary file in the same folder, written, flushed and synced, then
// renamed over the target, so a reader never sees a half-written file. The program's face of the
// platform layer's writer.

#include <filesystem>
#include <string_view>

namespace vntrinc::AtomicFile {

// Raises IOException naming the file and the cause; the temporary file is removed on failure.
void write(const std::filesystem::path& target, std::string_view content, unsigned mode = 0644);

}  // namespace vntrinc::AtomicFile
