/*
 * Tests the system queries, the string holder passed between the program and the native side by
 * numeric handle, and the file-backed registry store reached through syslib.
 * vntrtest::fakeAdministrator changes what the administrator check answers, and
 * syslib::setSystemProvider(nullptr) brings back the check based on the effective user id. The
 * string holder tests count live native holders before and after each step to show which holders
 * free their native object and when. The registry tests write a store file, enumerate a key's
 * values by index, and then change the file by API, by rename and in place.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "FakeSystem.h"
#include "TestSupport.h"
#include "runtime/Exceptions.h"
#include "runtime/Settings.h"
#include "runtime/VntStringReference.h"
#include "runtime/VntSystem.h"
#include "runtime/WindowsSystem.h"
#include "syslib/SystemLibrary.h"

using namespace vntrinc;
namespace fs = std::filesystem;

TEST(SystemQueries, AdministratorIsTheEffectiveUserIdAlone) {
    // Nothing the user controls counts.
    ::setenv("USER", "root", 1);
    ::setenv("SUDO_UID", "0", 1);
    Settings::set("user.name", "root");
    // USER, SUDO_UID and the user.name setting are all set to root, yet the answer still follows
    // geteuid() alone.
    EXPECT_EQ(VntSystem::userIsAdministrator(), ::geteuid() == 0);

    // The fake provider overrides the real check in both directions.
    vntrtest::fakeAdministrator(true);
    EXPECT_TRUE(VntSystem::userIsAdministrator());
    vntrtest::fakeAdministrator(false);
    EXPECT_FALSE(VntSystem::userIsAdministrator());
    // With no provider the real effective-user check applies again.
    syslib::setSystemProvider(nullptr);
    EXPECT_EQ(VntSystem::userIsAdministrator(), ::geteuid() == 0);

    // On this platform the Windows queries give neutral answers: no safe mode, no WOW64 and empty
    // directories.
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
    // Each holder has its own native object, so two holders never share a handle.
    EXPECT_NE(VntStringReference::getCPtr(&start), handle);
    // Writing through the handle changes the text of the holder it came from, which shows that the
    // handle names that very object.
    EXPECT_EQ(syslib::VntStringReference_setString(handle, "from the engine").outcome, syslib::Outcome::Done);
    EXPECT_EQ(empty.toString(), "from the engine");

    // Null holders map to handle 0 in both conversions.
    EXPECT_EQ(VntStringReference::getCPtr(nullptr), 0u);
    EXPECT_EQ(VntStringReference::getNativePtr(nullptr), 0u);
    EXPECT_EQ(start.getStringReference(), nullptr);
}

// liveVntStringReferences counts native holders that still exist; each step compares it with the
// count taken at the start.
TEST(StringHolder, OwnedHoldersAreReleasedOnceAndOthersNever) {
    const std::size_t base = syslib::liveVntStringReferences();
    {
        VntStringReference owned("x");
        EXPECT_EQ(syslib::liveVntStringReferences(), base + 1);
        // Releasing frees the native object at once; the second release and the destructor leave
        // the count at base, so it is freed only once.
        owned.release();
        EXPECT_EQ(syslib::liveVntStringReferences(), base);
        owned.release();
        EXPECT_EQ(VntStringReference::getCPtr(&owned), 0u);
        // After release, both reading and writing throw IllegalStateException instead of using a
        // freed handle.
        EXPECT_THROW(owned.toString(), IllegalStateException);
        EXPECT_THROW(owned.setString("y"), IllegalStateException);
    }
    EXPECT_EQ(syslib::liveVntStringReferences(), base);

    // A holder that the native side made and keeps.
    std::uint64_t native = syslib::new_VntStringReference("native");
    { VntStringReference borrowed(native, false); EXPECT_EQ(borrowed.toString(), "native"); }
    // A holder built with false leaves the native object alive when it is destroyed.
    EXPECT_EQ(syslib::liveVntStringReferences(), base + 1);
    { VntStringReference adopted(native, true); }
    // A holder built with true adopts the object and frees it on destruction; the old handle then
    // answers Failed.
    EXPECT_EQ(syslib::liveVntStringReferences(), base);
    EXPECT_EQ(syslib::VntStringReference_toString(native).outcome, syslib::Outcome::Failed);

    { VntStringReference destroyed; }
    // A default holder frees the native object it made when it goes out of scope.
    EXPECT_EQ(syslib::liveVntStringReferences(), base);
}

TEST(RegistryEnumeration, GivesTheValuesOfAKeyByIndexInTheStoresOrder) {
    vntrtest::fakeAdministrator(false);
    vntrtest::TempDir dir;
    const std::string store = (dir / "registry.xml").string();
    // The stored path differs in case ("VNTR\\SNAPSHOT"), so finding this key shows the path
    // comparison ignores case.
    const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vntr\\Snapshot";
    vntrtest::writeFile(store,
                        "<registry version=\"1\">\n"
                        "  <key path=\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vntr\\Other\"><string name=\"x\" value=\"o\"/></key>\n"
                        "  <key path=\"HKEY_LOCAL_MACHINE\\SOFTWARE\\VNTR\\SNAPSHOT\">\n"
                        "    <string name=\"ProfilerPATH\" value=\"/opt/snap\"/>\n"
                        "    <integer name=\"RunCount\" value=\"-2\"/>\n"
                        "    <string name=\"Empty\" value=\"\"/>\n"
                        "  </key>\n"
                        "</registry>\n");
    // Both value fields are compared, so a string value must read integer 0 and an integer value
    // must read empty text.
    struct Expected {
        std::string name;
        bool isInteger;
        std::int64_t integer;
        std::string text;
    };
    const std::vector<Expected> expected = {{"ProfilerPATH", false, 0, "/opt/snap"}, {"RunCount", true, -2, ""},
                                            {"Empty", false, 0, ""}};
    // The key compares ignoring case; names come as stored.
    for (const std::string& k : {key, std::string("hkey_local_machine\\software\\vntr\\snapshot")}) {
        // Indexes follow the order in the store file, not the order of the names.
        for (std::size_t i = 0; i < expected.size(); ++i) {
            auto r = syslib::WindowsRegistry_getValueAt(store, k, i);
            ASSERT_EQ(r.outcome, syslib::Outcome::Done) << r.message;
            ASSERT_TRUE(r.value.has_value()) << i;
            EXPECT_EQ(r.value->name, expected[i].name);
            EXPECT_EQ(r.value->isInteger, expected[i].isInteger);
            EXPECT_EQ(r.value->integer, expected[i].integer);
            EXPECT_EQ(r.value->text, expected[i].text);
        }
        // One past the last value gives Done with no value; this marks the end of the enumeration
        // and is not an error.
        auto end = syslib::WindowsRegistry_getValueAt(store, k, expected.size());
        EXPECT_EQ(end.outcome, syslib::Outcome::Done);
        EXPECT_FALSE(end.value.has_value());
    }

    // Nothing at all for a missing key or store.
    EXPECT_FALSE(syslib::WindowsRegistry_getValueAt(store, key + "\\Child", 0).value.has_value());
    EXPECT_FALSE(syslib::WindowsRegistry_getValueAt((dir / "none.xml").string(), key, 0).value.has_value());
    // A path without a hive at its start is Rejected, not simply empty.
    EXPECT_EQ(syslib::WindowsRegistry_getValueAt(store, "SOFTWARE\\Vntr", 0).outcome, syslib::Outcome::Rejected);

    // A write shows at once: a new value comes last, a changed one keeps its place.
    ASSERT_EQ(syslib::WindowsRegistry_setStringValue(store, key, "Added", "new").outcome, syslib::Outcome::Done);
    // A lowercase name matches "ProfilerPATH": the value becomes an integer, keeps index 0 and
    // keeps its stored name, while "Added" comes in at index 3, after the three existing values.
    ASSERT_EQ(syslib::WindowsRegistry_setIntegerValue(store, key, "profilerpath", 5).outcome, syslib::Outcome::Done);
    auto added = syslib::WindowsRegistry_getValueAt(store, key, 3);
    ASSERT_TRUE(added.value.has_value());
    EXPECT_EQ(added.value->name, "Added");
    auto changed = syslib::WindowsRegistry_getValueAt(store, key, 0);
    ASSERT_TRUE(changed.value.has_value());
    EXPECT_EQ(changed.value->name, "ProfilerPATH");
    EXPECT_TRUE(changed.value->isInteger);
    EXPECT_EQ(changed.value->integer, 5);

    // So does a store replaced from outside, even with the same size.
    std::string text = vntrtest::readFile(store);
    std::string replaced = text;
    // "new" and "old" have the same length, so the replaced file has the same size; the next read
    // must still see the new content.
    replaced.replace(replaced.find("\"new\""), 5, "\"old\"");
    vntrtest::writeFile(dir / "next.xml", replaced);
    fs::rename(dir / "next.xml", store);
    EXPECT_EQ(syslib::WindowsRegistry_getValueAt(store, key, 3).value->text, "old");
    // And one rewritten in place.
    vntrtest::writeFile(store, text);
    EXPECT_EQ(syslib::WindowsRegistry_getValueAt(store, key, 3).value->text, "new");
}

TEST(RegistryEnumeration, AnAdministratorIsRefusedAStoreOthersCanWriteEvenAfterReadingIt) {
    vntrtest::fakeAdministrator(true);
    vntrtest::TempDir dir;
    const std::string store = (dir / "registry.xml").string();
    const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vntr";
    vntrtest::writeFile(store, "<registry version=\"1\"><key path=\"" + key + "\"><string name=\"a\" value=\"b\"/></key></registry>");
    // With mode 0644 an administrator may read the store; 0664 makes it group-writable.
    fs::permissions(store, fs::perms(0644));
    ASSERT_EQ(syslib::WindowsRegistry_getValueAt(store, key, 0).outcome, syslib::Outcome::Done);
    // The store's rights are checked at every read, also when it was read before.
    fs::permissions(store, fs::perms(0664));
    // The earlier successful read grants nothing: the check runs again and fails with a message
    // naming the cause.
    auto r = syslib::WindowsRegistry_getValueAt(store, key, 0);
    EXPECT_EQ(r.outcome, syslib::Outcome::Failed);
    EXPECT_NE(r.message.find("is refused: it is writable by group or others"), std::string::npos) << r.message;
    // Restores the real administrator check for later tests.
    syslib::setSystemProvider(nullptr);
}
