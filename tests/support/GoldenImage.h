#pragma once
// Frames of the 3D layer against golden PNG images below the source tree. A pixel differs when one
// channel is off by more than the tolerance; a frame matches when at most maxShare of its pixels
// differ (rasterisers of other Mesa versions round edges and blends differently). A frame that
// does not match is written under the test's temporary folder for a look; VNTR_UPDATE_GOLDEN=1
// rewrites the golden image instead.

#include <filesystem>
#include <string>

#include "d3d9/Layer.h"

namespace vntrtest {

void expectGoldenImage(const d3d9layer::Image& image, const std::filesystem::path& goldenRelativeToSource,
                       int tolerance = 24, double maxShare = 0.02);

}  // namespace vntrtest
