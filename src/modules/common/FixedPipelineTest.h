#pragma once
// The call contract of the 3D test library (libvntr2d3dvideodx9.so) that the video memory module's
// pipeline tests forward to: the parameter block the module owns and the library only reads, and
// the type of both exports.

#include <cstdint>

#include "kuvo5/Kuvo5.h"

namespace kuvo5 {

struct FixedPipelineTestParameters {
    const Parameter* AnimationLength;         // UINT32, milliseconds
    const Parameter* AnimationTimestep;       // UINT32, milliseconds
    const Parameter* AnimationFile;           // STRING
    const Parameter* LineAntiAliasing;        // BOOLEAN, wireframe test only
    const Parameter* CleanStencil;            // BOOLEAN, wireframe test only
    const Parameter* IncompatibleDeviceList;  // STRINGARRAY of "vendor:device"
    const Parameter* Tolerance;               // UINT32
    uint32_t percentDoneStart;
    uint32_t percentDoneEnd;
};

}  // namespace kuvo5

extern "C" {
using FixedPipelineTestFunction = const kuvo5::TestResult* (*)(const vnt::String* osLocator,
                                                                const kuvo5::DiagDevice* device,
                                                                const kuvo5::FixedPipelineTestParameters* parameters);
}

// The library's file and its two exports.
inline constexpr const char* kFixedPipelineLibrary = "libvntr2d3dvideodx9.so";
inline constexpr const char* kFixedTLPipelineTestExport = "fixedTLPipelineTest";
inline constexpr const char* kFixedTLPipelineWireframeTestExport = "fixedTLPipelineWireframeTest";
