#pragma once
// The 3D test library's logger and its hand-over of the module's settings to the 3D layer.

#include <string>

#include "vnt/Logger.h"

namespace d3d9test {

// "vntr2d3dvideodx9": every entry and trace scope of the library goes there.
vnt::Logger& moduleLogger();

// Hands the start-up setting "d3d9.config" (relative to the module's folder, where the engine starts
// it) to the 3D layer and sends the layer's lines to the module logger. Called before every
// Direct3DCreate9, so a changed setting takes effect at the next test.
void connectLayer();

// The last ERROR line of the 3D layer since the previous call (empty when none), taken away: what a
// refused configuration or scene file was refused for.
std::string takeLayerError();

}  // namespace d3d9test
