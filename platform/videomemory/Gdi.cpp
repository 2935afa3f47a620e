// The small GDI: solid fills and monochrome FreeType text into a device context's bitmap.

#include "vntr/videomemory/Gdi.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vntr::videomemory {

namespace {

// A rendered glyph as a bitmap of 0/1 bytes. left and top give the bitmap's offset from the pen,
// and advance is in whole pixels.
struct Glyph {
    int width = 0, height = 0, left = 0, top = 0, advance = 0;
    std::vector<uint8_t> bits;  // one byte per pixel, 0 or 1
};

// One face for the process, loaded on first use; glyphs are kept once rendered.
struct FontState {
    std::mutex mutex;
    std::string file = kDefaultGdiFontFile;
    // Set by the first load attempt, so a face that fails to load is not retried until unload
    // clears it.
    bool tried = false;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int ascender = 0, lineHeight = 0;
    std::unordered_map<char32_t, Glyph> glyphs;

    // Drops the cached glyphs together with the face, since they were rendered from it; the next
    // load starts over.
    void unload() {
        glyphs.clear();
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
        face = nullptr;
        library = nullptr;
        tried = false;
    }

    // Under the mutex.
    bool load() {
        if (tried) return face != nullptr;
        tried = true;
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            return false;
        }
        // Either failure releases what was made and leaves both handles null, so unload and later
        // calls see no face.
        if (FT_New_Face(library, file.c_str(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, kGdiFontPixelHeight) != 0) {
            if (face != nullptr) FT_Done_Face(face);
            face = nullptr;
            FT_Done_FreeType(library);
            library = nullptr;
            return false;
        }
        // FreeType metrics are 26.6 fixed point, and +63 then >>6 rounds up: 1000 (15.6 px) gives
        // 16. The line height is ascender plus descender.
        ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
        const int descender = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
        lineHeight = ascender + descender;
        return true;
    }

    const Glyph& glyph(char32_t c) {
        auto it = glyphs.find(c);
        if (it != glyphs.end()) return it->second;
        Glyph g;
        // A character the face cannot load is still cached, as an empty glyph with no advance, so
        // it draws nothing and is not tried again.
        if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0) {
            const FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& bm = slot->bitmap;
            g.width = static_cast<int>(bm.width);
            g.height = static_cast<int>(bm.rows);
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            // The advance rounds to the nearest pixel: 600 (9.375 px) gives 9.
            g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
            g.bits.resize(static_cast<size_t>(g.width) * g.height);
            for (int y = 0; y < g.height; ++y) {
                const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
                // A mono bitmap packs 8 pixels a byte, leftmost in the high bit; any other mode is
                // taken as grey, and a pixel is set at 128 or above.
                for (int x = 0; x < g.width; ++x)
                    g.bits[static_cast<size_t>(y) * g.width + x] =
                        bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x] >= 128;
            }
        }
        return glyphs.emplace(c, std::move(g)).first->second;
    }

    // A line's width is the sum of its advances; bearings are not counted.
    int width(std::u32string_view line) {
        int w = 0;
        for (char32_t c : line) w += glyph(c).advance;
        return w;
    }
};

FontState& font() {
    static FontState* state = new FontState;  // lives to the end: device contexts may draw at exit
    return *state;
}

// A colour in the bitmap's pixel format.
uint32_t nativeColor(const GdiBitmap& bm, COLORREF color) {
    const uint32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    // With no masks the colour is packed 3-3-2 into one byte: RGB(255,128,64) gives 0xE0 | 0x10 |
    // 0x01 = 0xF1.
    if (bm.redMask == 0 && bm.greenMask == 0 && bm.blueMask == 0) return (r & 0xE0) | ((g & 0xE0) >> 3) | (b >> 6);
    auto place = [](uint32_t value, uint32_t mask) -> uint32_t {
        if (mask == 0) return 0;
        const int shift = std::countr_zero(mask);
        const int bits = std::popcount(mask);
        // Each 8-bit channel is cut or widened to the mask's width and shifted to its lowest bit:
        // red 255 in 0xF800 becomes 31 << 11 = 0xF800.
        const uint32_t scaled = bits >= 8 ? value << (bits - 8) : value >> (8 - bits);
        return (scaled << shift) & mask;
    };
    return place(r, bm.redMask) | place(g, bm.greenMask) | place(b, bm.blueMask);
}

struct Painter {
    const GdiBitmap& bm;
    RECT clip;  // inside the bitmap
    size_t bpp;

    // The clip is the bitmap, narrowed to the limit rectangle when one is given; it may come out
    // empty.
    Painter(const GdiBitmap& bitmap, const RECT* limit) : bm(bitmap), bpp(bitmap.bitCount / 8) {
        clip = RECT{0, 0, static_cast<LONG>(bm.width), static_cast<LONG>(bm.height)};
        if (limit != nullptr) {
            clip.left = std::max(clip.left, limit->left);
            clip.top = std::max(clip.top, limit->top);
            clip.right = std::min(clip.right, limit->right);
            clip.bottom = std::min(clip.bottom, limit->bottom);
        }
    }

    void put(long x, long y, uint32_t value) const {
        if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
        uint8_t* p = bm.pixels + static_cast<ptrdiff_t>(y) * bm.pitch + static_cast<ptrdiff_t>(x) * bpp;
        // Bytes go out lowest first, so a 24-bit pixel takes the low three bytes of value.
        for (size_t i = 0; i < bpp; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
    }

    void fill(long left, long top, long right, long bottom, uint32_t value) const {
        left = std::max<long>(left, clip.left);
        top = std::max<long>(top, clip.top);
        right = std::min<long>(right, clip.right);
        bottom = std::min<long>(bottom, clip.bottom);
        // Edges outside the clip are pulled in first, so an empty or inverted rectangle draws
        // nothing.
        if (left >= right || top >= bottom) return;
        for (long y = top; y < bottom; ++y)
            for (long x = left; x < right; ++x) put(x, y, value);
    }
};

// Only bitmaps with pixels and 1, 2, 3 or 4 bytes a pixel can be drawn on.
bool usable(HDC dc) {
    return dc != nullptr && dc->bitmap.pixels != nullptr && (dc->bitmap.bitCount == 8 || dc->bitmap.bitCount == 16 ||
                                                              dc->bitmap.bitCount == 24 || dc->bitmap.bitCount == 32);
}

std::u32string decode(const char16_t* text, int count) {
    std::u32string out;
    // A negative count means the text runs to its NUL.
    if (count < 0) {
        count = 0;
        while (text[count] != 0) ++count;
    }
    for (int i = 0; i < count; ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one joins into one code point: 0xD83D 0xDE00 gives
        // 0x1F600. An unpaired surrogate becomes U+FFFD.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        out.push_back(c);
    }
    return out;
}

// Lines at line feeds (a carriage return before one is dropped); with a width, each line is also
// broken at blanks so it fits, a word wider than the width standing alone.
std::vector<std::u32string> layout(FontState& f, const std::u32string& text, UINT format, long width) {
    std::vector<std::u32string> paragraphs;
    // A single line drops every line feed and carriage return.
    if (format & DT_SINGLELINE) {
        std::u32string line;
        for (char32_t c : text)
            if (c != U'\n' && c != U'\r') line.push_back(c);
        paragraphs.push_back(std::move(line));
    } else {
        std::u32string line;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == U'\n') {
                if (!line.empty() && line.back() == U'\r') line.pop_back();
                paragraphs.push_back(std::move(line));
                line.clear();
            } else {
                line.push_back(text[i]);
            }
        }
        paragraphs.push_back(std::move(line));
    }
    // Word breaking applies only to multi-line text with DT_WORDBREAK.
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) return paragraphs;
    std::vector<std::u32string> lines;
    for (const auto& p : paragraphs) {
        std::u32string current;
        size_t pos = 0;
        // Splits at each blank; the <= lets the last word be taken too. A word moves to a new line
        // only when the line already has one and adding it would pass width: "aa bb cc", with room
        // for five equal letters, gives "aa bb" and "cc".
        while (pos <= p.size()) {
            size_t end = p.find(U' ', pos);
            if (end == std::u32string::npos) end = p.size();
            const std::u32string word = p.substr(pos, end - pos);
            std::u32string candidate = current.empty() ? word : current + U' ' + word;
            if (!current.empty() && f.width(candidate) > width) {
                lines.push_back(std::move(current));
                current = word;
            } else {
                current = std::move(candidate);
            }
            pos = end + 1;
        }
        lines.push_back(std::move(current));
    }
    return lines;
}

}  // namespace

// The context keeps the caller's pixel pointer in its copy of the bitmap description;
// DeleteBitmapDC frees the context alone.
HDC CreateBitmapDC(const GdiBitmap& bitmap, const void* owner) {
    auto* dc = new DeviceContext;
    dc->bitmap = bitmap;
    dc->owner = owner;
    return dc;
}

void DeleteBitmapDC(HDC dc) { delete dc; }

COLORREF SetTextColor(HDC dc, COLORREF color) {
    if (dc == nullptr) return CLR_INVALID;
    // Each setter returns the previous value, or CLR_INVALID for a null context.
    return std::exchange(dc->textColor, color);
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    if (dc == nullptr) return CLR_INVALID;
    return std::exchange(dc->bkColor, color);
}

COLORREF SetDCBrushColor(HDC dc, COLORREF color) {
    if (dc == nullptr) return CLR_INVALID;
    return std::exchange(dc->brushColor, color);
}

int SetBkMode(HDC dc, int mode) {
    // Returns the previous mode, or 0 for a null context or a mode other than the two known.
    if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    return std::exchange(dc->bkMode, mode);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    if (!usable(dc)) return 0;
    COLORREF color;
    switch (rop) {
        case BLACKNESS: color = RGB(0, 0, 0); break;
        case WHITENESS: color = RGB(255, 255, 255); break;
        case PATCOPY: color = dc->brushColor; break;
        default: return 0;
    }
    // A negative extent reaches the other way from the origin.
    long left = x, right = static_cast<long>(x) + width, top = y, bottom = static_cast<long>(y) + height;
    // E.g. x 10 with width -4 becomes left 6, right 10.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    // Fills are clipped only to the bitmap.
    Painter(dc->bitmap, nullptr).fill(left, top, right, bottom, nativeColor(dc->bitmap, color));
    return 1;
}

int DrawTextW(HDC dc, const char16_t* text, int count, RECT* rect, UINT format) {
    if (!usable(dc) || text == nullptr || rect == nullptr) return 0;
    FontState& f = font();
    // The lock covers the whole draw, since the glyph cache is shared and glyph() may insert into
    // it.
    std::lock_guard lock(f.mutex);
    if (!f.load()) return 0;
    // Lines are laid out against the rectangle's width even for DT_CALCRECT, which then moves
    // right and bottom to fit the text and draws nothing.
    const std::vector<std::u32string> lines = layout(f, decode(text, count), format, rect->right - rect->left);
    const int height = static_cast<int>(lines.size()) * f.lineHeight;
    if (format & DT_CALCRECT) {
        long widest = 0;
        for (const auto& l : lines) widest = std::max<long>(widest, f.width(l));
        rect->right = static_cast<LONG>(rect->left + widest);
        rect->bottom = static_cast<LONG>(rect->top + height);
        return height;
    }
    const Painter painter(dc->bitmap, (format & DT_NOCLIP) ? nullptr : rect);
    const uint32_t ink = nativeColor(dc->bitmap, dc->textColor);
    const uint32_t paper = nativeColor(dc->bitmap, dc->bkColor);
    long y = rect->top;
    if (format & DT_SINGLELINE) {
        // Vertical alignment applies only to a single line; otherwise lines start at the top.
        if (format & DT_VCENTER)
            y = rect->top + (rect->bottom - rect->top - f.lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - f.lineHeight;
    }
    for (const auto& line : lines) {
        const long w = f.width(line);
        long x = rect->left;
        // E.g. a 100-wide rectangle and a 40-wide line start at left + 30.
        if (format & DT_CENTER)
            x = rect->left + (rect->right - rect->left - w) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - w;
        // An opaque background covers the line's advance width and line height, drawn under the
        // glyphs.
        if (dc->bkMode == OPAQUE) painter.fill(x, y, x + w, y + f.lineHeight, paper);
        for (char32_t c : line) {
            const Glyph& g = f.glyph(c);
            // The glyph's top is its height above the baseline, which lies ascender pixels below
            // the line's top.
            const long gx = x + g.left, gy = y + f.ascender - g.top;
            for (int row = 0; row < g.height; ++row)
                for (int col = 0; col < g.width; ++col)
                    if (g.bits[static_cast<size_t>(row) * g.width + col]) painter.put(gx + col, gy + row, ink);
            x += g.advance;
        }
        y += f.lineHeight;
    }
    return height;
}

void setGdiFontFile(const std::string& path) {
    FontState& f = font();
    std::lock_guard lock(f.mutex);
    // The new file is loaded at the next use, not here.
    f.unload();
    f.file = path;
}

std::string gdiFontFile() {
    FontState& f = font();
    std::lock_guard lock(f.mutex);
    return f.file;
}

// Tries the load if it has not been tried; false when the face cannot be opened.
bool gdiFontAvailable() {
    FontState& f = font();
    std::lock_guard lock(f.mutex);
    return f.load();
}

}  // namespace vntr::videomemory
