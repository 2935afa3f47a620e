#pragma once
// What a finished test run found: per tested device a block with its picture and name (a link to
// the device information when it has properties to show) and a table with a row per test run
// (result, test name, error code), the hints of failed runs, then the event-log links and the way
// back to the device category shown last.
//
// How a finished run reaches the page (UI thread):
//
//     auto page = PageHost::get().getPageFactory().getTestResultsPage(scriptType, events);
//     PageHost::get().addPage(page, PageType::RESULTS_PAGE);
//     PageHost::get().showPage(PageType::RESULTS_PAGE);
//
// scriptType is the scenario that has just run (it is copied into a CachedScriptType at once, so
// a later reset or replacement of the live scenario changes nothing here); events are the run's
// message events in arrival order, as the engine client's listeners collected them (the page
// keeps its own copy of the array; the events themselves are shared). The engine's runs must still
// be those of the scenario's script: the page reads results and tests from them at every build.
//
// One page for the process; every hand-over replaces the run it shows, and every showing builds
// the content anew from the data held.

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "widgets/Page.h"

class QColor;
class QWidget;

namespace vntrinc {

class CachedScriptType;
class DevicePropertyParser;
class DiagnosticTestNameUpdater;
class IScriptType;
class ITestMessageEvent;
class LinkLabel;
namespace omrelbind {
class Device;
class Test;
class TestRun;
}  // namespace omrelbind

class TestResultsPage : public AbstractPage {
public:
    using EventArray = std::vector<std::shared_ptr<ITestMessageEvent>>;

    // Makes the page on first use, then freezes the scenario's answers and keeps the events.
    // NullPointerException naming "scriptType" (the previous run then stays).
    static std::shared_ptr<TestResultsPage> getInstance(const std::shared_ptr<IScriptType>& scriptType,
                                                        const EventArray& events);

    QString getPageTitle() override;
    QString getPageDescription() override;
    // NullPointerException naming "cachedScriptType" before the first hand-over.
    void createComposite(QWidget* parent) override;

    // The copy of the run's scenario; NullPointerException naming "cachedScriptType" when none.
    std::shared_ptr<CachedScriptType> getScriptType() const;
    const EventArray& getEventList() const { return eventArray; }

    // The links of the last build.
    LinkLabel* getLogImage() const { return logImage; }
    LinkLabel* getLogLink() const { return logLink; }
    LinkLabel* getBackLabel() const { return backLabel; }

    // The hints of a failed run at its position in the scenario's run list: the modem suggestions
    // of a failed dial-tone test, then the distinct non-empty tips that the run's engine events
    // carried, in arrival order (taken from the handed-over message events).
    std::vector<std::string> getUpdatedToolTips(const std::shared_ptr<omrelbind::TestRun>& testRun);
    // A passed run's own account of what it tested: its last informative message, if any.
    std::vector<std::string> getPassSummary(const std::shared_ptr<omrelbind::TestRun>& testRun) const;
    // The first real error code that the groups of the events give for the run; "---" otherwise.
    std::string getErrorCode(const std::shared_ptr<omrelbind::TestRun>& testRun, EventArray events) const;
    static bool isFailedDialtoneTest(const std::shared_ptr<omrelbind::TestRun>& testRun);
    static bool isFailedCableTest(const std::shared_ptr<omrelbind::TestRun>& testRun);

    // The bullet indent of the hints, and whether Help and Support rows are shown: both follow
    // the setting "os.name" ("Windows M" or "XP").
    static bool isHelpAndSupportSystem();

private:
    TestResultsPage();

    void addInformationPromptGUI(QWidget* grid);
    void createDeviceOutputTable(const std::shared_ptr<omrelbind::Device>& device, QWidget* grid);
    void createDeviceInformationLinks(QWidget* deviceArea, const std::shared_ptr<omrelbind::Device>& device);
    void createTestResultOutputLine(const std::shared_ptr<omrelbind::TestRun>& testRun, QWidget* grid,
                                    const std::shared_ptr<DiagnosticTestNameUpdater>& updatedTestName, int index);
    std::string getTestResultString(const std::shared_ptr<omrelbind::TestRun>& testRun) const;
    std::string getTestNameDisplay(const std::shared_ptr<DiagnosticTestNameUpdater>& updatedTestName, int index,
                                   const std::shared_ptr<omrelbind::Test>& test) const;
    void createToolTipGUI(QWidget* grid, const QColor& bgColor, const std::vector<std::string>& toolTips);
    void createHelpAndSupportGUI(QWidget* grid, const QColor& bgColor, const std::shared_ptr<omrelbind::Test>& test);
    void createLinks(QWidget* parent);

    std::vector<QString> columnTitles;
    DevicePropertyParser* devicePropertyParser = nullptr;
    std::shared_ptr<CachedScriptType> cachedScriptType;
    EventArray eventArray;
    LinkLabel* logImage = nullptr;
    LinkLabel* logLink = nullptr;
    LinkLabel* backLabel = nullptr;
};

}  // namespace vntrinc
