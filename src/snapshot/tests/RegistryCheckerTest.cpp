/*
 * Tests SnapShotRegistryChecker: the run counter and start-up entry that choose the start mode,
 * the OOBE flag lookup, recording and clearing of the baseline and current profile, and creation
 * of the profile folder. Most cases rewrite the staged registry.xml to empty and then set only the
 * values they need through WindowsRegistry before building a checker. This order matters because
 * the constructor reads the configuration file and makes the profile folder. The starts helper
 * follows the order a real start uses, reading the mode before the counter is advanced, and
 * records the mode, counter and Run entry after each step. The clearing tests check that deletion
 * stays inside the profile folder whatever paths the registry holds.
 */
#include "SnapshotTestSupport.h"

#include <optional>

#include "runtime/Exceptions.h"

using namespace snapshottest;

namespace {

class RegistryChecker : public SnapshotFixture {
protected:
    // Returns nullopt when RunCount is absent, which is not the same as a stored 0.
    std::optional<std::int64_t> counter() const {
        if (!WindowsRegistry::integerValueExists(TOOL_KEY, "RunCount")) return std::nullopt;
        return WindowsRegistry::getIntegerValue(TOOL_KEY, "RunCount");
    }
    std::string runEntry() const { return WindowsRegistry::getStringValue(RUN_KEY, "VantrelSnapshot").value_or("<none>"); }
    std::string value(const std::string& name) const {
        return WindowsRegistry::getStringValue(TOOL_KEY, name).value_or("<none>");
    }
};

// One observed start: the mode chosen and the counter and Run entry left after it.
struct Start {
    std::string mode;
    std::int64_t counterAfter;
    std::string entryAfter;
};

// Starts as the entry drives them: the mode is read first, then the counter advanced.
std::vector<Start> starts(SnapShotRegistryChecker& checker, int n, const std::function<std::int64_t()>& counter,
                          const std::function<std::string()>& entry) {
    std::vector<Start> seen;
    for (int i = 0; i < n; ++i) {
        // The mode is taken before updateRunCount, so it reflects the counter as this start found
        // it.
        const SnapshotRegistryMode& mode = checker.getRegistryMode();
        checker.updateRunCount();
        seen.push_back({mode.toString(), counter(), entry()});
    }
    return seen;
}

}  // namespace

// The counter across starts for several maxima: missing (3 with a warning), 3, 0, negative and
// 2^32 - 1 (its low 32 bits: -1).
TEST_F(RegistryChecker, RunCounterAcrossStartsFollowsTheMaximum) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> maximum;
        std::vector<Start> expected;
    } cases[] = {
        {"missing", std::nullopt,
         {{"NO_OP_MODE", 1, "vntr5qelw32 -r"}, {"NO_OP_MODE", 2, "vntr5qelw32 -r"}, {"NO_OP_MODE", 3, "vntr5qelw32 -r"},
          {"RUN_SILIENT_MODE", 4, ""}, {"RUN_NORMAL_MODE", 4, ""}}},
        {"3", 3,
         {{"NO_OP_MODE", 1, "vntr5qelw32 -r"}, {"NO_OP_MODE", 2, "vntr5qelw32 -r"}, {"NO_OP_MODE", 3, "vntr5qelw32 -r"},
          {"RUN_SILIENT_MODE", 4, ""}, {"RUN_NORMAL_MODE", 4, ""}}},
        {"0", 0, {{"NO_OP_MODE", 1, ""}, {"RUN_NORMAL_MODE", 1, ""}, {"RUN_NORMAL_MODE", 1, ""}}},
        {"negative", -2,
         {{"NO_OP_MODE", 0, "vntr5qelw32 -r"}, {"RUN_NORMAL_MODE", 0, "vntr5qelw32 -r"},
          {"RUN_NORMAL_MODE", 0, "vntr5qelw32 -r"}}},
        {"2^32-1", 4294967295LL,
         {{"NO_OP_MODE", 0, "vntr5qelw32 -r"}, {"RUN_NORMAL_MODE", 0, "vntr5qelw32 -r"},
          {"RUN_NORMAL_MODE", 0, "vntr5qelw32 -r"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty registry.xml resets the registry, so no counter, maximum or entry carries over
        // from the last case.
        vntrtest::writeFile(staged / "registry.xml", "");
        // The entry is written again each time because earlier cases empty it.
        WindowsRegistry::setStringValue(RUN_KEY, "VantrelSnapshot", "vntr5qelw32 -r");
        if (c.maximum) WindowsRegistry::setIntegerValue(TOOL_KEY, "MaxRun", *c.maximum);
        SnapShotRegistryChecker checker;
        // -100 stands for an absent counter, and no expected count uses that value.
        auto seen = starts(checker, static_cast<int>(c.expected.size()), [this] { return counter().value_or(-100); },
                           [this] { return runEntry(); });
        ASSERT_EQ(seen.size(), c.expected.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE("start " + std::to_string(i + 1));
            EXPECT_EQ(seen[i].mode, c.expected[i].mode);
            EXPECT_EQ(seen[i].counterAfter, c.expected[i].counterAfter);
            EXPECT_EQ(seen[i].entryAfter, c.expected[i].entryAfter);
        }
        EXPECT_FALSE(WindowsRegistry::integerValueExists(TOOL_KEY, "MaxRun") && !c.maximum) << "the default is never written";
    }
    // These warnings come from the missing-maximum case, where neither RunCount nor MaxRun existed
    // at the start.
    EXPECT_FALSE(logLines("The registry key: " + TOOL_KEY + "\\RunCount, has not been set.  Setting RunCount to 0").empty());
    EXPECT_FALSE(logLines("The maxRun registry value couldn't be found.  Setting max run to default of 3.").empty());
}

// Forcing takes the counter past the maximum and empties the entry; a registry that refuses the
// counter's writes ends the loop instead of spinning.
TEST_F(RegistryChecker, ForcingTheRunSettingsIsBounded) {
    WindowsRegistry::setStringValue(RUN_KEY, "VantrelSnapshot", "vntr5qelw32 -r");
    {
        SnapShotRegistryChecker checker;
        // With the default maximum of 3, forcing leaves the counter at 4 and the entry emptied,
        // the same state the fourth start reaches.
        checker.forceRegistryRunSettings();
        EXPECT_EQ(counter(), 4);
        EXPECT_EQ(runEntry(), "");
    }
    {
        vntrtest::writeFile(staged / "registry.xml", "");
        WindowsRegistry::setIntegerValue(TOOL_KEY, "MaxRun", -5);
        WindowsRegistry::setStringValue(RUN_KEY, "VantrelSnapshot", "vntr5qelw32 -r");
        SnapShotRegistryChecker checker;
        // With a negative maximum, forcing leaves the counter at 0 but still empties the entry.
        checker.forceRegistryRunSettings();
        EXPECT_EQ(counter(), 0);
        EXPECT_EQ(runEntry(), "");
    }
    {
        // A counter name the store refuses: no write ever takes.
        vntrtest::writeFile(staged / "registry.xml", "");
        std::string props = vntrtest::readFile(staged / "Configuration/Profiler.properties");
        vntrtest::writeFile(staged / "Configuration/Profiler.properties",
                            props.replace(props.find("p_runCount=RunCount"), 19, "p_runCount=Bad\\u0001Name"));
        SnapShotRegistryChecker checker;
        checker.forceRegistryRunSettings();
        // The call returns after logging instead of retrying the write forever.
        EXPECT_FALSE(logLines("The run counter could not be advanced in the registry").empty());
    }
}

TEST_F(RegistryChecker, OobeFlagIsReadAtTheFirstLocationThatHoldsOne) {
    struct Case {
        std::optional<std::int64_t> at32, at64;
        bool expected;
        const char* warning;
    } cases[] = {
        {1, std::nullopt, true, nullptr},
        {0, 1, false, "The OOBE32 registry is not set to 1, its set to: 0"},
        {std::nullopt, 1, true, nullptr},
        {std::nullopt, 7, false, "The OOBE64 registry is not set to 1, its set to: 7"},
        {std::nullopt, std::nullopt, false, "The OOBE registry key couldn't be found.  OOBE_REGISTRY_PATH64: "},
    };
    for (const auto& c : cases) {
        vntrtest::writeFile(staged / "registry.xml", "");
        if (c.at32) WindowsRegistry::setIntegerValue(OOBE32, "OOBEComplete", *c.at32);
        if (c.at64) WindowsRegistry::setIntegerValue(OOBE64, "OOBEComplete", *c.at64);
        SnapShotRegistryChecker checker;
        EXPECT_EQ(checker.isOOBESet(), c.expected);
        if (c.warning) {
            EXPECT_FALSE(logLines(c.warning).empty()) << c.warning;
        }
    }
    // Only the last case has both values missing, so the line naming PATH32 appears exactly once.
    EXPECT_EQ(logLines("The OOBE registry key couldn't be found.  OOBE_REGISTRY_PATH32: " + OOBE32 +
                       ", OOBEKEY: OOBEComplete")
                  .size(),
              1u);
}

// The baseline: registered when both values are set (the file is not looked at), repaired to
// "base.xml" when that file and the marker are in the folder, cleared with its files.
TEST_F(RegistryChecker, BaselineIsRegisteredRepairedAndCleared) {
    seedProfileFolder();
    SnapShotRegistryChecker checker;
    // The checker makes the profile folder while it is built.
    ASSERT_TRUE(fs::is_directory(profiles)) << "made at construction";

    EXPECT_FALSE(checker.isBaseLineProfilePresent());
    WindowsRegistry::setStringValue(TOOL_KEY, "BaseLine", "gone.xml");
    // A recorded name is enough; gone.xml does not exist.
    EXPECT_TRUE(checker.isBaseLineProfilePresent());
    // The recorded name is joined to the profile folder.
    EXPECT_EQ(checker.getBaseLineProfileNameAndPath(), (profiles / "gone.xml").string());
    EXPECT_TRUE(checker.isFirstTimeCollectingOriginalProfile());

    WindowsRegistry::setStringValue(TOOL_KEY, "BaseLine", "");
    vntrtest::writeFile(profiles / "base.xml", "<profile/>");
    // base.xml on its own does not bring back the baseline, and the registry value stays empty.
    EXPECT_FALSE(checker.isBaseLineProfilePresent()) << "no marker";
    EXPECT_EQ(value("BaseLine"), "");
    vntrtest::writeFile(profiles / "profileBase.info", "baseline=base.xml\n");
    // With the marker file present as well, the check writes "base.xml" back into BaseLine.
    EXPECT_TRUE(checker.isBaseLineProfilePresent());
    EXPECT_EQ(value("BaseLine"), "base.xml");

    vntrtest::writeFile(profiles / "current.xml", "<profile/>");
    checker.writeCurrentProfile(profiles / "current.xml");
    // writeCurrentProfile stores the absolute path, and it refuses a file that does not exist.
    EXPECT_EQ(value("currentProflie"), fs::absolute(profiles / "current.xml").string());
    // Once a current profile is recorded, this is no longer the first collection.
    EXPECT_FALSE(checker.isFirstTimeCollectingOriginalProfile());
    EXPECT_EQ(vntrtest::failureOf([&] { checker.writeCurrentProfile(profiles / "none.xml"); }),
              "FileNotFoundException: The file does not exist: " + (profiles / "none.xml").string());

    // Clearing empties both values and deletes the baseline file, the marker and the current
    // profile.
    checker.clearBaseLineRegistry();
    EXPECT_EQ(value("BaseLine"), "");
    EXPECT_EQ(value("currentProflie"), "");
    EXPECT_FALSE(fs::exists(profiles / "base.xml"));
    EXPECT_FALSE(fs::exists(profiles / "profileBase.info"));
    EXPECT_FALSE(fs::exists(profiles / "current.xml"));
    EXPECT_FALSE(checker.isFirstTimeCollectingOriginalProfile());

    // Clearing again with the name already empty leaves the folder itself alone.
    vntrtest::writeFile(profiles / "profileBase.info", "x");
    // The marker is deleted even though BaseLine is already empty.
    checker.clearBaseLineRegistry();
    EXPECT_TRUE(fs::is_directory(profiles));
    EXPECT_FALSE(fs::exists(profiles / "profileBase.info"));
}

// Nothing outside the profile folder is deleted, whatever the registry names.
TEST_F(RegistryChecker, ClearingDeletesOnlyInsideTheProfileFolder) {
    seedProfileFolder();
    SnapShotRegistryChecker checker;
    fs::path outside = work / "outside.xml";
    fs::path linked = work / "linked.xml";
    vntrtest::writeFile(outside, "keep");
    vntrtest::writeFile(linked, "keep");

    struct Case {
        const char* name;
        std::string baseline, current;
    } cases[] = {
        {"current profile outside", "", outside.string()},
        {"baseline with ../", "../outside.xml", ""},
        {"link inside pointing out", "link.xml", (profiles / "link.xml").string()},
    };
    // The link is made once, before the loop, and all three cases run against it.
    fs::create_symlink(linked, profiles / "link.xml");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowsRegistry::setStringValue(TOOL_KEY, "BaseLine", c.baseline);
        WindowsRegistry::setStringValue(TOOL_KEY, "currentProflie", c.current);
        checker.clearBaseLineRegistry();
        EXPECT_EQ(vntrtest::readFile(outside), "keep");
        EXPECT_EQ(vntrtest::readFile(linked), "keep");
        EXPECT_TRUE(fs::is_symlink(profiles / "link.xml"));
        EXPECT_EQ(value("BaseLine"), "");
        EXPECT_EQ(value("currentProflie"), "");
    }
    // Each case should log at least one refusal.
    EXPECT_GE(logLines("Not deleted: ").size(), 3u);
}

TEST_F(RegistryChecker, MissingConfigurationAndKeys) {
    fs::remove(staged / "Configuration/Profiler.properties");
    // Without the configuration file the constructor throws, naming the expected path.
    EXPECT_EQ(vntrtest::failureOf([] { SnapShotRegistryChecker checker; }),
              "FileNotFoundException: The snapshot configuration file " +
                  (staged / "Configuration/Profiler.properties").string() + " does not exist.");

    // Without p_run the entry that gets emptied is named by the placeholder.
    vntrtest::writeFile(staged / "Configuration/Profiler.properties",
                        "p_profilerRegPath=" + std::string("HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Vantrel\\\\Snapshot\n") +
                            "p_runCount=RunCount\np_maxRun=MaxRun\n");
    WindowsRegistry::setIntegerValue(TOOL_KEY, "RunCount", 3);
    SnapShotRegistryChecker checker;
    // A counter of 3 makes the update empty the Run entry, found here under the placeholder name
    // because p_run is missing.
    checker.updateRunCount();
    EXPECT_EQ(WindowsRegistry::getStringValue(RUN_KEY, "<key=\"p_run\">"), std::optional<std::string>(""));
    EXPECT_FALSE(logLines("Couldn't find key: p_run in properties file: ").empty());
    // The version falls back to "Not available".
    EXPECT_EQ(checker.getVersionNumber(), "Not available");
}

// The profile folder is made at construction: one level where the folder is the user's choice, with
// its parents when it lies in the state folder, and refused where the state folder is open to others.
TEST_F(RegistryChecker, ProfileFolderInTheStateFolderIsMadeWithItsParents) {
    // VNTR_STATE_FOLDER points the state folder here for this test only and is unset at the end.
    const fs::path state = work / "var" / "lib" / "vantrel";
    ::setenv("VNTR_STATE_FOLDER", state.c_str(), 1);
    struct Case {
        const char* name;
        fs::path folder;
        bool made;
    };
    const Case cases[] = {
        {"in the state folder, nothing there yet", state / "profiles", true},
        {"elsewhere, parent missing", work / "none" / "profiles", false},
        {"elsewhere, parent present", work / "profiles", true},
    };
    for (const Case& c : cases) {
        WindowsRegistry::setStringValue(TOOL_KEY, "ProfilePath", c.folder.string());
        if (c.made) {
            SnapShotRegistryChecker checker;
            EXPECT_TRUE(fs::is_directory(c.folder)) << c.name;
            // A folder that is made gets mode 0755.
            EXPECT_EQ(fs::status(c.folder).permissions(), fs::perms(0755)) << c.name;
        } else {
            // Outside the state folder only one level is made, so a missing parent ends in
            // FileNotFoundException and nothing is created. The message has two spaces before the
            // path.
            EXPECT_EQ(vntrtest::failureOf([] { SnapShotRegistryChecker checker; }),
                      "FileNotFoundException: Missing profile path: The file does not exist:  " + c.folder.string())
                << c.name;
            EXPECT_FALSE(fs::exists(c.folder.parent_path())) << c.name;
        }
    }
    // The parents made inside the state folder are also 0755, checked here at var.
    EXPECT_EQ(fs::status(work / "var").permissions(), fs::perms(0755));

    fs::remove(state / "profiles");
    // With the state folder set to 0777 the checker refuses it, makes no profile folder and logs
    // the state folder's path.
    fs::permissions(state, fs::perms(0777));
    WindowsRegistry::setStringValue(TOOL_KEY, "ProfilePath", (state / "profiles").string());
    EXPECT_NE(vntrtest::failureOf([] { SnapShotRegistryChecker checker; }).find("Missing profile path"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(state / "profiles"));
    EXPECT_FALSE(logLines("The state folder \"" + state.string() + "\" cannot be used: ").empty());
    ::unsetenv("VNTR_STATE_FOLDER");
}
