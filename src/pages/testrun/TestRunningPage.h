#pragma once
// The standard running page (setting adv.test.running.page "false"): the overall block, then one
// table of all test runs of the script with result, description, progress and, for NORVANE with
// several passes, a loop column. Each row's monitors follow its test on the engine's threads and
// post every change to the UI thread.

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTableWidget>

#include <memory>
#include <mutex>
#include <vector>

#include "AbstractTestRunningPage.h"
#include "engine/EngineListeners.h"
#include "widgets/GradientLabel.h"

namespace vntrinc {

class TestScript;
class TestMessageChangeMonitor;
namespace omrelbind {
class TestRun;
}

class TestRunningPage : public AbstractTestRunningPage {
public:
    static constexpr int RESULT_COLUMN = 0;
    static constexpr int DESCRIPTION_COLUMN = 1;
    static constexpr int PROGRESS_COLUMN = 2;
    static constexpr int LOOP_COLUMN = 3;

    // Creates the page on first use, then reloads it with scriptType (rows, widths and events
    // afresh). NullPointerException naming "scriptType".
    static std::shared_ptr<TestRunningPage> getInstance(const std::shared_ptr<IScriptType>& scriptType);

    QString getPageTitle() override;
    QString getPageDescription() override;
    // UI thread. NullPointerException naming "parent".
    void createComposite(QWidget* parent) override;

    // The number of test runs of an engine script. NullPointerException naming "script".
    static int getSubTestLength(const std::shared_ptr<omrelbind::Script>& script);

    QTableWidget* getTable() const { return table; }
    QLabel* getCurrentTestProgressLabel() const { return currentTestProgressLabel; }
    int rowCount() const { return static_cast<int>(subTestResultLabels.size()); }
    GradientLabel* getResultLabel(int row) const { return subTestResultLabels.at(row); }
    GradientLabel* getDescriptionLabel(int row) const { return subTestDescriptions.at(row); }
    GradientLabel* getPercentLabel(int row) const { return subTestProgressValue.at(row); }
    QProgressBar* getProgressBar(int row) const { return subTestProgressBars.at(row); }
    GradientLabel* getLoopLabel(int row) const { return testLoopDescrition.at(row); }
    bool hasLoopColumn() const { return !testLoopDescrition.empty(); }

    class StateMonitor;

    // The engine reports a run's percentage within its pass: the row shows the test's progress
    // over all passes, and never less than it showed before. Every percentage is logged.
    class PercentMonitor : public PercentChangeListener {
    public:
        // NullPointerException naming "percentLabel" or "pBar"; run may be null for one pass.
        PercentMonitor(GradientLabel* label, QProgressBar* bar, int64_t passes, std::shared_ptr<omrelbind::TestRun> run);
        void percentChanged(const PercentChangeEvent& event) override;

    private:
        int64_t numPasses;
        std::shared_ptr<omrelbind::TestRun> testRun;
        QPointer<GradientLabel> percentLabel;
        QPointer<QProgressBar> pBar;
        std::mutex mutex;
        int shown = 0;
    };

    // Progress texts of a scenario without interactive tests, coalesced as on the advanced page;
    // with interactive tests they are only logged.
    class TestProgressChangeMonitor : public ProgressMessageEventListener {
    public:
        TestProgressChangeMonitor(bool interactive, QLabel* progressLabel);
        void progressChanged(const ProgressMessageEvent& event) override;

    private:
        bool interactive;
        std::shared_ptr<TestMessageChangeMonitor> shown;
    };

private:
    TestRunningPage() = default;
    void reload(const std::shared_ptr<IScriptType>& scriptType);
    void constructTableProgressComposite(QWidget* parent);
    void addOverallGUI(QWidget* parent);
    void createSubTestTable(QWidget* parent);
    int getMaxProgressColumnSize() const;
    void addGuiUpdateListners(const std::shared_ptr<TestScript>& script);
    void cancelAction();

    QPointer<QTableWidget> table;
    QPointer<QLabel> currentTestProgressLabel;
    std::vector<QPointer<GradientLabel>> subTestResultLabels, subTestDescriptions, subTestProgressValue,
        testLoopDescrition;
    std::vector<QPointer<QProgressBar>> subTestProgressBars;
    int maxTestDescriptionSize = 100;
    int maxTestResultSize = 100;
    int maxTestLoopDescriptionSize = 100;
};

}  // namespace vntrinc
