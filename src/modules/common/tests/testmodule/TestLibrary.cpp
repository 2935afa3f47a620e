// A library the test module loads with dlopen: it throws Common's assertion and creates a
// localized string the module already has, as the 3D library does.
#include "kuvo5/Kuvo5.h"

extern "C" __attribute__((visibility("default"))) void testLibraryAssert() { VNT_ASSERT(1 + 1 == 3); }

extern "C" __attribute__((visibility("default"))) void* testLibraryString() {
    return &kuvo5::DiagModule::createLocalizedString("progressReading");
}
