#pragma once
// The default running page: the overall block (overall percent, the KVO_RSS time left, the current
// progress message, Cancel), then per device of the scenario a header and a table with one row per
// test (AdvancedTestRows.h). It starts the run on a thread of its own, cancels it on request and
// collects the tests' message events for the results page.

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include <memory>
#include <vector>

#include "AbstractTestRunningPage.h"

#include <atomic>


namespace vntrinc {

class DiagnosticTestGUIContainer;
class DiagnosticTestNameUpdater;
class DiagnosticTest;
namespace omrelbind {
class Device;
}

class AdvTestRunningPage : public AbstractTestRunningPage {
public:
    // Creates the page on first use, then reloads it with scriptType (events emptied, scenario
    // replaced). NullPointerException naming "scriptType".
    static std::shared_ptr<AdvTestRunningPage> getInstance(const std::shared_ptr<IScriptType>& scriptType);

    QString getPageTitle() override;
    QString getPageDescription() override;
    // UI thread. NullPointerException naming "parent".
    void createComposite(QWidget* parent) override;

    // The rows of the last build, in page order.
    const std::vector<std::shared_ptr<DiagnosticTestGUIContainer>>& getRows() const { return rows; }
    QLabel* getCurrentTestProgressLabel() const { return currentTestProgressLabel; }
    // Any thread: a test has begun its run of that pass (1 for the first); the caption of the
    // overall progress follows the highest pass begun.
    void passBegun(int pass);

private:
    AdvTestRunningPage() = default;
    void reload(const std::shared_ptr<IScriptType>& scriptType);
    void addOverallGUI(QWidget* parent);
    void addDetailedHeaderGUI(QWidget* parent);
    void createDeviceOutputTable(QWidget* parentComp, const std::shared_ptr<omrelbind::Device>& device);
    void createDeviceInformationLinks(QWidget* parentComp, const std::shared_ptr<omrelbind::Device>& device, int titles);
    void createDeviceTestingGUI(QWidget* parentComp, const std::shared_ptr<omrelbind::Device>& device,
                                const std::vector<QString>& titles);
    void createTestResultLine(QWidget* table, const std::shared_ptr<DiagnosticTest>& test,
                              const DiagnosticTestNameUpdater& updater, int index, bool loopCell);
    // UI thread: wait cursor on the page area, Cancel disabled, one abort on a new thread.
    void cancel();

    // The caption of the overall progress; for a run of several passes it names the pass.
    QString overallCaption() const;

    QPointer<QLabel> currentTestProgressLabel;
    QPointer<QLabel> overallCaptionLabel;
    std::atomic<int> shownPass{0};
    QPointer<QObject> widthFollower;  // keeps the rows' wrapping labels at their share of the width
    std::vector<std::shared_ptr<DiagnosticTestGUIContainer>> rows;
};

}  // namespace vntrinc
