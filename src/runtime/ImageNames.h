#pragma once
// Image names read from the description and tools files name files of the installation's images
// folder; nothing else may be reached through them.

#include <string>
#include <string_view>

namespace vntrinc::ImageNames {

// The picture of an unknown device, shown for a name that names no usable image.
inline constexpr const char* UNKNOWN_IMAGE = "widget.jpg";

// True for a file name that stays in the images folder: no path separator and no "..".
bool isPlainFileName(std::string_view name);

}  // namespace vntrinc::ImageNames
