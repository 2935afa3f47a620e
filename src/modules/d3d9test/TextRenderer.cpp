/*
 * Draws text onto a Direct3D 9 device's frame with one module-wide D3DX font and sprite, or with
 * GDI when no font exists. configureFont builds the font and sprite from a stored FontSetting.
 * With no font, draw uses GDI DrawTextW on the back buffer's device context, in white on black.
 * configureFont must run before draw for the font path. It releases any earlier font and sprite
 * first, so a second call replaces them. After release, hasFont is false and draw uses GDI until
 * the next configureFont.
 */
#include "TextRenderer.h"

#include "ModuleLog.h"
#include "d3d9/d3dx9.h"
#include "vnt/Exception.h"
#include "vnt/Logger.h"
#include "vntr/videomemory/Gdi.h"

namespace d3d9test {

namespace {

// Module-wide: made when the library is loaded, gone when it is unloaded.
FontSetting g_fontSetting;
// Null after a failed creation or after release; draw tests it to choose between the font path and
// the GDI path.
ID3DXFont* g_font = nullptr;
// May be null while the font exists: the font then draws without a sprite, and the Begin/End pair
// is skipped.
ID3DXSprite* g_sprite = nullptr;

template <class T>
void releaseObject(T*& object) {
    // Releasing and nulling together lets release run any number of times, even before any
    // creation, without a second Release on the same pointer.
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

bool drawWithGdi(IDirect3DDevice9* device, const vnt::String& text, const RECT& rectangle);

}  // namespace

const FontSetting& TextRenderer::setting() { return g_fontSetting; }
bool TextRenderer::hasFont() { return g_font != nullptr; }

bool TextRenderer::configureFont(IDirect3DDevice9* device, const FontSetting& setting) {
    VNT_TRACE(moduleLogger(), "TextRenderer::configureFont");
    if (!(device != NULL)) throw vnt::AssertionFailure(__FILE__, __LINE__, "device != NULL");
    // Stored before creation, so setting() reports the last request even when the font or sprite
    // cannot be made.
    g_fontSetting = setting;
    // Drops the previous font and sprite so a repeated call does not keep two of them; a failed
    // call therefore leaves no font, and draw switches to GDI.
    release();
    const std::u16string face = g_fontSetting.faceName.getUCS2Buffer();
    HRESULT result = D3DXCreateFontW(device, g_fontSetting.height, static_cast<UINT>(g_fontSetting.width),
                                     static_cast<UINT>(g_fontSetting.weight), 0, 0,
                                     static_cast<DWORD>(g_fontSetting.charSet), 0, 0,
                                     static_cast<DWORD>(g_fontSetting.pitchAndFamily), face.c_str(), &g_font);
    if (FAILED(result)) {
        VNT_LOG(moduleLogger(), ERROR) << "D3DXCreateFont fails with error code " << static_cast<long>(result);
        g_font = nullptr;
    }
    // The sprite is made even when the font failed. The result is true only when both exist,
    // although draw still uses a font that has no sprite.
    if (FAILED(D3DXCreateSprite(device, &g_sprite))) g_sprite = nullptr;
    if (g_font != nullptr && g_sprite != nullptr) return true;
    VNT_LOG(moduleLogger(), ERROR) << "Configure font fails";
    return false;
}

bool TextRenderer::draw(IDirect3DDevice9* device, const vnt::String& text, const RECT& rectangle) {
    VNT_TRACE(moduleLogger(), "TextRenderer::draw");
    if (!(device != NULL)) throw vnt::AssertionFailure(__FILE__, __LINE__, "device != NULL");
    // With no font, for example after release or a failed configureFont, the text goes to the back
    // buffer through GDI, and the setting's colour is not used there.
    if (g_font == nullptr) return drawWithGdi(device, text, rectangle);

    if (g_sprite != nullptr) g_sprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE);
    const std::u16string utf16 = text.getUCS2Buffer();
    RECT rect = rectangle;
    // Length -1 reads the string up to its terminating NUL. DT_WORDBREAK wraps lines at the right
    // edge of rect, and DT_NOCLIP lets lines run past the bottom.
    const int result = g_font->DrawTextW(g_sprite, utf16.c_str(), -1, &rect, DT_NOCLIP | DT_WORDBREAK,
                                         g_fontSetting.colour);
    // The sprite ends on failure too: a sprite left begun refuses every later Begin.
    if (g_sprite != nullptr) g_sprite->End();
    if (result < 0) {
        VNT_LOG(moduleLogger(), ERROR) << "Failed to draw text " << text << "\nError Code " << result;
        return false;
    }
    return true;
}

void TextRenderer::release() {
    releaseObject(g_font);
    releaseObject(g_sprite);
}

namespace {

bool drawWithGdi(IDirect3DDevice9* device, const vnt::String& text, const RECT& rectangle) {
    IDirect3DSurface9* backBuffer = nullptr;
    // Once GetBackBuffer succeeds, the surface reference is released on both later paths: the DC
    // failure branch and the normal end.
    HRESULT result = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    if (FAILED(result)) {
        VNT_LOG(moduleLogger(), ERROR) << "Failed to obtain render target " << static_cast<long>(result);
        return false;
    }
    HDC dc = nullptr;
    // The DC obtained here is handed back with ReleaseDC before the surface itself is released.
    result = backBuffer->GetDC(&dc);
    if (FAILED(result)) {
        VNT_LOG(moduleLogger(), ERROR) << "Failed to obtain render target DC" << static_cast<long>(result);
        backBuffer->Release();
        return false;
    }
    namespace gdi = vntr::videomemory;
    gdi::SetBkColor(dc, gdi::RGB(0, 0, 0));
    gdi::SetTextColor(dc, gdi::RGB(255, 255, 255));
    const std::u16string utf16 = text.getUCS2Buffer();
    gdi::RECT rect;
    // A field-by-field copy converts the Direct3D RECT into the GDI wrapper's own RECT type.
    rect.left = static_cast<gdi::LONG>(rectangle.left);
    rect.top = static_cast<gdi::LONG>(rectangle.top);
    rect.right = static_cast<gdi::LONG>(rectangle.right);
    rect.bottom = static_cast<gdi::LONG>(rectangle.bottom);
    gdi::DrawTextW(dc, utf16.c_str(), static_cast<int>(utf16.size()), &rect, gdi::DT_NOCLIP | gdi::DT_WORDBREAK);
    backBuffer->ReleaseDC(dc);
    backBuffer->Release();
    return true;
}

}  // namespace

}  // namespace d3d9test
