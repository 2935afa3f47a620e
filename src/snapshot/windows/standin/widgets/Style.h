#pragma once
// Stand-in for the widget toolkit's style bits (only those the snapshot windows use), until the
// toolkit lands; the names and values are the toolkit's.
namespace vntrinc::Style {
inline constexpr int NONE = 0;
inline constexpr int BAR = 0x1;
inline constexpr int INDETERMINATE = 0x2;
inline constexpr int WRAP = 0x40;
inline constexpr int H_SCROLL = 0x100;
inline constexpr int V_SCROLL = 0x200;
inline constexpr int HORIZONTAL = 0x100;
inline constexpr int VERTICAL = 0x200;
inline constexpr int BORDER = 0x800;
inline constexpr int LEFT = 0x4000;
inline constexpr int SHADOW_OUT = 0x8;
}  // namespace vntrinc::Style
