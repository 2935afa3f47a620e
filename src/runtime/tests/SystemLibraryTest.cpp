#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "FakeSystem.h"
#include "runtime/Exceptions.h"
#include "runtime/Settings.h"
#include "runtime/VntStringReference.h"
#include "runtime/VntSystem.h"
#include "runtime/WindowsSystem.h"
#include "syslib/SystemLibrary.h"

using namespace vntrinc;

TEST(SystemQueries, AdministratorIsTheEffectiveUserIdAlone) {
    // Nothing the user controls counts.
    ::setenv("USER", "root", 1);
    ::setenv("SUDO_UID", "0", 1);
    Settings::set("user.name", "root");
    EXPECT_EQ(VntSystem::userIsAdministrator(), ::geteuid() == 0);

    vntrtest::fakeAdministrator(true);
    EXPECT_TRUE(VntSystem::userIsAdministrator());
    vntrtest::fakeAdministrator(false);
    EXPECT_FALSE(VntSystem::userIsAdministrator());
    syslib::setSystemProvider(nullptr);
    EXPECT_EQ(VntSystem::userIsAdministrator(), ::geteuid() == 0);

    EXPECT_FALSE(VntSystem::osIsInSafeMode());
    EXPECT_FALSE(WindowsSystem::isThisWow64Process());
    EXPECT_EQ(WindowsSystem::getWindowsDirectory(), "");
    EXPECT_EQ(WindowsSystem::getWindowsSystemDirectory(), "");
}

TEST(StringHolder, CarriesTextBetweenTheProgramAndTheNativeSide) {
    VntStringReference empty;
    VntStringReference start("start");
    EXPECT_EQ(empty.toString(), "");
    EXPECT_EQ(start.toString(), "start");
    start.setString("changed");
    EXPECT_EQ(start.toString(), "changed");

    // An engine receives the handle and fills the holder.
    std::uint64_t handle = VntStringReference::getCPtr(&empty);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(VntStringReference::getNativePtr(&empty), handle);
    EXPECT_NE(VntStringReference::getCPtr(&start), handle);
    EXPECT_EQ(syslib::VntStringReference_setString(handle, "from the engine").outcome, syslib::Outcome::Done);
    EXPECT_EQ(empty.toString(), "from the engine");

    EXPECT_EQ(VntStringReference::getCPtr(nullptr), 0u);
    EXPECT_EQ(VntStringReference::getNativePtr(nullptr), 0u);
    EXPECT_EQ(start.getStringReference(), nullptr);
}

TEST(StringHolder, OwnedHoldersAreReleasedOnceAndOthersNever) {
    const std::size_t base = syslib::liveVntStringReferences();
    {
        VntStringReference owned("x");
        EXPECT_EQ(syslib::liveVntStringReferences(), base + 1);
        owned.release();
        EXPECT_EQ(syslib::liveVntStringReferences(), base);
        owned.release();
        EXPECT_EQ(VntStringReference::getCPtr(&owned), 0u);
        EXPECT_THROW(owned.toString(), IllegalStateException);
        EXPECT_THROW(owned.setString("y"), IllegalStateException);
    }
    EXPECT_EQ(syslib::liveVntStringReferences(), base);

    // A holder that the native side made and keeps.
    std::uint64_t native = syslib::new_VntStringReference("native");
    { VntStringReference borrowed(native, false); EXPECT_EQ(borrowed.toString(), "native"); }
    EXPECT_EQ(syslib::liveVntStringReferences(), base + 1);
    { VntStringReference adopted(native, true); }
    EXPECT_EQ(syslib::liveVntStringReferences(), base);
    EXPECT_EQ(syslib::VntStringReference_toString(native).outcome, syslib::Outcome::Failed);

    { VntStringReference destroyed; }
    EXPECT_EQ(syslib::liveVntStringReferences(), base);
}
