#pragma once
// Reading a file that the front end put into the exchange folder. The program runs as root and the
// front end only writes into that folder, so such a file is never followed through a link, never
// opened as a device or pipe, read only up to a bound, and never copied raw into the log.

#include <cstddef>
#include <string>
#include <string_view>

namespace vntrinc::FrontEndFile {

// A response holds a few dozen bytes; this leaves ample room.
inline constexpr size_t MAX_SIZE = 64 * 1024;

struct Content {
    enum class Kind { Absent, Refused, Read };
    Kind kind = Kind::Absent;
    // The bytes for Read; for Refused, why the file was refused ("is a symbolic link", ...).
    std::string text;
    // What the name stood for when looked at, to tell one file from its replacement.
    unsigned long long device = 0, inode = 0;
};

// The file `name` of the open folder `folder`, opened relative to it with O_NOFOLLOW | O_NONBLOCK
// and taken only when fstat shows a regular file of at most `limit` bytes; anything else (a link,
// a device, a pipe, a folder, a larger file, a failed read) is Refused. A name that does not exist
// is Absent.
Content read(int folder, std::string_view name, size_t limit = MAX_SIZE);

// Absent when there is no such name in the folder, Read (with no text) for a regular file, Refused
// otherwise. Opens nothing but regular files.
Content look(int folder, std::string_view name);

}  // namespace vntrinc::FrontEndFile
