// Textures: RGBA in the device's GL context, rows from the top (Direct3D's texture origin).

#include <codecvt>

#include "Device.h"
#include "base/Utf8Text.h"

namespace d3d9layer {

namespace {

// Wraps one GL texture name in the Direct3D texture interface. The shared context pointer keeps
// the GL context alive until the name is deleted. Only level 0 exists, always described as
// D3DFMT_A8R8G8B8.
class Texture final : public Counted<IDirect3DTexture9> {
public:
    Texture(std::shared_ptr<GlContext> gl, GLuint n, UINT w, UINT h)
        : Counted("IDirect3DTexture9"), context(std::move(gl)), name(n), w(w), h(h) {}
    HRESULT GetLevelDesc(UINT level, UINT* width, UINT* height, D3DFORMAT* format) override {
        if (level != 0) return D3DERR_INVALIDCALL;
        if (width) *width = w;
        if (height) *height = h;
        if (format) *format = D3DFMT_A8R8G8B8;
        return D3D_OK;
    }
    GLuint glName() const { return name; }

private:
    // The GL name is deleted only when the owning context can be made current; otherwise it is
    // left in the context.
    ~Texture() override {
        if (context->makeCurrent()) glDeleteTextures(1, &name);
    }
    std::shared_ptr<GlContext> context;
    GLuint name;
    UINT w, h;
};

}  // namespace

// Gives 0, GL's "no texture" name, for null and for any texture not made by makeTexture, since
// dynamic_cast yields null in both cases.
GLuint textureName(IDirect3DTexture9* texture) {
    auto* t = dynamic_cast<Texture*>(texture);
    return t == nullptr ? 0 : t->glName();
}

HRESULT makeTexture(Device* device, UINT width, UINT height, const std::uint8_t* rgba, IDirect3DTexture9** out) {
    if (!device->makeCurrent()) return D3DERR_DRIVERINTERNALERROR;
    // Invalidated before the bind and pixel-store calls below change the current GL state.
    device->invalidateState();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Row 0 of the image is texture row t = 0: the top, as Direct3D addresses it.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba);
    // Any GL error after the upload deletes the new name and is reported as out of video memory,
    // with *out left unset.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = new Texture(device->glContext(), name, width, height);
    return D3D_OK;
}

// A high surrogate followed by a low one becomes one code point: for example, 0xD83D 0xDE00 gives
// 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate is passed on alone, and null
// gives "".
std::string utf8(LPCWSTR text) {
    std::string out;
    if (text == nullptr) return out;
    for (const char16_t* p = text; *p != 0; ++p) {
        char32_t c = *p;
        // Reading p[1] stays within the string: at the terminator it is 0, which fails the
        // low-surrogate test.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        vntr::base::appendUtf8(out, c);
    }
    return out;
}

}  // namespace d3d9layer

HRESULT D3DXCreateTextureFromFileW(IDirect3DDevice9* device, LPCWSTR file, IDirect3DTexture9** texture) {
    using namespace d3d9layer;
    auto* d = dynamic_cast<Device*>(device);
    if (d == nullptr || file == nullptr || texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // *texture is already null here, so every failure below leaves it null.
    Image image;
    std::string path = utf8(file);
    if (!readImage(filePath(path), image)) {
        log(0, "The texture " + path + " cannot be read");
        return D3DERR_INVALIDCALL;
    }
    record("D3DXCreateTextureFromFile(" + path + ")");
    return makeTexture(d, image.width, image.height, image.rgba.data(), texture);
}
