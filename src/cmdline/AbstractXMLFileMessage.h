#pragma once
// The results-file message of a running script: it follows the script's overall state and records
// the message events of its tests, which the close writes to the event log.
//
// Threads: the state and the events arrive on engine threads while the main thread writes the file
// and the close copies the events; both live in one block guarded by its own lock. The monitors
// hold that block, not the message, so a late callback never reaches a destroyed message, and not
// the script, which holds them.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IXMLFileMessage.h"
#include "engine/ITestMessageEvent.h"

namespace vntrinc {

namespace omrelbind {
class TestState;
}
class TestScript;

class AbstractXMLFileMessage : public IXMLFileMessage {
public:
    using EventArray = std::vector<std::shared_ptr<ITestMessageEvent>>;

    const int32_t NORMAL_TIMEOUT = 500;
    const int32_t HARDDRIVE_TIMEOUT = 8000;

    ~AbstractXMLFileMessage() override;

    // "Running" (running, initialising, aborting), "Done" (exited, undefined) or "" with a warning.
    std::string getOverallStatus() final;
    std::string getPageTitle() final;
    std::string getCOL3() final;
    // A failure to write is logged and the file keeps its last content; a failure while the text
    // is built passes to the caller and leaves the file as it was.
    std::filesystem::path createMessageFile(Write write) final;
    // 8000 while a test of the hard drive self-monitoring module ("vntrsmart") runs, else 500.
    int32_t getTimeOutValue() final;
    // Whether the last createMessageFile wrote the file.
    bool lastWriteSucceeded() const { return lastWriteOk; }
    // The recorded events in the order recorded (a copy).
    EventArray getEventMessages() const;
    const std::shared_ptr<TestScript>& getTestScript() const { return testScript; }

    // For a script whose thread has ended without a final state reported: takes the state from the
    // engine; none counts as exited.
    void readOverallStateFromEngine();

protected:
    // NullPointerException naming "testScript" or "testScriptFile". Attaches the monitors.
    AbstractXMLFileMessage(const std::shared_ptr<TestScript>& testScript, const std::filesystem::path& testScriptFile);

    const std::filesystem::path& getTestScriptFile() const { return testScriptFile; }
    std::string getScriptName() const;
    // The title and the third heading for a status.
    std::string pageTitle(const std::string& status) const;
    std::string col3(const std::string& status) const;
    // The recorded error events (a copy), for the error codes.
    EventArray getErrorEventMessages() const;
    // What the run (by its guid) covered, from its last recorded coverage event; none when its test
    // covered all of its device.
    std::optional<std::string> getCoverage(const std::string& runGuid) const;

private:
    struct Recorded;
    class ScriptStateMonitor;
    class TestMessageEventMonitor;

    void addListeners(const std::shared_ptr<TestScript>& script);
    std::string currentDeviceName() const;

    std::shared_ptr<Recorded> recorded;
    std::atomic<bool> lastWriteOk{false};
    std::shared_ptr<TestScript> testScript;
    std::filesystem::path testScriptFile;
};

}  // namespace vntrinc
