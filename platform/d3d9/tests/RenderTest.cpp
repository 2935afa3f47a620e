// Frames drawn offscreen through the layer, checked by pixel and against golden images.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "Scene.h"
#include "GoldenImage.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Font file the configuration maps the requested face name to; the statistics test checks the font
// reports this file.
const char* FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

class Render : public ::testing::Test {
protected:
    void SetUp() override {
        // Only two prefixes are used here, so the dump tests can match "ERROR " lines.
        d3d9layer::setLogSink([this](int level, const std::string& line) {
            lines.push_back(std::string(level >= 2 ? "ERROR " : "INFO ") + line);
        });
        live = d3d9layer::liveObjects();
    }
    void TearDown() override {
        // Tests that release these early set the pointers to null, so nothing is released twice
        // here.
        if (device) device->Release();
        if (d3d) d3d->Release();
        EXPECT_EQ(d3d9layer::liveObjects(), live) << "objects left";
        d3d9layer::setConfigurationFile("");
        d3d9layer::setLogSink(nullptr);
    }

    // Writes a one-adapter configuration whose current mode is the requested size, plus the font
    // mapping and any extra XML inside the root. It then creates a device with a matching back
    // buffer, 24-bit depth and 8-bit stencil. Multisampling asks for quality 2, below the
    // adapter's count of 4, with a discard swap effect.
    void open(UINT width, UINT height, bool multisample = false, const std::string& extra = "") {
        vntrtest::writeFile(dir / "d3d9.config",
                            "<d3d9config><adapter name=\"card0-HDMI-A-1\" multisampleQuality=\"4\"><current width=\"" +
                                std::to_string(width) + "\" height=\"" + std::to_string(height) +
                                "\"/></adapter><font face=\"Arial\" file=\"" + FONT_FILE + "\"/>" + extra +
                                "</d3d9config>");
        d3d9layer::setConfigurationFile((dir / "d3d9.config").string());
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.EnableAutoDepthStencil = 1;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        if (multisample) {
            pp.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
            pp.MultiSampleQuality = 2;
            pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        }
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
    }

    d3d9layer::Image frame() {
        d3d9layer::Image image;
        // A failed readback is recorded but the test goes on with whatever image came back.
        EXPECT_TRUE(d3d9layer::readBackBuffer(device, image));
        return image;
    }

    // Compares with the golden image below platform/d3d9/tests/golden; VNTR_UPDATE_GOLDEN=1 rewrites it.
    void expectGolden(const d3d9layer::Image& image, const std::string& name) {
        vntrtest::expectGoldenImage(image, fs::path("platform/d3d9/tests/golden") / name);
    }

    // A 64x64 texture: red and white checks, with a blue top row to show the texture's origin.
    IDirect3DTexture9* checkerTexture() {
        d3d9layer::Image t;
        t.width = t.height = 64;
        t.rgba.resize(64 * 64 * 4);
        for (UINT y = 0; y < 64; ++y)
            for (UINT x = 0; x < 64; ++x) {
                std::uint8_t* p = &t.rgba[(y * 64 + x) * 4];
                bool red = ((x / 16) + (y / 16)) % 2 == 0;
                p[0] = 255;
                p[1] = p[2] = red ? 40 : 255;
                if (y < 4) p[0] = 0, p[1] = 0, p[2] = 255;
                p[3] = 255;
            }
        fs::path file = dir / "checks.png";
        EXPECT_TRUE(d3d9layer::writePng(file.string(), t));
        const std::string name = file.string();
        // Byte-by-byte widening, right only for ASCII paths.
        std::u16string path(name.begin(), name.end());
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileW(device, path.c_str(), &texture), D3D_OK);
        return texture;
    }

    vntrtest::TempDir dir;
    std::vector<std::string> lines;
    long live = 0;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

}  // namespace

TEST_F(Render, ClearsTheWholeTargetOrItsRectanglesCountedFromTheTopLeft) {
    open(64, 48);
    // Fills colour, depth and stencil over the whole target. Every pixel must then read back as
    // 0xFF7F7F7F.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF7F7F7F, 1.0f, 0),
              D3D_OK);
    d3d9layer::Image image = frame();
    ASSERT_EQ(image.width, 64u);
    ASSERT_EQ(image.height, 48u);
    for (UINT y = 0; y < 48; ++y)
        for (UINT x = 0; x < 64; ++x) ASSERT_EQ(image.argb(x, y), 0xFF7F7F7Fu) << x << "," << y;

    // The rectangle spans x 0 to 9 and y 0 to 4: right and bottom are exclusive and y counts down
    // from the top. So (9,4) turns red while (10,4) and (0,5) keep the old colour.
    D3DRECT topLeft{0, 0, 10, 5};
    ASSERT_EQ(device->Clear(1, &topLeft, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
    image = frame();
    EXPECT_EQ(image.argb(0, 0), 0xFFFF0000u);
    EXPECT_EQ(image.argb(9, 4), 0xFFFF0000u);
    EXPECT_EQ(image.argb(10, 4), 0xFF7F7F7Fu);
    EXPECT_EQ(image.argb(0, 5), 0xFF7F7F7Fu);
    EXPECT_EQ(image.argb(63, 47), 0xFF7F7F7Fu);
}

TEST_F(Render, PresentWritesTheChosenFrames) {
    fs::path frames = dir / "frames";
    // Frame numbers start at 1 and are zero-padded to six digits. Only frames 2 and 3 are written,
    // so the first present leaves no file.
    open(32, 16, false, "<dump folder=\"" + frames.string() + "\" frames=\"2 3\"/>");
    const D3DCOLOR colours[] = {0xFF000000, 0xFF00FF00, 0xFF0000FF};
    // Presents black, green, then blue, so frame 2 is green and frame 3 blue.
    for (D3DCOLOR c : colours) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, c, 1.0f, 0);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    EXPECT_FALSE(fs::exists(frames / "frame-000001.png"));
    d3d9layer::Image second, third;
    ASSERT_TRUE(d3d9layer::readImage((frames / "frame-000002.png").string(), second));
    ASSERT_TRUE(d3d9layer::readImage((frames / "frame-000003.png").string(), third));
    EXPECT_EQ(second.argb(5, 5), 0xFF00FF00u);
    EXPECT_EQ(third.argb(31, 15), 0xFF0000FFu);
}

// The dump folder may be one a user can write (/tmp/frames in the documentation): what is planted
// under a frame's name is never written through, and what is not ours is not replaced.
TEST_F(Render, PresentNeverWritesAFrameThroughWhatIsPlantedInTheDumpFolder) {
    enum class Planted { LinkToFile, HardLink, OwnEarlierFrame, UsersFile, Folder, FolderIsLink };
    struct Case {
        const char* name;
        Planted planted;
        bool written;
    };
    // A planted link or hard link must be replaced by a new file, and an earlier frame
    // overwritten. A user's file, a folder, or a linked dump folder must instead stop the write
    // with an ERROR.
    const Case cases[] = {
        {"a link to another file", Planted::LinkToFile, true},  // the link is replaced, its target kept
        {"a hard link to a file of ours", Planted::HardLink, true},
        {"an earlier frame", Planted::OwnEarlierFrame, true},
        {"a user's own file", Planted::UsersFile, false},
        {"a folder", Planted::Folder, false},
        {"the folder is a link to a user's folder", Planted::FolderIsLink, false},
    };
    const fs::path victim = dir / "victim";
    for (const Case& c : cases) {
        // Giving a file to uid 65534 needs root, so that case runs only as root.
        if (c.planted == Planted::UsersFile && ::geteuid() != 0) continue;  // only root gives a file away
        // Each case gets its own dump folder, named after the case, and a user folder that must
        // stay empty.
        fs::path frames = dir / c.name, users = dir / (std::string(c.name) + " users");
        fs::create_directories(users);
        vntrtest::writeFile(victim, "victim");
        if (c.planted == Planted::FolderIsLink) {
            // The dump folder itself is a link into the user's folder; nothing may be written
            // through it.
            fs::create_directory_symlink(users, frames);
        } else {
            fs::create_directories(frames);
        }
        const fs::path file = frames / "frame-000001.png";
        switch (c.planted) {
        case Planted::LinkToFile: fs::create_symlink(victim, file); break;
        case Planted::HardLink: fs::create_hard_link(victim, file); break;
        case Planted::OwnEarlierFrame: vntrtest::writeFile(file, "earlier"); break;
        case Planted::UsersFile:
            vntrtest::writeFile(file, "user's");
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
            break;
        case Planted::Folder: fs::create_directories(file); break;
        case Planted::FolderIsLink: break;
        }
        lines.clear();
        open(32, 16, false, "<dump folder=\"" + frames.string() + "\" frames=\"1\"/>");
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        // Releasing here and nulling the pointers lets the next case call open again, and keeps
        // TearDown from releasing twice.
        device->Release();
        d3d->Release();
        device = nullptr;
        d3d = nullptr;

        // The victim keeps its content in every case, including the hard link: the name was
        // replaced, not written through.
        EXPECT_EQ(vntrtest::readFile(victim), "victim") << c.name;
        EXPECT_TRUE(fs::is_empty(users)) << c.name;
        d3d9layer::Image frame;
        // Written means a regular file, not a link, now sits at the frame's name and decodes as an
        // image. For a planted link this shows the link itself was replaced.
        EXPECT_EQ(!fs::is_symlink(file) && d3d9layer::readImage(file.string(), frame), c.written) << c.name;
        if (c.written) {
            EXPECT_EQ(frame.argb(5, 5), 0xFF00FF00u) << c.name;
        }
        if (c.planted == Planted::UsersFile) {
            EXPECT_EQ(vntrtest::readFile(file), "user's") << c.name;
        }
        bool logged = false;
        // rfind at position 0 is a starts-with test. Exactly the refused cases must log the ERROR.
        for (const auto& l : lines) logged |= l.rfind("ERROR The frame cannot be written to " + file.string(), 0) == 0;
        EXPECT_EQ(logged, !c.written) << c.name;
        // No temporary file is left behind.
        if (c.planted != Planted::FolderIsLink) {
            // A name starting with '.' counts as a left-over temporary file. The linked folder is
            // skipped, since its target was already checked empty.
            for (const auto& entry : fs::directory_iterator(frames)) {
                EXPECT_NE(entry.path().filename().string().front(), '.') << c.name << ": " << entry.path();
            }
        }
        fs::remove_all(victim);
    }
}

TEST_F(Render, ALitTexturedCubeAsTheStressTestDrawsIt) {
    open(320, 240);
    ID3DXMesh* cube = scene::makeCube(device, 6.0f);
    ASSERT_NE(cube, nullptr);
    IDirect3DTexture9* texture = checkerTexture();
    // setUp, then a state preset, then drawFrame; the three wireframe and solid tests all use this
    // order.
    scene::setUp(device);
    scene::solidState(device);
    scene::drawFrame(device, cube, texture);
    d3d9layer::Image image = frame();
    // The background is the clear colour; the cube fills the middle.
    EXPECT_EQ(image.argb(2, 2), 0xFF7F7F7Fu);
    EXPECT_NE(image.argb(160, 120), 0xFF7F7F7Fu);
    // The texture's top row (blue) lies along the front face's top edge.
    d3d9layer::Image::Pixel edge = image.at(133, 99);
    EXPECT_GT(edge.b, 150);
    EXPECT_LT(edge.r, 80);
    expectGolden(image, "cube-solid.png");
    texture->Release();
    cube->Release();
}

TEST_F(Render, TheCubeInWireframeWithFlatShadingAndAntialiasedLines) {
    open(320, 240);
    ID3DXMesh* cube = scene::makeCube(device, 6.0f);
    IDirect3DTexture9* texture = checkerTexture();
    scene::setUp(device);
    scene::wireframeState(device);
    scene::drawFrame(device, cube, texture);
    d3d9layer::Image image = frame();
    // Only edges are drawn: inside a face the background shows; the front face's top edge is there.
    EXPECT_EQ(image.argb(117, 146), 0xFF7F7F7Fu);
    EXPECT_NE(image.argb(133, 97), 0xFF7F7F7Fu);
    expectGolden(image, "cube-wireframe.png");
    texture->Release();
    cube->Release();
}

TEST_F(Render, TheCubeWithMultisampling) {
    open(320, 240, true);
    ID3DXMesh* cube = scene::makeCube(device, 6.0f);
    IDirect3DTexture9* texture = checkerTexture();
    scene::setUp(device);
    scene::solidState(device);
    scene::drawFrame(device, cube, texture);
    // Multisampled output is checked only against its golden image.
    expectGolden(frame(), "cube-multisample.png");
    texture->Release();
    cube->Release();
}

TEST_F(Render, SubsetsDrawOnlyTheirFacesAndBadIndicesAreRefused) {
    open(64, 64);
    ID3DXMesh* cube = scene::makeCube(device, 6.0f);
    scene::setUp(device);
    // Lighting off and a black clear, so drawn pixels carry full colour and undrawn ones stay
    // zero.
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // Subset 7 has no faces, so drawing it succeeds and changes nothing.
    ASSERT_EQ(cube->DrawSubset(7), D3D_OK);  // no faces
    d3d9layer::Image image = frame();
    // Steps of 4 read only the red channel of each pixel.
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) ASSERT_EQ(image.rgba[i], 0) << "nothing drawn";
    ASSERT_EQ(cube->DrawSubset(0), D3D_OK);
    image = frame();
    long lit = 0;
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) lit += image.rgba[i] == 255;
    EXPECT_GT(lit, 0);

    std::uint16_t* idx = nullptr;
    cube->LockIndexBuffer(0, reinterpret_cast<void**>(&idx));
    // Index 24 is set in the index buffer, and DrawSubset(0) then refuses the subset rather than
    // drawing it.
    idx[5] = 24;
    cube->UnlockIndexBuffer();
    EXPECT_EQ(cube->DrawSubset(0), D3DERR_INVALIDCALL);
    cube->Release();
}

TEST_F(Render, StatisticsLinesThroughTheFontAndSprite) {
    open(320, 120);
    ID3DXFont* font = nullptr;
    // Height 15, weight 700. The face name resolves to the configured file, which the next line
    // checks.
    ASSERT_EQ(D3DXCreateFontW(device, 15, 0, 700, 0, 0, 1, 0, 0, 0, u"Arial", &font), D3D_OK);
    EXPECT_EQ(font->fontFile(), FONT_FILE);
    ID3DXSprite* sprite = nullptr;
    ASSERT_EQ(D3DXCreateSprite(device, &sprite), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF7F7F7F, 1.0f, 0);
    device->BeginScene();
    RECT r{10, 10, 320, 120};
    ASSERT_EQ(sprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE), D3D_OK);
    EXPECT_GT(font->DrawTextW(sprite, u"FPS: 59.94", -1, &r, DT_NOCLIP | DT_WORDBREAK, 0xFFFFFFFF), 0);
    ASSERT_EQ(sprite->End(), D3D_OK);
    r.top += 16;
    ASSERT_EQ(sprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE), D3D_OK);
    font->DrawTextW(sprite, u"Vertex 40 Pixel 30 Other 20 Idle 10", -1, &r, DT_NOCLIP | DT_WORDBREAK, 0xFFFFFFFF);
    sprite->End();
    device->EndScene();
    d3d9layer::Image image = frame();
    expectGolden(image, "statistics.png");
    // White text: some pixels are pure white, none outside the two lines.
    long white = 0;
    for (UINT y = 0; y < image.height; ++y)
        for (UINT x = 0; x < image.width; ++x) {
            if (image.argb(x, y) != 0xFFFFFFFFu) continue;
            ++white;
            // Pure-white pixels may only fall in rows 10 to 41: the first line's top plus two
            // 16-pixel lines.
            EXPECT_GE(y, 10u);
            EXPECT_LT(y, 10u + 16 + 16);
        }
    EXPECT_GT(white, 50);
    sprite->Release();
    font->Release();
}

TEST_F(Render, ALineWiderThanTheRectangleWrapsAndIsNotClipped) {
    open(200, 100);
    ID3DXFont* font = nullptr;
    ASSERT_EQ(D3DXCreateFontW(device, 15, 0, 700, 0, 0, 1, 0, 0, 0, u"Arial", &font), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // Without a sprite the font draws on its own. The rectangle is one line high and 60 wide.
    RECT r{10, 10, 70, 20};
    RECT measure = r;
    // DT_CALCRECT measures without drawing. A height of at least 30 means two or more 15-pixel
    // lines.
    int height = font->DrawTextW(nullptr, u"Frames per second", -1, &measure, DT_NOCLIP | DT_WORDBREAK | DT_CALCRECT, 0);
    EXPECT_GE(height, 2 * 15) << "at least two lines";
    // Drawing with the same flags returns the measured height.
    EXPECT_EQ(font->DrawTextW(nullptr, u"Frames per second", -1, &r, DT_NOCLIP | DT_WORDBREAK, 0xFFFFFFFF), height);
    d3d9layer::Image image = frame();
    UINT lowest = 0, rightmost = 0;
    for (UINT y = 0; y < image.height; ++y)
        for (UINT x = 0; x < image.width; ++x)
            if (image.argb(x, y) != 0xFF000000u) {
                lowest = std::max(lowest, y);
                rightmost = std::max(rightmost, x);
            }
    // DT_NOCLIP lets the wrapped lines go below the rectangle's bottom at y 20.
    EXPECT_GT(lowest, 20u) << "drawn below the rectangle";
    EXPECT_LT(rightmost, 200u);
    // Without word breaks the text stays on one line, past the rectangle's right edge.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    int oneLine = font->DrawTextW(nullptr, u"Frames per second", -1, &r, DT_NOCLIP, 0xFFFFFFFF);
    EXPECT_GT(oneLine, 0);
    // Without word breaks it is one line, so it is shorter than the wrapped height.
    EXPECT_LT(oneLine, height);
    image = frame();
    bool pastRight = false;
    // Columns 100 and 120 lie past the rectangle's right edge at 70. Any non-black pixel there in
    // the line's rows shows the text ran on unclipped.
    for (UINT y = 10; y < 10u + UINT(oneLine); ++y) pastRight = pastRight || image.argb(120, y) != 0xFF000000u || image.argb(100, y) != 0xFF000000u;
    EXPECT_TRUE(pastRight);
    font->Release();
}
