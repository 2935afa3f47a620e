#pragma once
// The pipeline tests of the video memory module: each binds the 3D test library beside the program
// and calls its export once per display of the device.

#include <string>

#include "Containers.h"
#include "FixedPipelineTest.h"

namespace vntmodule {

// The module's one parameter block; its handles are made by the module's initialisation.
kuvo5::FixedPipelineTestParameters& pipelineParameters();

const kuvo5::TestResult& fixedTLPipelineTest(kuvo5::DiagDevice& device);
const kuvo5::TestResult& fixedTLPipelineWireframeTest(kuvo5::DiagDevice& device);

// The OS locators of a display adapter: its "AttachedDisplays", else "default".
void getVideoCardDisplayAdapterOSLocator(const kuvo5::DiagDevice& device, vnt::Array<vnt::String>& locators);

// The library file beside the running program (its folder from /proc/self/exe); empty when that
// folder cannot be read.
std::string fixedPipelineLibraryPath();

}  // namespace vntmodule
