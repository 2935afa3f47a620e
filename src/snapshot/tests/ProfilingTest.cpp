/*
 * Runs whole profiling passes of SysInfoSnapShot against simulated machine descriptions and a
 * settable clock. It checks registry values, files in the profile folder, progress messages and
 * the text a result page would show. Before every test the Profiling fixture seeds the profile
 * folder and the OOBE flag, loads the library and pins the clock, so the profile file names taken
 * from the time are fixed. A Watcher listener records progress texts and, at the moment added
 * devices are read, the current profile the registry names. describe renders the added and removed
 * lists and the summary as text for comparison with a stored expectation.
 */
#include "SnapshotTestSupport.h"

#include <unistd.h>

#include <mutex>

#include "EngineCall.h"
#include "engine/ConfigurationReader.h"
#include "pelgrabind/Pelgrabind.h"

using namespace snapshottest;

namespace {

class Profiling : public SnapshotFixture {
protected:
    // The base setup runs first. The profile folder and an OOBE32 flag of 1 are then in place
    // before the library loads, and the clock is set last so the first run's profile name is
    // known.
    void SetUp() override {
        SnapshotFixture::SetUp();
        seedProfileFolder();
        seedOobe32(1);
        SysInfoSnapShot::loadVNTLibrary();
        bindings::invoke(VNTR_PELGRA_ENTRY("__clock_set"), {bindings::I(1714979289)});
    }
    std::string value(const std::string& name) const {
        return WindowsRegistry::getStringValue(TOOL_KEY, name).value_or("<none>");
    }
};

// Remembers the progress texts and, when the lists are read, the registered current profile.
class Watcher : public ProfileMessageEventListener {
public:
    // Each event is recorded under the lock, so the texts and the captured profile are updated
    // together.
    void progressChanged(const ProfileMessageEvent& event) override {
        std::lock_guard lock(mutex);
        texts.push_back(event.getMessage());
        // This message comes while the run still holds its current profile, so the file can be
        // seen both registered and present before it is deleted.
        if (event.getMessage() == "Reading the added devices...") {
            current = WindowsRegistry::getStringValue(TOOL_KEY, "currentProflie").value_or("");
            // An empty registry value counts as not existing without asking the filesystem.
            currentExisted = !current.empty() && fs::exists(current);
        }
    }
    std::mutex mutex;
    std::vector<std::string> texts;
    std::string current;
    bool currentExisted = false;
};

// What the page shows, as text: the lists with headings, images and filtered properties, and the
// summary.
std::string describe(SysInfoSnapShot& s) {
    // The filter entries come from the installed copy of the snapshot's profile filter. They limit
    // the properties listed for each device.
    std::vector<DeviceTypePropertyContainer> entries =
        ProfileFilterParser(ProfileFilterParser::installedFilter(s.getProfileFilter())).getContainer();
    std::string out;
    auto list = [&](const char* title, const std::vector<SysInfoSnapShot::DevicePtr>& devices) {
        out += std::string(title) + "\n";
        for (const auto& d : devices) {
            out += "  " + SysInfoSnapShot::getDeviceDisplayName(d) + " [" +
                   ConfigurationReader::getImageNameFromDeviceType(d->deviceType()) + "]\n";
            for (const auto& p : SysInfoSnapShot::getFilteredProperties(d, &entries))
                out += "    " + p->localizedName() + ": " +
                       SysInfoSnapShot::getPropertyDisplayValue(p->value()->toString()) + "\n";
            // Passing nullptr instead of the entries gives every property, so this count shows how
            // much the filter removed.
            out += "    (unfiltered: " + std::to_string(SysInfoSnapShot::getFilteredProperties(d, nullptr).size()) + ")\n";
        }
    };
    // value() expects both lists to be filled after a successful run.
    list("Added", s.getProfiledNewDevices().value());
    list("Removed", s.getProfiledRemovedDevices().value());
    out += "Summary\n";
    // The summary pairs are written in the map's iteration order.
    for (const auto& [k, v] : s.getSystemSummaryDisplayKeysAndValueMap()) out += "  " + k + " = " + v + "\n";
    return out;
}

}  // namespace

// A first run registers the baseline; after the machine changed, a comparison run lists the added
// and the removed device, holds the current profile in the registry while it runs and deletes it.
// Started from another working folder, the filter still applies.
TEST_F(Profiling, ComparisonListsAddedAndRemovedDevices) {
    useMachine(pelgraMachines() / "baseline.xml");
    SysInfoSnapShot& s = SysInfoSnapShot::getInstance();
    auto watcher = std::make_shared<Watcher>();
    // The listener is added before the first run, so all five messages of that run are recorded.
    s.addProfileMessageEventListener(watcher);

    ASSERT_TRUE(s.profileSystem());
    EXPECT_EQ(value("BaseLine"), "profile-20240506-070809.xml");
    EXPECT_TRUE(fs::exists(profiles / "profileBase.info"));
    // Still true after the first run, because no current profile has been registered yet.
    EXPECT_TRUE(s.getRegistryChecker().isFirstTimeCollectingOriginalProfile());
    EXPECT_EQ(watcher->texts,
              (std::vector<std::string>{"Taking the first inventory of this computer...", "Saving the first inventory...",
                                        "Reading the added devices...", "Reading the removed devices...",
                                        "Updating the system summary..."}));

    fs::path elsewhere = work / "elsewhere";
    fs::create_directories(elsewhere);
    // Running from a different working folder shows that the filter and profile paths do not
    // depend on it.
    ASSERT_EQ(::chdir(elsewhere.c_str()), 0);
    useMachine(dataDir() / "changed.xml");
    // The clock moves on by 3600 seconds, so the second profile's name differs from the baseline's
    // by one hour: 070809 becomes 080809.
    bindings::invoke(VNTR_PELGRA_ENTRY("__clock_set"), {bindings::I(1714979289 + 3600)});
    ASSERT_TRUE(s.profileSystem());
    EXPECT_EQ(watcher->current, (profiles / "profile-20240506-080809.xml").string());
    EXPECT_TRUE(watcher->currentExisted);
    // The current profile existed during the run and is gone after it, while the registry still
    // names it.
    EXPECT_FALSE(fs::exists(watcher->current));
    EXPECT_EQ(value("currentProflie"), watcher->current) << "the value stays";
    EXPECT_FALSE(s.getRegistryChecker().isFirstTimeCollectingOriginalProfile());
    // An empty result means the rendered page matches the stored text.
    EXPECT_EQ(vntrtest::compareWithGolden(describe(s), "src/snapshot/tests/golden/comparison.txt"), "");
    EXPECT_FALSE(logLines("Deleted current system profile: " + watcher->current).empty());
    EXPECT_FALSE(logLines("Missng Devices Found.").empty());
}

// Profiling failures are not success: false with the engine's text, nothing registered, no list
// read, the summary device kept; the silent run reports it.
TEST_F(Profiling, FailuresStopTheRunAndKeepTheSummary) {
    useMachine(vntrtest::installTree() / "Machines/sample-machine.xml");
    SysInfoSnapShot& s = SysInfoSnapShot::getInstance();
    // A successful run first gives a summary device and a baseline that the failing runs must
    // leave alone.
    ASSERT_TRUE(s.profileSystem());
    auto summary = s.getCurrentOtherQXDevice();
    ASSERT_TRUE(summary);
    std::string baseline = value("BaseLine");

    struct Case {
        const char* name;
        std::function<void()> inject;
        std::string errorPart;
    } cases[] = {
        {"engine answers false", [] { useMachine("/nonexistent/machine.xml"); }, "machine"},
        {"profiling throws",
         [] {
             // Makes profiling throw while the engine itself stays usable.
             bindings::invoke(VNTR_PELGRA_ENTRY("__fault_fail"), {bindings::S("profiling"), bindings::I(-3)});
         },
         "injected failure of profiling"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.inject();
        EXPECT_FALSE(SysInfoSnapShot::runSilentMode());
        ASSERT_TRUE(s.getProfilingError().has_value());
        EXPECT_NE(s.getProfilingError()->find(c.errorPart), std::string::npos) << *s.getProfilingError();
        // The same summary object must survive each failed run.
        EXPECT_EQ(s.getCurrentOtherQXDevice(), summary);
        EXPECT_EQ(value("BaseLine"), baseline);
        EXPECT_EQ(value("currentProflie"), "<none>");
        EXPECT_EQ(summary->name(), "System Summary") << "a kept summary device stays readable";
        // The fault is cleared and the working machine restored, so the next case fails only for
        // its own reason.
        bindings::invoke(VNTR_PELGRA_ENTRY("__fault_clear"));
        useMachine(vntrtest::installTree() / "Machines/sample-machine.xml");
    }
    EXPECT_EQ(logLines("Profiling Error!").size(), 2u);
    // Two failing cases give two error lines and four lines of 52 asterisks, two per failure.
    EXPECT_EQ(logLines(std::string(52, '*')).size(), 4u);
}

TEST_F(Profiling, SummaryAndDisplayHelpers) {
    EXPECT_EQ(SysInfoSnapShot::getPropertyDisplayValue(std::string("a, b, c")), "a\nb\nc");
    // Only ", " splits a value into lines; a comma without a space is kept as it is.
    EXPECT_EQ(SysInfoSnapShot::getPropertyDisplayValue(std::string("a,b")), "a,b");
    EXPECT_EQ(vntrtest::failureOf([] { SysInfoSnapShot::getPropertyDisplayValue(std::nullopt); }),
              "NullPointerException: The variable \"valueStr\" cannot be null.");
    EXPECT_EQ(vntrtest::failureOf([] { SysInfoSnapShot::getDeviceDisplayName(nullptr); }),
              "NullPointerException: The variable \"device\" cannot be null.");
    EXPECT_EQ(vntrtest::failureOf([] { SysInfoSnapShot::getInstance().addProfileMessageEventListener(nullptr); }),
              "NullPointerException: The variable \"listener\" cannot be null.");
    // No run happens in this test, so the summary map is empty. getDeviceProperty with null
    // returns an empty result instead of throwing.
    EXPECT_TRUE(SysInfoSnapShot::getInstance().getSystemSummaryDisplayKeysAndValueMap().empty());
    EXPECT_TRUE(SysInfoSnapShot::getDeviceProperty(nullptr).empty());
}
