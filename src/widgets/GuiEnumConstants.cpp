/*
 * Reads the logo's height from its file once, on first call, with a fixed fallback when
 * unreadable.
 */
#include "GuiEnumConstants.h"

#include "ImageManager.h"

namespace vntrinc {

int GuiEnumConstants::TITLE_HIEGHT() {
    static const int height = [] {
        const QSize size = ImageManager::LOGO.getDescriptor().getImageSize();
        return size.isValid() ? size.height() : FALLBACK_TITLE_HEIGHT;
    }();
    return height;
}

}  // namespace vntrinc
