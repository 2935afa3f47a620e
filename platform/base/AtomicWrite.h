#pragma once
// Writes a file whole: a temporary file in the same folder, written, its mode set, synced, then
// renamed over the target, so a reader never sees a half-written file. The platform layer's own
// writer; the program's runtime wraps it.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vntr::base {

// A failed whole-file write: the text names the file and the cause ("Cannot replace /x/y: ...").
class WriteFailure : public std::runtime_error {
public:
    WriteFailure(const std::string& text, int error) : std::runtime_error(text), code(error) {}
    // The errno of the failed call.
    int error() const noexcept { return code; }

private:
    int code;
};

// Raises WriteFailure; the temporary file is removed on failure and the target is left as it was.
void writeAtomically(const std::filesystem::path& target, std::string_view content, unsigned mode = 0644);

}  // namespace vntr::base
