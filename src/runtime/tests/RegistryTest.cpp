/*
 * Tests WindowsRegistry, which keeps registry-style keys and values in an XML store file, and
 * VMArgumentsManager's choice of where that file lives. The Registry fixture stages an
 * installation, makes the caller a non-administrator and points the store setting at a fresh
 * temporary folder, so each test starts with no store. The tests cover value kinds and text round
 * trips, refusal of bad keys, names and text, and unusable or non-plain stores. They also cover
 * the administrator's permission checks and the location rules. The process test helper, run as
 * child processes, covers concurrent writers, a writer killed mid-write and a write cut short by a
 * file-size limit.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

#include <pugixml.hpp>

#include "ChildProcess.h"
#include "FakeSystem.h"
#include "TestSupport.h"
#include "runtime/Settings.h"
#include "runtime/VMArgumentsManager.h"
#include "runtime/WindowsRegistry.h"

using vntrtest::failureOf;

using namespace vntrinc;
namespace fs = std::filesystem;

namespace {

const std::string KEY = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vntr\\Snapshot";

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        vntrtest::fakeAdministrator(false);
        // The state folder is not created here, so the first successful write also creates it.
        Settings::set(VMArgumentsManager::REGISTRY_STORE, store.string());
    }
    // True when some line of the staged log holds the fragment.
    bool logged(std::string_view fragment) const { return vntrtest::containsLine(staged.logFile(), fragment); }

    vntrtest::StagedInstallation staged;
    vntrtest::TempDir dir;
    // Declared after dir, so dir is already built when this path is joined from it.
    fs::path store = dir / "state/registry.xml";
};

}  // namespace

TEST_F(Registry, ValuesKeepTheirKindAndTextAndKeysIgnoreCase) {
    EXPECT_FALSE(WindowsRegistry::integerValueExists(KEY, "RunCount"));
    EXPECT_EQ(WindowsRegistry::getStringValue(KEY, "ProfileDir"), std::nullopt);
    // A missing integer reads as 0 and logs an error, and none of these reads creates the store
    // file.
    EXPECT_EQ(WindowsRegistry::getIntegerValue(KEY, "RunCount"), 0);
    EXPECT_TRUE(logged("ERROR com.vntrinc.common.system.WindowsRegistry - The integer value \"RunCount\" of " + KEY +
                       " does not exist; using 0"));
    EXPECT_FALSE(fs::exists(store));

    EXPECT_TRUE(WindowsRegistry::setIntegerValue(KEY, "RunCount", 3));
    EXPECT_TRUE(WindowsRegistry::setIntegerValue(KEY, "Min", INT64_MIN));
    EXPECT_TRUE(WindowsRegistry::setIntegerValue(KEY, "Max", INT64_MAX));
    // The key and value name differ in case from those used in the reads below, yet the reads find
    // them, so both match case-insensitively.
    EXPECT_TRUE(WindowsRegistry::setStringValue("hkey_local_machine\\software\\VNTR\\snapshot", "profileDir", "/p"));
    EXPECT_EQ(WindowsRegistry::getIntegerValue(KEY, "runcount"), 3);
    EXPECT_EQ(WindowsRegistry::getIntegerValue(KEY, "Min"), INT64_MIN);
    EXPECT_EQ(WindowsRegistry::getIntegerValue(KEY, "Max"), INT64_MAX);
    EXPECT_EQ(WindowsRegistry::getStringValue(KEY, "ProfileDir"), "/p");
    // Kinds are kept apart: a name holding an integer is not a string value, and a child key does
    // not see its parent's values.
    EXPECT_FALSE(WindowsRegistry::stringValueExists(KEY, "RunCount"));
    EXPECT_FALSE(WindowsRegistry::integerValueExists(KEY, "ProfileDir"));
    EXPECT_FALSE(WindowsRegistry::integerValueExists(KEY + "\\Child", "RunCount"));

    // A value name holds one value: writing the other kind replaces it.
    EXPECT_TRUE(WindowsRegistry::setStringValue(KEY, "RunCount", ""));
    EXPECT_TRUE(WindowsRegistry::stringValueExists(KEY, "RunCount"));
    EXPECT_FALSE(WindowsRegistry::integerValueExists(KEY, "RunCount"));
    EXPECT_EQ(WindowsRegistry::getStringValue(KEY, "RunCount"), "");

    // These are texts the XML file must carry unchanged: empty and blank strings, newlines and
    // carriage returns, markup characters, a tab, non-ASCII bytes, and leading and trailing
    // blanks.
    const std::string texts[] = {"",         "  ",           "a\nb", "a\r\nb\r", "<&>\"'",
                                 "tab\there", "Gr\xc3\xbc\xc3\x9f" "e", " C:\\Program Files\\ "};
    int i = 0;
    for (const std::string& text : texts) {
        std::string name = "Text" + std::to_string(i++);
        EXPECT_TRUE(WindowsRegistry::setStringValue("HKEY_CURRENT_USER\\Texts", name, text));
        EXPECT_EQ(WindowsRegistry::getStringValue("HKEY_CURRENT_USER\\Texts", name), text) << name;
    }

    // The file format is what the documentation shows; existing stores depend on it.
    fs::remove(store);
    // Removing the store first leaves only these three values in the file, so it can be compared
    // whole with the golden file.
    WindowsRegistry::setIntegerValue(KEY, "RunCount", -2);
    WindowsRegistry::setStringValue(KEY, "ProfileDir", "/var/lib/vantrel/profiles");
    WindowsRegistry::setStringValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                                    "Snapshot", "");
    // compareWithGolden returns an empty string when the texts match.
    EXPECT_EQ(vntrtest::compareWithGolden(vntrtest::readFile(store), "src/runtime/tests/golden/registry-store.xml"),
              "");
}

TEST_F(Registry, BadInputIsRefusedWithAnErrorAndChangesNothing) {
    ASSERT_TRUE(WindowsRegistry::setIntegerValue(KEY, "RunCount", 1));
    // Snapshot taken so the test can show that none of the refused calls changes the file.
    std::string before = vntrtest::readFile(store);
    struct Row {
        std::string key, name, text, why;
    };
    // Root keys must be spelled out, so HKLM is refused, and doubled or trailing backslashes make
    // an empty part. A control character in the name, and a NUL or a lone Latin-1 byte in the
    // text, cannot be stored.
    const std::vector<Row> rows = {
        {"SOFTWARE\\Vntr", "n", "t", "does not start with a root key"},
        {"HKLM\\SOFTWARE\\Vntr", "n", "t", "does not start with a root key"},
        {"HKEY_LOCAL_MACHINE\\\\Vntr", "n", "t", "has an empty part"},
        {"HKEY_LOCAL_MACHINE\\Vntr\\", "n", "t", "has an empty part"},
        {KEY, "bell\a", "t", "The value name \"bell\a\" holds characters"},
        {KEY, "n", std::string("nul\0", 4), "holds characters the store cannot keep"},
        {KEY, "n", "latin1 \xe9", "holds characters the store cannot keep"},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(WindowsRegistry::setStringValue(row.key, row.name, row.text)) << row.key;
        EXPECT_TRUE(logged(row.why)) << row.why;
        // The refused value must not appear afterwards either.
        EXPECT_FALSE(WindowsRegistry::stringValueExists(row.key, row.name));
    }
    EXPECT_FALSE(WindowsRegistry::setIntegerValue("HKEY_NOWHERE", "n", 1));
    EXPECT_TRUE(logged("Could not set the integer value \"n\" of HKEY_NOWHERE: The registry key \"HKEY_NOWHERE\" "
                       "is malformed"));
    // Reading under a malformed key gives the default 0 rather than throwing.
    EXPECT_EQ(WindowsRegistry::getIntegerValue("HKEY_NOWHERE", "n"), 0);
    EXPECT_EQ(vntrtest::readFile(store), before);
}

TEST_F(Registry, UnusableStoreRaisesAndIsNeverOverwritten) {
    // Each store text is paired with a fragment of the expected error. The texts are truncated
    // XML, a wrong root element, a missing version, an integer with junk or beyond 64 bits, the
    // same name twice differing only in case, an abbreviated key path, and stray text.
    const std::vector<std::pair<std::string, std::string>> stores = {
        {"<registry version=\"1\"><key path=\"", "malformed: "},
        {"<other version=\"1\"/>", "its root element is not <registry>"},
        {"<registry/>", "it is not of version 1"},
        {"<registry version=\"1\"><key path=\"" + KEY + "\"><integer name=\"RunCount\" value=\"12x\"/></key></registry>",
         "is not a 64-bit integer"},
        {"<registry version=\"1\"><key path=\"" + KEY + "\"><integer name=\"RunCount\" value=\"99999999999999999999\"/>"
         "</key></registry>", "is not a 64-bit integer"},
        {"<registry version=\"1\"><key path=\"" + KEY + "\"><string name=\"a\" value=\"\"/><integer name=\"A\" "
         "value=\"1\"/></key></registry>", "appears twice"},
        {"<registry version=\"1\"><key path=\"HKLM\\X\"/></registry>", "is malformed"},
        {"<registry version=\"1\">text</registry>", "holds text outside the keys"},
    };
    for (const auto& [content, why] : stores) {
        vntrtest::writeFile(store, content);
        // Reads of an unusable store throw a WindowsRegistryException that names the file, and the
        // same message comes from each access below.
        std::string failure = failureOf([&] { WindowsRegistry::getIntegerValue(KEY, "RunCount"); });
        EXPECT_EQ(failure.rfind("WindowsRegistryException: The registry store " + store.string(), 0), 0) << failure;
        EXPECT_NE(failure.find(why), std::string::npos) << failure;
        EXPECT_EQ(failureOf([&] { WindowsRegistry::getStringValue(KEY, "x"); }), failure);
        // Even a write reads the store first and throws, so the unusable file is left exactly as
        // written.
        EXPECT_EQ(failureOf([&] { WindowsRegistry::setIntegerValue(KEY, "RunCount", 1); }), failure);
        // The exists query does not throw; it reports false and logs the cause, which is checked
        // after the loop.
        EXPECT_FALSE(WindowsRegistry::integerValueExists(KEY, "RunCount"));
        EXPECT_EQ(vntrtest::readFile(store), content);
    }
    EXPECT_TRUE(logged("Could not look for the integer value \"RunCount\" of " + KEY + ": The registry store"));

    // Not a file at all.
    fs::remove(store);
    // A folder stands in the store's place, and the write fails with some message.
    fs::create_directories(store);
    EXPECT_NE(failureOf([&] { WindowsRegistry::setStringValue(KEY, "x", "y"); }), "no failure");
    fs::remove(store);
    vntrtest::writeFile(dir / "elsewhere.xml", "<registry version=\"1\"/>");
    // A symbolic link in the store's place is refused as such, and the file it leads to stays
    // untouched.
    fs::create_symlink(dir / "elsewhere.xml", store);
    EXPECT_EQ(failureOf([&] { WindowsRegistry::setStringValue(KEY, "x", "y"); }),
              "WindowsRegistryException: The registry store " + store.string() + " is refused: it is a symbolic link");
    EXPECT_EQ(vntrtest::readFile(dir / "elsewhere.xml"), "<registry version=\"1\"/>");

    // No location at all.
    Settings::set(VMArgumentsManager::REGISTRY_STORE, "");
    ::unsetenv("VNTR_STATE_FOLDER");
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("HOME");
    // With no setting and none of the three variables, no location is found and the read throws.
    EXPECT_EQ(failureOf([&] { WindowsRegistry::getStringValue(KEY, "x"); }),
              "WindowsRegistryException: No location is set for the registry store");
}

TEST_F(Registry, AdministratorRefusesAStoreThatOthersCouldWrite) {
    // The first write creates the store; chmod then opens it to the group while the caller is
    // still not an administrator.
    ASSERT_TRUE(WindowsRegistry::setIntegerValue(KEY, "RunCount", 1));
    ::chmod(store.c_str(), 0664);
    // Another user may keep a store as they please.
    EXPECT_EQ(WindowsRegistry::getIntegerValue(KEY, "RunCount"), 1);

    // From here on, the store is checked as an administrator would use it.
    vntrtest::fakeAdministrator(true);
    std::string refused = "WindowsRegistryException: The registry store " + store.string() + " is refused: ";
    struct Row {
        fs::perms file, folder;
        std::string why;
    };
    // Group or other write bits on the file or on its folder are refused for reads and writes
    // alike, and the store is left unchanged.
    const std::vector<Row> rows = {
        {fs::perms(0664), fs::perms(0755), "it is writable by group or others"},
        {fs::perms(0646), fs::perms(0755), "it is writable by group or others"},
        {fs::perms(0644), fs::perms(0777), "its folder is writable by group or others"},
        {fs::perms(0644), fs::perms(0775), "its folder is writable by group or others"},
    };
    for (const Row& row : rows) {
        fs::permissions(store, row.file);
        fs::permissions(store.parent_path(), row.folder);
        std::string before = vntrtest::readFile(store);
        EXPECT_EQ(failureOf([&] { WindowsRegistry::getIntegerValue(KEY, "RunCount"); }), refused + row.why);
        EXPECT_EQ(failureOf([&] { WindowsRegistry::setIntegerValue(KEY, "RunCount", 2); }), refused + row.why);
        EXPECT_FALSE(WindowsRegistry::integerValueExists(KEY, "RunCount"));
        EXPECT_EQ(vntrtest::readFile(store), before);
    }
    // A folder such as /tmp, writable by all but sticky, cannot have the store swapped.
    fs::permissions(store, fs::perms(0644));
    // 01777 is the sticky bit plus write for all. The sticky bit keeps other users from renaming
    // or removing the store, so the folder is accepted.
    fs::permissions(store.parent_path(), fs::perms(01777));
    EXPECT_TRUE(WindowsRegistry::setIntegerValue(KEY, "RunCount", 2));
    EXPECT_EQ(WindowsRegistry::getIntegerValue(KEY, "RunCount"), 2);
    // A new store keeps the safe mode it was written with.
    EXPECT_EQ(fs::status(store).permissions(), fs::perms(0644));

    // Giving the file to another user needs root, so this case runs only under root.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(store.c_str(), 4321, 4321), 0);
        EXPECT_EQ(failureOf([&] { WindowsRegistry::getIntegerValue(KEY, "RunCount"); }),
                  refused + "it is owned by user 4321");
    }
}

TEST(RegistryLocation, SettingElseRootFolderElseTheUsersStateFolder) {
    struct Row {
        std::optional<std::string> setting;
        bool admin;
        const char* state;
        const char* home;
        std::string expected;
        // Defaults to null, so the rows that leave VNTR_STATE_FOLDER unset need not name it.
        const char* stateFolder = nullptr;
    };
    // Precedence shown by the rows: a non-empty setting wins; else VNTR_STATE_FOLDER gives
    // <folder>/registry.xml; else an administrator gets the fixed /var/lib path. Otherwise an
    // absolute XDG_STATE_HOME gets vantrel/registry.xml under it, a relative one gives way to
    // HOME/.local/state, and with neither the result is empty.
    const std::vector<Row> rows = {
        {"/srv/store.xml", true, "/s", "/h", "/srv/store.xml"},
        {std::nullopt, true, "/s", "/h", "/var/lib/vantrel/registry.xml"},
        {"", true, "/s", "/h", "/var/lib/vantrel/registry.xml"},
        {std::nullopt, false, "/s", "/h", "/s/vantrel/registry.xml"},
        {std::nullopt, false, "relative", "/h", "/h/.local/state/vantrel/registry.xml"},
        {std::nullopt, false, nullptr, "/h", "/h/.local/state/vantrel/registry.xml"},
        {std::nullopt, false, nullptr, nullptr, ""},
        {std::nullopt, true, "/s", "/h", "/t/state/registry.xml", "/t/state"},
        {std::nullopt, false, "/s", "/h", "/t/state/registry.xml", "/t/state"},
        {"/srv/store.xml", true, "/s", "/h", "/srv/store.xml", "/t/state"},
    };
    for (const Row& row : rows) {
        if (row.setting)
            Settings::set(VMArgumentsManager::REGISTRY_STORE, *row.setting);
        else
            Settings::remove(VMArgumentsManager::REGISTRY_STORE);
        vntrtest::fakeAdministrator(row.admin);
        // Each row sets or clears all three variables, so no row depends on the one before it.
        row.state ? ::setenv("XDG_STATE_HOME", row.state, 1) : ::unsetenv("XDG_STATE_HOME");
        row.home ? ::setenv("HOME", row.home, 1) : ::unsetenv("HOME");
        row.stateFolder ? ::setenv("VNTR_STATE_FOLDER", row.stateFolder, 1) : ::unsetenv("VNTR_STATE_FOLDER");
        EXPECT_EQ(VMArgumentsManager::getRegistryStore(), row.expected);
    }
}

// Two helper processes each set 500 integers under their own prefix at the same time. If either
// rewrote the store without the other's latest values, some names would be missing.
TEST(RegistryProcesses, ConcurrentWritersLoseNoUpdate) {
    vntrtest::TempDir dir;
    // The -D definition points both children at the same store file.
    std::string store = "-Dvntrinc.registry.store=" + (dir / "registry.xml").string();
    const int count = 500;
    vntrtest::ChildProcess a({"-Dvntrinc.logger=none", store, "registry", "set", "A", std::to_string(count)});
    vntrtest::ChildProcess b({"-Dvntrinc.logger=none", store, "registry", "set", "B", std::to_string(count)});
    ASSERT_EQ(a.wait(), 0);
    ASSERT_EQ(b.wait(), 0);

    // The store read once (each lookup through the registry would read it whole again): every
    // value of both writers, with its own number.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((dir / "registry.xml").c_str()));
    std::map<std::string, std::string> values;
    for (pugi::xml_node key : doc.child("registry").children("key")) {
        ASSERT_STREQ(key.attribute("path").value(), "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vntr\\Test");
        // Collects the integer names and values of every key element, and checks that each key has
        // the helper's path.
        for (pugi::xml_node v : key.children("integer")) values[v.attribute("name").value()] = v.attribute("value").value();
    }
    int found = 0;
    for (const char* prefix : {"A", "B"})
        for (int i = 0; i < count; ++i) {
            auto at = values.find(prefix + std::to_string(i));
            if (at != values.end() && at->second == std::to_string(i)) ++found;
        }
    // Each of the 2 × 500 names must hold its own index.
    EXPECT_EQ(found, 2 * count);
}

TEST(RegistryProcesses, StoreOfAWriterKilledMidWriteStaysReadable) {
    vntrtest::TempDir dir;
    fs::path file = dir / "registry.xml";
    vntrtest::fakeAdministrator(false);
    Settings::set("vntrinc.logger", "none");
    Settings::set(VMArgumentsManager::REGISTRY_STORE, file.string());
    const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vntr\\Test";
    // Varying the delay lets the kill land at different points of the write loop; the same store
    // file is reused across rounds.
    for (int delay : {0, 3, 7, 13, 29}) {
        vntrtest::ChildProcess writer(
            {"-Dvntrinc.logger=none", "-Dvntrinc.registry.store=" + file.string(), "registry", "spin"});
        // The helper prints STARTED only after its first round has written both values, so the
        // store already holds Padding and Counter before any kill.
        ASSERT_EQ(writer.readLine(), "STARTED");
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        // SIGKILL cannot be caught, so the writer gets no chance to finish a write in progress.
        writer.kill(SIGKILL);
        writer.wait();
        // Each round writes Padding, then Counter, so the store holds either both of one round or
        // the Padding of the next.
        std::int64_t counter = -1;
        std::optional<std::string> padding;
        EXPECT_EQ(failureOf([&] {
                      counter = WindowsRegistry::getIntegerValue(key, "Counter");
                      padding = WindowsRegistry::getStringValue(key, "Padding");
                  }),
                  "no failure");
        ASSERT_TRUE(padding.has_value());
        // Strips the 256 KiB run of x to leave the round number. For example, Counter 5 with
        // Padding ending in 6 means the kill came after round 6's Padding write.
        std::string round = padding->substr(padding->find_first_not_of('x'));
        EXPECT_EQ(padding->size() - round.size(), 256u * 1024);
        EXPECT_TRUE(round == std::to_string(counter) || round == std::to_string(counter + 1)) << round;
    }
}

// A write that fails part-way, here at a file-size limit as on a full disk, leaves the store as it
// was and no temporary file: the new store is written beside it and renamed over it only when whole.
TEST(RegistryProcesses, AWriteThatFailsPartWayLeavesTheStoreAsItWas) {
    vntrtest::TempDir dir;
    fs::path file = dir / "registry.xml";
    vntrtest::fakeAdministrator(false);
    Settings::set("vntrinc.logger", "none");
    Settings::set(VMArgumentsManager::REGISTRY_STORE, file.string());
    const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vntr\\Test";
    ASSERT_TRUE(WindowsRegistry::setStringValue(key, "Kept", "old"));
    const std::string before = vntrtest::readFile(file);
    // Runs the helper under a file-size limit in bytes and returns its one output line and its
    // exit code.
    auto write = [&](size_t limit) {
        vntrtest::ChildProcess writer({"-Dvntrinc.logger=none", "-Dvntrinc.registry.store=" + file.string(), "registry",
                                       "limited", std::to_string(limit), "Padding", std::string(4096, 'x')});
        std::string said = writer.readLine();
        return std::make_pair(said, writer.wait());
    };

    // A limit equal to the current store's size leaves no room for a store that also holds the
    // 4096-byte value, so the write fails with EFBIG.
    auto [said, code] = write(before.size());
    EXPECT_EQ(said, "FAILED WindowsRegistryException: Cannot write " + file.string() + ": File too large");
    EXPECT_EQ(code, 1);
    EXPECT_EQ(vntrtest::readFile(file), before);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    // Only the store and its lock file remain, with no temporary copy left beside them.
    EXPECT_EQ(left, (std::vector<std::string>{"registry.xml", "registry.xml.lock"}));
    EXPECT_EQ(WindowsRegistry::getStringValue(key, "Kept"), "old");
    EXPECT_EQ(WindowsRegistry::getStringValue(key, "Padding"), std::nullopt);

    // With room enough the same write goes through.
    EXPECT_EQ(write(1 << 20), std::make_pair(std::string("WRITTEN"), 0));
    EXPECT_EQ(WindowsRegistry::getStringValue(key, "Padding"), std::string(4096, 'x'));
}
