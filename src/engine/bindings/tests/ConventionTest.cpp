/*
 * Tests how the binding's proxies relate to engine objects once the engine library is loaded. Each
 * call to a constant gives a new proxy that compares equal to the others. A handle the engine
 * rejects throws, naming the wrapper operation.
 */
#include <gtest/gtest.h>

#include "BindingExceptions.h"
#include "DeviceCapability.h"
#include "EngineCall.h"
#include "TestSupport.h"

using namespace vntrinc;
using namespace vntrinc::omrelbind;

namespace {
void loadEngine() {
    // loadEngineLibrary returns an empty string when the library loaded and the failure reason
    // otherwise.
    ASSERT_EQ(bindings::loadEngineLibrary((vntrtest::installTree() / "libOmrelBind.so").string()), "");
}
}  // namespace

TEST(Convention, ConstantsAreNewNonOwningProxiesOfOneEngineObject) {
    loadEngine();
    auto a = DeviceCapability::NIL();
    auto b = DeviceCapability::NIL();
    EXPECT_NE(a.get(), b.get());
    EXPECT_TRUE(a->operatorEquals(b));
    EXPECT_EQ(DeviceCapability::SoundCard()->toString(), "SoundCard");
    EXPECT_EQ(DeviceCapability::getCPtr(std::shared_ptr<DeviceCapability>()), 0u);
    auto both = DeviceCapability::SoundCard()->operatorOr(DeviceCapability::PCI());
    EXPECT_EQ(both->toString(), "PCI|SoundCard");
    EXPECT_TRUE(both->isCapable(DeviceCapability::PCI()));
    // isCapable is not symmetric. The combined set covers PCI, but PCI alone does not cover the
    // combined set.
    EXPECT_FALSE(DeviceCapability::PCI()->isCapable(both));
}

TEST(Convention, EngineFailureNamesTheOperationAndItsValue) {
    loadEngine();
    try {
        DeviceCapability proxy(0x0300000000000001ull, false);  // a handle the engine never gave
        GTEST_FAIL();
    } catch (const EngineFailedException& e) {
        EXPECT_EQ(e.getMethodName(), "DeviceCapabilityToApiWrapper");
        EXPECT_EQ(e.getReturnValue(), "fffffffe");
    }
}
