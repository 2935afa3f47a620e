// A stand-in for the 3D test library: reports the locator and progress range it was called with
// as an event and returns, for the nth display, the nth word of the AnimationFile parameter.
#include <sstream>
#include <string>

#include "FixedPipelineTest.h"

using namespace kuvo5;

namespace {

// Shared by both exported entry points: it records the call as a "stubCalled" event, then picks
// the result from the word list.
const TestResult* called(const vnt::String* locator, const FixedPipelineTestParameters* block, const char* kind) {
    Event& e = DiagModule::createEvent("stubCalled");
    e.setVariable("call", (locator->utf8() + " " + std::to_string(block->percentDoneStart) + "-" +
                           std::to_string(block->percentDoneEnd) + " " + kind)
                              .c_str());
    DiagModule::informative(e, __FILE__, __LINE__);
    const uint32_t width = block->percentDoneEnd - block->percentDoneStart;
    // The display's index follows from its progress slice, taking equal slices from 0. With range
    // 50-100, the width is 50 and 50/50 gives index 1, the second word. An empty slice counts as
    // the first display.
    const uint32_t index = width == 0 ? 0 : block->percentDoneStart / width;
    std::istringstream words(block->AnimationFile->value().valueString().vntString().utf8());
    std::string word;
    // Reads index+1 words, so the last one read is the word for this display.
    for (uint32_t i = 0; i <= index; ++i) words >> word;
    if (word == "PASS") return &TestResult::PASS();
    if (word == "NOTSUPPORTED") return &TestResult::NOTSUPPORTED();
    if (word == "USERABORTED") return &TestResult::USERABORTED();
    // Any word other than the three names yields INTERNALERROR.
    return &TestResult::INTERNALERROR();
}

}  // namespace

extern "C" {

// C linkage and default visibility keep the plain symbol name exported from the shared library.
__attribute__((visibility("default"))) const TestResult* fixedTLPipelineTest(const vnt::String* locator,
                                                                              const DiagDevice*,
                                                                              const FixedPipelineTestParameters* block) {
    return called(locator, block, "plain");
}

#ifndef STUB_WITHOUT_WIREFRAME
// Builds with STUB_WITHOUT_WIREFRAME leave this entry out, giving a library without the wireframe
// symbol.
__attribute__((visibility("default"))) const TestResult* fixedTLPipelineWireframeTest(
    const vnt::String* locator, const DiagDevice*, const FixedPipelineTestParameters* block) {
    return called(locator, block, "wireframe");
}
#endif
}
