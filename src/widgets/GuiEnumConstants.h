#pragma once
// Layout constants the pages and windows share.

namespace vntrinc {

class GuiEnumConstants {
public:
    GuiEnumConstants() = delete;

    static constexpr int GRADIENT = 90;
    static constexpr int MARGIN_WIDTH_INDENT = 20;
    static constexpr int SLASH_WIDTH = 3;
    // The pixel height of the logo, read once (no QApplication needed); a fallback height when the
    // logo cannot be read.
    static int TITLE_HIEGHT();
    static constexpr int FALLBACK_TITLE_HEIGHT = 50;
};

}  // namespace vntrinc
