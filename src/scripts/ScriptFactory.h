#pragma once
// Script files in the scripts directory. An instance names one script file; the fixed instances
// name the whole-system script, the motherboard script and the test-set template. The static part
// writes device scripts for (test type, device) choices once per program run, keeps a registry of
// them, cleans the directory at start and deletes the scripts it wrote at shutdown.
//
// The scripts directory is settled once, at the first use of the class: "vntrinc.script.path",
// else "vntrinc.home", else the working folder, each followed by "scripts".

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScriptConstansts.h"

namespace vntrinc {

namespace omrelbind {
class Device;
}

// One choice of a device script request: a test type and the device to run it on.
class TestScriptDevicePair {
public:
    // NullPointerException naming "device" for none.
    TestScriptDevicePair(const ScriptConstansts& scriptName, std::shared_ptr<omrelbind::Device> device);
    const ScriptConstansts& getScriptConstantName() const { return scriptName; }
    const std::shared_ptr<omrelbind::Device>& getDevice() const { return device; }

private:
    ScriptConstansts scriptName;
    std::shared_ptr<omrelbind::Device> device;
};

class ScriptFactory {
public:
    static constexpr const char* scriptDirectory = "scripts";

    explicit ScriptFactory(std::optional<std::string> scriptName);

    // NullPointerException naming "scriptName" when the instance has no name.
    std::string getScriptName() const;
    std::string getScriptPath() const;
    // The scripts directory, the file separator and the name.
    std::string getScriptPathAndName() const;
    std::filesystem::path getScriptFile() const;

    static const std::shared_ptr<const ScriptFactory>& SYSTEM_SCRIPT();
    static const std::shared_ptr<const ScriptFactory>& MOTHERBOARD_SCRIPT();

    // The registered device script for the choices, written when this run has not written it yet
    // (a file of that name left on disk is rewritten, never trusted). Its name joins the test types
    // and ends with the short name of the last choice's device ("ab-c-Device_0.xml"). None when the
    // file could not be written (the error is logged). Test types that are not made of letters,
    // digits, "+" and "_", or no choice at all, raise IllegalArgumentException; a faulty template
    // raises the template's error. The test scenario over the file is made by the caller.
    static std::shared_ptr<const ScriptFactory> getFileScript(const std::vector<TestScriptDevicePair>& pairs);

    // Whether the file is the system script, the motherboard script or the template (absolute
    // paths compared ignoring case).
    static bool isSystemOrMotherboardOrTestScript(const std::optional<std::filesystem::path>& file);
    // Deletes the scripts written by this run and empties the registry; device short names stay.
    static void deleteScripts();
    // Deletes every plain file of the scripts directory but the fixed scripts and the template.
    static void cleanScriptsDirectory();

private:
    static const std::shared_ptr<const ScriptFactory>& TEST_XML();
    // The test sets that the template gives the pair's test type, bound to the pair's device.
    static std::string createTestSet(const TestScriptDevicePair& pair);

    std::optional<std::string> scriptName;
};

}  // namespace vntrinc
