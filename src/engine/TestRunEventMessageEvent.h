#pragma once
// One engine event of a test run (error, warning, information or progress).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AbstractTestMessageEvent.h"

namespace vntrinc {

namespace omrelbind {
class TestRunEvent;
}

class TestRunEventMessageEvent : public AbstractTestMessageEvent {
public:
    // NullPointerException naming "testRun" or "testRunEvent".
    TestRunEventMessageEvent(const std::shared_ptr<omrelbind::TestRun>& testRun,
                             const std::shared_ptr<omrelbind::TestRunEvent>& testRunEvent);

    // ERR, INFORMATIVE and WARNING map to their messages; any other type (PROGRESS, or one the
    // program does not know) is logged and taken as informative.
    const MessageEventTypeEnum& getEventType() const override;
    // The engine's texts, "-" where the event has none.
    std::string getDescription() const override;
    std::string getKey() const;
    std::string getSourceFile() const;
    int64_t getSourceLine() const;
    std::string getTip() const;
    // The customer event code, as the engine gives it.
    std::optional<std::string> getEventCode() const;

    const std::shared_ptr<omrelbind::TestRunEvent>& getTestRunEvent() const { return testRunEvent; }

    // Whether the event says, in a few words, what a test that covered only part of its device
    // covered (an informative event with the key of vntr/event_keys.h).
    bool isCoverage() const;
    // What the run (by its guid) covered: the text of its last coverage event among the events;
    // none when its test covered all of its device or said nothing.
    static std::optional<std::string> getCoverage(const std::vector<std::shared_ptr<ITestMessageEvent>>& events,
                                                  const std::string& runGuid);
    // The run's guid and what it covered, when the event is a coverage event with a text.
    static std::optional<std::pair<std::string, std::string>> coverageOf(const ITestMessageEvent& event);

private:
    std::shared_ptr<omrelbind::TestRunEvent> testRunEvent;
};

}  // namespace vntrinc
