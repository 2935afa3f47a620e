/*
 * SnapshotFixture::SetUp stages an installation by copying the shipped configuration files and
 * resources and linking the binding library. It then points the registry store setting at the
 * staged folder, selects the fixture machine through VNTR_MACHINE, and makes ProcessExit throw
 * ExitRequested so that exitCodeOf can catch a call's end code. The fixture's RecordingUi is
 * installed as the SnapshotUi, so dialogs are stored rather than shown and a window run profiles
 * directly in stand-alone mode. Tests seed the store through WindowsRegistry, then read it back as
 * text with dumpStore or search the staged log with logLines.
 */
#pragma once
// Helpers of the snapshot tool's tests in this process: a staged installation with the shipped
// snapshot configuration and bundles, a registry store of the test's own, the system-information
// engine on a fixture machine, the exit hook and a user interface that records its dialogs.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FakeSystem.h"
#include "TestSupport.h"
#include "runtime/Installation.h"
#include "runtime/ProcessExit.h"
#include "runtime/Settings.h"
#include "runtime/WindowsRegistry.h"
#include "snapshot/SnapshotUi.h"
#include "snapshot/SysInfoSnapShot.h"

namespace snapshottest {

namespace fs = std::filesystem;
using namespace vntrinc;

inline const std::string TOOL_KEY = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Snapshot";
// The OOBE completion flag's two locations: the plain path and its WOW6432Node twin; seedOobe32
// writes only the first.
inline const std::string OOBE32 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Setup";
inline const std::string OOBE64 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vantrel\\Setup";
// The start-up entry key; the program test expects the snapshot's value here to be emptied by the
// start that profiles.
inline const std::string RUN_KEY = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

inline fs::path dataDir() { return vntrtest::sourceDir() / "src/snapshot/tests/data"; }
inline fs::path pelgraMachines() { return vntrtest::sourceDir() / "src/engine/bindings/pelgrabind/tests/machines"; }
// Overwrites VNTR_MACHINE (third argument 1) for the whole process; TearDown unsets it so it does
// not reach later tests.
inline void useMachine(const fs::path& machine) { ::setenv("VNTR_MACHINE", machine.c_str(), 1); }

// Records every dialog and answers with a chosen button.
class RecordingUi : public SnapshotUi {
public:
    struct Dialog {
        std::string title, message;
        std::vector<std::string> buttons;
    };
    // Stores the dialog and returns answer whatever buttons were offered; a test sets answer
    // beforehand to pick the pressed button.
    int createErrorDialog(const std::string& title, const std::string& message,
                          const std::vector<std::string>& buttons) override {
        dialogs.push_back({title, message, buttons});
        return answer;
    }
    // Counts the window run and profiles in stand-alone mode instead of showing a window, so a
    // test sees both that the window path was taken and what profiling stored.
    void runGUIMode(SysInfoSnapShot& snapshot) override {
        ++windowRuns;
        snapshot.setMode(SnapShotModeEnum::STAND_ALONE_MODE);
        snapshot.profileSystem();
    }
    std::vector<Dialog> dialogs;
    int answer = 0;
    int windowRuns = 0;
};

// Because SetUp makes ProcessExit throw, the caught code is the one the process would have ended
// with: a call exiting with 3 yields 3, while 1000 marks a call that returned normally.
inline int exitCodeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const ExitRequested& e) {
        return e.code;
    }
    return 1000;  // did not end the process
}

class SnapshotFixture : public ::testing::Test {
protected:
    // Only three configuration files and the Resources folder are copied; the binding library is
    // linked, so the staged tree loads the built one.
    void SetUp() override {
        for (const char* f : {"Configuration/Profiler.properties", "Configuration/pelgra.properties",
                              "Configuration/profileFilter.xml"})
            fs::copy_file(vntrtest::installTree() / f, staged / f);
        for (const auto& entry : fs::directory_iterator(vntrtest::installTree() / "Resources"))
            fs::copy_file(entry.path(), staged / ("Resources/" + entry.path().filename().string()));
        fs::create_symlink(vntrtest::installTree() / "libPelgraBind.so", staged / "libPelgraBind.so");
        staged.writeConfig({{"vntrinc.customer", "linux"}, {"vntrinc.language", "en"}});
        Settings::set("vntrinc.registry.store", (staged / "registry.xml").string());
        useMachine(vntrtest::installTree() / "Machines/sample-machine.xml");
        vntrtest::fakeAdministrator(true);
        ProcessExit::throwOnExit();
        SnapshotUi::set(ui);
        // Shortens the silent run's wait to 20 ms so silent starts do not slow the tests.
        SysInfoSnapShot::setSilentWaitMillis(20);
        profiles = work / "profiles";
    }
    // Only VNTR_MACHINE is undone here; the store setting, UI and exit hook are set again by the
    // next SetUp.
    void TearDown() override { ::unsetenv("VNTR_MACHINE"); }

    // Points ProfilePath at work/profiles so profile files land in the test's own temporary
    // folder.
    void seedProfileFolder() { WindowsRegistry::setStringValue(TOOL_KEY, "ProfilePath", profiles.string()); }
    void seedOobe32(std::int64_t v) { WindowsRegistry::setIntegerValue(OOBE32, "OOBEComplete", v); }

    // The store as text: every key and value in order.
    std::string dumpStore() const {
        pugi::xml_document doc;
        doc.load_file((staged / "registry.xml").c_str());
        std::string out;
        // Each key gives its path line, then a line per value such as "  integer MaxRun=3"; values
        // keep the store's order, so a test also checks where a value was added.
        for (pugi::xml_node key : doc.child("registry").children("key")) {
            out += std::string(key.attribute("path").value()) + "\n";
            for (pugi::xml_node v : key.children())
                out += std::string("  ") + v.name() + " " + v.attribute("name").value() + "=" +
                       v.attribute("value").value() + "\n";
        }
        return out;
    }
    // Whole log lines containing fragment, in file order; empty when it never appears.
    std::vector<std::string> logLines(const std::string& fragment) const {
        std::vector<std::string> found;
        for (const auto& line : vntrtest::readLines(staged.logFile()))
            if (line.find(fragment) != std::string::npos) found.push_back(line);
        return found;
    }

    vntrtest::StagedInstallation staged;
    vntrtest::TempDir work;
    fs::path profiles;
    // Shared, so SnapshotUi::set and the fixture hold the same recorder whose dialogs and
    // windowRuns tests read.
    std::shared_ptr<RecordingUi> ui = std::make_shared<RecordingUi>();
};

}  // namespace snapshottest
