// The extension library's font and sprite: FreeType glyphs as alpha textures, drawn as blended
// quads in screen space.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include <fontconfig/fontconfig.h>

#include <strings.h>

#include "Device.h"

namespace d3d9layer {

namespace {

// The font file for a face: the configuration's table, else the system's font matching.
std::string fontFileFor(const Configuration& config, const std::string& face, bool bold) {
    // The configured table is searched first, ignoring case, and its first matching entry wins.
    // Only then is fontconfig asked.
    for (const auto& [name, file] : config.fontFiles)
        if (strcasecmp(name.c_str(), face.c_str()) == 0) return file;
    std::string found;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(face.c_str()));
    if (pattern == nullptr) return found;
    // The weight is set before substitution, so fontconfig's matching prefers a bold file when one
    // exists.
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    // Configuration and default substitution must both run on the pattern before FcFontMatch, as
    // fontconfig's matching expects.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        found = reinterpret_cast<const char*>(file);
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return found;
}

// Holds a reference to the device for its whole life. Begin and End bracket the device's
// screen-space mode, and a second Begin without End is refused.
class Sprite final : public Counted<ID3DXSprite> {
public:
    explicit Sprite(Device* d) : Counted("ID3DXSprite"), device(d) { device->AddRef(); }
    HRESULT Begin(DWORD flags) override {
        if (begun) return D3DERR_INVALIDCALL;
        device->beginScreenSpace((flags & D3DXSPRITE_ALPHABLEND) != 0);
        begun = true;
        return D3D_OK;
    }
    HRESULT End() override {
        if (!begun) return D3DERR_INVALIDCALL;
        device->endScreenSpace();
        begun = false;
        return D3D_OK;
    }
    bool isBegun() const { return begun; }

private:
    ~Sprite() override {
        // A sprite released while still begun still restores the device's state.
        if (begun) device->endScreenSpace();
        device->Release();
    }
    Device* device;
    bool begun = false;
};

// A texture of 0 means the glyph has no bitmap, for example a blank. Its advance still moves the
// pen.
struct Glyph {
    GLuint texture = 0;
    int width = 0, height = 0, left = 0, top = 0, advance = 0;
};

class Font final : public Counted<ID3DXFont> {
public:
    Font(Device* d, FT_Library library, FT_Face face, std::string file, bool embolden)
        : Counted("ID3DXFont"), device(d), library(library), face(face), file(std::move(file)), embolden(embolden) {
        device->AddRef();
        // FreeType size metrics are 26.6 fixed point, and +63 >> 6 rounds up to whole pixels.
        // Example: 1000 units (15.625 px) become 16.
        lineHeight = static_cast<int>((face->size->metrics.height + 63) >> 6);
        ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    }

    std::string fontFile() override { return file; }

    int DrawTextW(ID3DXSprite* sprite, LPCWSTR text, int count, RECT* rect, DWORD format, D3DCOLOR color) override {
        if (text == nullptr || rect == nullptr) return 0;
        std::u32string chars = decode(text, count);
        // With DT_WORDBREAK the rectangle's width is the wrap limit. Otherwise -1 means only line
        // feeds break lines.
        std::vector<std::u32string> lines = layout(chars, (format & DT_WORDBREAK) ? rect->right - rect->left : -1);
        int height = static_cast<int>(lines.size()) * lineHeight;
        // DT_CALCRECT only measures: it grows the rectangle from its top-left corner, draws
        // nothing, and returns lines times lineHeight.
        if (format & DT_CALCRECT) {
            long widest = 0;
            for (const auto& l : lines) widest = std::max<long>(widest, width(l));
            rect->right = rect->left + widest;
            rect->bottom = rect->top + height;
            return height;
        }
        record("DrawText(" + std::to_string(lines.size()) + " lines)");
        auto* s = dynamic_cast<Sprite*>(sprite);
        // Text drawn inside a begun sprite reuses that sprite's screen-space setup. Otherwise
        // DrawText brackets itself, always with alpha blending.
        bool ownBegin = s == nullptr || !s->isBegun();
        if (ownBegin) device->beginScreenSpace(true);
        // Glyphs are placed on whole pixels and sampled 1:1; nothing is clipped.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        int y = static_cast<int>(rect->top);
        for (const auto& line : lines) {
            int x = static_cast<int>(rect->left);
            for (char32_t c : line) {
                const Glyph& g = glyph(c);
                if (g.texture != 0)
                    device->drawScreenQuad(g.texture, float(x + g.left), float(y + ascender - g.top),
                                           float(x + g.left + g.width), float(y + ascender - g.top + g.height), color);
                x += g.advance;
            }
            y += lineHeight;
        }
        if (ownBegin) device->endScreenSpace();
        return height;
    }

private:
    ~Font() override {
        // Glyph textures are deleted only if the context can be made current. The face is freed
        // before the library that owns it.
        if (device->makeCurrent())
            for (auto& [c, g] : glyphs)
                if (g.texture != 0) glDeleteTextures(1, &g.texture);
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        device->Release();
    }

    static std::u32string decode(LPCWSTR text, int count) {
        std::u32string out;
        // A negative count reads up to the terminating zero; otherwise reading stops at count
        // characters or at an earlier zero.
        for (int i = 0; (count < 0 || i < count) && text[i] != 0; ++i) {
            char32_t c = text[i];
            if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF &&
                (count < 0 || i + 1 < count)) {
                // A high surrogate followed by a low one becomes a single code point. Example:
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate is
                // kept as it is.
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            }
            out += c;
        }
        return out;
    }

    // Measuring loads and caches each glyph's texture as a side effect.
    long width(const std::u32string& s) {
        long w = 0;
        for (char32_t c : s) w += glyph(c).advance;
        return w;
    }

    // Lines at line feeds and, with a width, at blanks before the text would pass it; a word wider
    // than the line stays whole.
    std::vector<std::u32string> layout(const std::u32string& text, long maxWidth) {
        std::vector<std::u32string> lines;
        std::size_t start = 0;
        // The <= lets an empty text give one empty line, and lets a text ending in a line feed
        // give a trailing empty line.
        while (start <= text.size()) {
            std::size_t end = text.find(U'\n', start);
            std::u32string paragraph = text.substr(start, end == std::u32string::npos ? std::u32string::npos : end - start);
            // A carriage return before the line feed is dropped, so CRLF text breaks the same way
            // LF text does.
            if (!paragraph.empty() && paragraph.back() == U'\r') paragraph.pop_back();
            if (maxWidth < 0) {
                lines.push_back(paragraph);
            } else {
                std::u32string line;
                std::size_t i = 0;
                while (i < paragraph.size()) {
                    // Words split at single spaces, so consecutive spaces yield empty words that
                    // are rejoined as extra spaces.
                    std::size_t wordEnd = paragraph.find(U' ', i);
                    if (wordEnd == std::u32string::npos) wordEnd = paragraph.size();
                    std::u32string word = paragraph.substr(i, wordEnd - i);
                    std::u32string candidate = line.empty() ? word : line + U' ' + word;
                    // The first word on a line is always placed, even when it alone is wider than
                    // maxWidth.
                    if (!line.empty() && width(candidate) > maxWidth) {
                        lines.push_back(line);
                        line = word;
                    } else {
                        line = candidate;
                    }
                    // This steps past the space. At the paragraph's end, i becomes size + 1 and
                    // the loop ends.
                    i = wordEnd + 1;
                }
                // A paragraph with no words still pushes its (empty) line.
                lines.push_back(line);
            }
            if (end == std::u32string::npos) break;
            start = end + 1;
        }
        return lines;
    }

    // Glyphs are cached per code point, failures included, so a character that cannot be loaded is
    // not retried.
    const Glyph& glyph(char32_t c) {
        auto it = glyphs.find(c);
        if (it != glyphs.end()) return it->second;
        Glyph g;
        if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0) {
            // Synthetic emboldening must happen before rendering. D3DXCreateFontW asks for it only
            // when bold was requested and the face is not already bold.
            if (embolden) FT_GlyphSlot_Embolden(face->glyph);
            if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
                const FT_Bitmap& b = face->glyph->bitmap;
                g.width = static_cast<int>(b.width);
                g.height = static_cast<int>(b.rows);
                g.left = face->glyph->bitmap_left;
                g.top = face->glyph->bitmap_top;
                // The advance is rounded to the nearest pixel, using +32 on the 26.6 value.
                g.advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
                // Empty bitmaps, and glyphs made while the context cannot be made current, get no
                // texture but keep their metrics.
                if (g.width > 0 && g.height > 0 && device->makeCurrent()) {
                    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(g.width) * g.height);
                    for (int y = 0; y < g.height; ++y)
                        for (int x = 0; x < g.width; ++x)
                            alpha[static_cast<std::size_t>(y) * g.width + x] = b.buffer[y * b.pitch + x];
                    glGenTextures(1, &g.texture);
                    glBindTexture(GL_TEXTURE_2D, g.texture);
                    // The alpha rows are tightly packed at any width, so the unpack alignment must
                    // be 1, not GL's default of 4.
                    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                    // In an alpha-only texture, the quad's colour supplies RGB and the glyph's
                    // coverage supplies alpha.
                    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, g.width, g.height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                                 alpha.data());
                }
            }
        }
        return glyphs.emplace(c, g).first->second;
    }

    Device* device;
    FT_Library library;
    FT_Face face;
    std::string file;
    bool embolden;
    int lineHeight = 0;
    int ascender = 0;
    std::map<char32_t, Glyph> glyphs;
};

}  // namespace

}  // namespace d3d9layer

HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite) {
    using namespace d3d9layer;
    // Only devices of this layer are accepted, because the sprite calls the Device's screen-space
    // methods.
    auto* d = dynamic_cast<Device*>(device);
    if (d == nullptr || sprite == nullptr) return D3DERR_INVALIDCALL;
    *sprite = new Sprite(d);
    return D3D_OK;
}

HRESULT D3DXCreateFontW(IDirect3DDevice9* device, int height, UINT, UINT weight, UINT, BOOL, DWORD, DWORD, DWORD,
                        DWORD, LPCWSTR faceName, ID3DXFont** font) {
    using namespace d3d9layer;
    auto* d = dynamic_cast<Device*>(device);
    if (d == nullptr || font == nullptr || faceName == nullptr || height == 0) return D3DERR_INVALIDCALL;
    *font = nullptr;
    if (d->faults().fontFails) return E_FAIL;
    // A weight of 600 or more counts as bold.
    bool bold = weight >= 600;
    std::string face = utf8(faceName);
    std::string file = fontFileFor(d->configuration(), face, bold);
    if (file.empty()) {
        log(2, "No font matches the face " + face);
        return D3DERR_NOTAVAILABLE;
    }
    FT_Library library = nullptr;
    FT_Face ftFace = nullptr;
    if (FT_Init_FreeType(&library) != 0) return E_OUTOFMEMORY;
    if (FT_New_Face(library, file.c_str(), 0, &ftFace) != 0) {
        FT_Done_FreeType(library);
        log(2, "The font file " + file + " cannot be read");
        return D3DERR_NOTAVAILABLE;
    }
    // A positive height is the character cell (ascender to descender), a negative one the em size.
    FT_Size_RequestRec request{};
    request.type = height > 0 ? FT_SIZE_REQUEST_TYPE_CELL : FT_SIZE_REQUEST_TYPE_NOMINAL;
    // Sizes are requested in 26.6 fixed point. Example: a height of 16 or -16 becomes 1024.
    request.height = static_cast<FT_Long>(std::abs(height)) * 64;
    if (FT_Request_Size(ftFace, &request) != 0) {
        FT_Done_Face(ftFace);
        FT_Done_FreeType(library);
        return D3DERR_INVALIDCALL;
    }
    bool embolden = bold && (ftFace->style_flags & FT_STYLE_FLAG_BOLD) == 0;
    record("D3DXCreateFont(" + face + ", " + std::to_string(height) + ", " + std::to_string(weight) + ")");
    *font = new Font(d, library, ftFace, file, embolden);
    return D3D_OK;
}
