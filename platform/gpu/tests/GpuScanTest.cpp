// A card's connected outputs and modes, and the card of a render node, read from a DRM folder
// made to measure.

#include <gtest/gtest.h>

#include <filesystem>

#include "TestFiles.h"
#include "gpu/GpuScan.h"

namespace fs = std::filesystem;

TEST(GpuScan, ConnectedOutputsOfOneCardWithEachSizeOnce) {
    vntrtest::TempDir drm;
    vntrtest::writeFile(drm / "card0-HDMI-A-1/status", "connected\n");
    // The repeated 1920x1080, "bad" and "0x0" must all be dropped, leaving three sizes in their
    // first order.
    vntrtest::writeFile(drm / "card0-HDMI-A-1/modes", "1920x1080\n1280x1024\n640x480\n1920x1080\nbad\n0x0\n");
    vntrtest::writeFile(drm / "card0-DP-1/status", "disconnected\n");
    vntrtest::writeFile(drm / "card0-DP-2/status", "connected\n");
    vntrtest::writeFile(drm / "card1-HDMI-A-2/status", "connected\n");
    vntrtest::writeFile(drm / "card10-DP-3/status", "connected\n");

    auto outputs = vntr::gpu::connectedOutputs(drm.path(), "card0");
    ASSERT_EQ(outputs.size(), 2u);
    // Sorting by folder puts DP-2 before HDMI-A-1. DP-2 has no modes file, so it has no sizes.
    EXPECT_EQ(outputs[0].name, "card0-DP-2");
    EXPECT_TRUE(outputs[0].sizes.empty());
    EXPECT_EQ(outputs[1].name, "card0-HDMI-A-1");
    EXPECT_EQ(outputs[1].folder, drm / "card0-HDMI-A-1");
    using Sizes = std::vector<std::pair<unsigned, unsigned>>;
    EXPECT_EQ(outputs[1].sizes, (Sizes{{1920, 1080}, {1280, 1024}, {640, 480}}));
    // Only card1-HDMI-A-2 counts, because the "card1-" prefix excludes card10-DP-3.
    EXPECT_EQ(vntr::gpu::connectedOutputs(drm.path(), "card1").size(), 1u);
    EXPECT_TRUE(vntr::gpu::connectedOutputs(drm.path(), "").empty());
    // An empty card name and a missing folder both give empty lists rather than failing.
    EXPECT_TRUE(vntr::gpu::connectedOutputs(drm / "missing", "card0").empty());
}

TEST(GpuScan, TheCardOfARenderNodeSharesItsDevice) {
    vntrtest::TempDir drm;
    fs::create_directories(drm / "devices/gpu0");
    fs::create_directories(drm / "devices/gpu1");
    // card1-DP-1 also links to gpu1 but is skipped for its '-', so card1 is the only match.
    for (auto [name, device] : {std::pair{"renderD128", "gpu1"}, {"card0", "gpu0"}, {"card1", "gpu1"}, {"card1-DP-1", "gpu1"}}) {
        fs::create_directories(drm / name);
        fs::create_directory_symlink(drm / "devices" / device, drm / name / "device");
    }
    EXPECT_EQ(vntr::gpu::cardOf("/dev/dri/renderD128", drm.path()), std::optional<fs::path>(drm / "card1"));
    // renderD129 has no folder, so its device link cannot be resolved and no card is found.
    EXPECT_EQ(vntr::gpu::cardOf("/dev/dri/renderD129", drm.path()), std::nullopt);
}
