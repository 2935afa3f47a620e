#pragma once
// The process-wide entry to the diagnostic engine. The first request loads the engine's libraries
// in the order the engine configuration bundle lists them and switches the engine's logging on;
// afterwards the agent sets the engine's language and customer, creates test scripts and
// device-test pairs, hands out the machine model and finally shuts the engine down.
//
// Threads: getInstance is serialised, so concurrent first calls load the libraries once; close is
// serialised on the agent. The other operations may be called from any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DeviceTestPair.h"

namespace vntrinc {

namespace omrelbind {
class Device;
class Test;
}  // namespace omrelbind

class Machine;
class TestScript;

class DiagnosticAgent {
public:
    // The agent, made on first use (libraries loaded, engine logging on). An agent that close()
    // forgot stays valid for whoever still holds it.
    static DiagnosticAgent& getInstance();

    // Sets the engine's locale and customer from a language code: "" or none is "en"; "zh",
    // "zh_tw", "zh_mo" and "zh_hk" become Chinese with a country; a code with "-" or "_" is split
    // at the first of them into language and country ("pt-br", "de_DE"). IllegalArgumentException
    // when the engine has no language constant of the code's language (the locale stays set).
    void setLanguage(const std::optional<std::string>& language);
    // The machine model, made and registered as the enumeration observer on first use.
    Machine& getMachine();

    // Each makes the newest script (the receiver of every engine callback) and keeps it.
    // A script file: FileNotFoundException or MalformedInputException as TestScript::create;
    // NullPointerException naming "scriptFilePath" for an empty path.
    std::shared_ptr<TestScript> createDiagnosticScript(const std::filesystem::path& scriptFile);
    std::shared_ptr<TestScript> createDiagnosticScript(const std::vector<std::shared_ptr<DeviceTestPair>>& pairs,
                                                       int64_t passes);
    // A pair of an enumerated device and one of its tests (guids compared exactly); none, with an
    // error line in the log, when the device was not enumerated or the test is not one of its
    // tests. NullPointerException naming "device" or "test".
    std::shared_ptr<DeviceTestPair> createDeviceTestPair(const std::shared_ptr<omrelbind::Device>& device,
                                                         const std::shared_ptr<omrelbind::Test>& test);
    // The script made last; IllegalStateException "The testing script hasn't been created." when
    // none was.
    std::shared_ptr<TestScript> getTestingScript() const;

    // Forgets the process-wide agent (the next getInstance makes a new one and loads the libraries
    // again) and closes the machine, which stops the engine.
    void close();

    DiagnosticAgent(const DiagnosticAgent&) = delete;
    DiagnosticAgent& operator=(const DiagnosticAgent&) = delete;

private:
    DiagnosticAgent() = default;

    // Looks for "lib" + library + ".so" in vntrinc.lib.path (when absolute), then in the
    // installation folder, then by the system's library search. A library found nowhere is
    // logged and written to standard error; false then.
    static bool loadVNTLibrary(const std::string& library);
    static std::string getCustomer();
    static std::string getCustomerVariant();
    static bool isChineseLanguage(const std::string& code);
    static std::string getChineseLanguageCountry(const std::string& code);

    mutable std::mutex scriptMutex;
    std::shared_ptr<TestScript> testScript;
    std::mutex closeMutex;
};

}  // namespace vntrinc
