/*
 * Forwards to the platform writer and turns its WriteFailure into the program's IOException,
 * keeping the message text.
 */
#include "AtomicFile.h"

#include "Exceptions.h"
#include "base/AtomicWrite.h"

namespace vntrinc::AtomicFile {

void write(const std::filesystem::path& target, std::string_view content, unsigned mode) {
    try {
        vntr::base::writeAtomically(target, content, mode);
    } catch (const vntr::base::WriteFailure& e) {
        throw IOException(e.what());
    }
}

}  // namespace vntrinc::AtomicFile
