/*
 * Tests an image name for both separators and any "..", so "a..b.jpg" also fails.
 */
#include "ImageNames.h"

namespace vntrinc::ImageNames {

bool isPlainFileName(std::string_view name) {
    return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

}  // namespace vntrinc::ImageNames
