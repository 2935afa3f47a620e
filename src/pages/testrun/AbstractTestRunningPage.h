#pragma once
// The base of the running pages: the run's collected message events, its start time, the overall
// percent and time-left labels, the cancel button, and the two script monitors. The end of a run
// leads to the results page exactly once per run, on the first of: the script's EXITED event,
// Script::run returning, Script::run failing (after a failure an error dialog comes first).

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/EngineListeners.h"
#include "widgets/Page.h"


namespace vntrinc {

class GradientLabel;
class IScriptType;
class ITestMessageEvent;
namespace omrelbind {
class Script;
}

class AbstractTestRunningPage : public AbstractPage {
public:
    using EventArray = std::vector<std::shared_ptr<ITestMessageEvent>>;

    // Starts the scenario's script on a thread of the page and returns. UI thread.
    virtual void run();
    virtual std::shared_ptr<IScriptType> getScriptType();
    // NullPointerException naming "nativeScript" when the scenario has no engine script.
    virtual std::shared_ptr<omrelbind::Script> getScript();
    // Aborts the running script without waiting.
    virtual void exit();

    // A copy of the collected events, in arrival order. Any thread.
    EventArray getEvents() const;
    // Appends the event unless the list holds it already. Any thread.
    void addEvent(const std::shared_ptr<ITestMessageEvent>& event);

    // The text of the estimated time left after elapsedMs at percent.
    static std::string timeLeftText(int64_t elapsedMs, int32_t percent);
    static std::string createTimeRemainingString(int hours, int minutes, int seconds);

    QAbstractButton* getCancelButton() const { return cancelButton; }
    QLabel* getOverallPercentLabel() const { return overallProgressPercentLabel; }
    QLabel* getTimeLeftLabel() const { return overallEstimatedTimeLeft; }

    // The pause between the end of a run and the results page.
    static constexpr int REDIRECT_DELAY_MS = 1500;
    // Tests only: called on the run thread just before Script::run.
    static inline std::function<void()> beforeScriptRun;

    // Records a test's message events in the page's list; an event equal to the last recorded one
    // in time stamp, type and description (ignoring case) is dropped, and an event the list holds
    // already is not added again.
    class MessageMonitor : public MessageEventListener {
    public:
        explicit MessageMonitor(AbstractTestRunningPage& page);
        void handleMessageEvent(const std::shared_ptr<ITestMessageEvent>& event) override;

    private:
        static bool isEqual(const ITestMessageEvent& a, const ITestMessageEvent& b);
        AbstractTestRunningPage& page;
        std::mutex mutex;
        std::shared_ptr<ITestMessageEvent> lastEvent;
    };

protected:
    AbstractTestRunningPage() = default;

    // The overall percent at the end of the block's first row: "0 %", as wide as "100 %".
    void addOverallPercent(QWidget* block);
    // The progress line under the overall percent, spanning the block's columns: the KVO_RSS time
    // left, the caption and the current test's progress message, which it returns. topAligned: both
    // at the top of their cells and the message no wider than the page leaves it (the advanced
    // page); else both fill the line.
    QLabel* addProgressLine(QWidget* block, int columns, bool topAligned);
    // The KVO_RSS caption and value of the time left, in the progress line.
    void addTimeLeftLine(QWidget* line, bool interactive);
    // The gradient rule under a heading, spanning span columns.
    static GradientLabel* gradientLine(QWidget* parent, int span);
    // The cancel button under the progress line, spanning the block's two columns; disabled for a
    // scenario with interactive tests.
    void addCancelButton(QWidget* block, bool interactive, std::function<void()> onCancel);
    // Registers the script's state and percent monitors (after the percent label exists).
    // NullPointerException naming "testScript" or "overallPercentLabel".
    void addOverallScriptListeners();
    // NORVANE and more than one pass.
    bool isTestLoopEnabled();
    // The page's description (its title band and the status line): how to stop the run, or, when
    // its tests ask questions and Cancel is off, that it ends with the answers.
    QString stopDescription() const;
    void clearEvents();
    // The page takes scriptType for its next build, with no events yet. NullPointerException
    // naming "scriptType".
    void reloadScenario(const std::shared_ptr<IScriptType>& scriptType);

    // A new run begins: its start time is now and its redirect is still to come. Returns its
    // number.
    uint64_t beginRun();
    // Leads to the results page unless this run did so already. failure: the text of a failed
    // Script::run, shown first. Any thread.
    void redirectToResults(uint64_t run, const std::optional<std::string>& failure);
    uint64_t currentRun() const { return runNumber.load(); }
    // The scenario's engine script. NullPointerException naming "scriptType" or "nativeScript".
    static std::shared_ptr<omrelbind::Script> nativeScriptOf(const std::shared_ptr<IScriptType>& scenario);
    // Begins a run of the scenario's script on a tracked thread of the page; its end leads to the
    // results page. UI thread.
    void startScriptThread(const std::shared_ptr<IScriptType>& scenario, QPointer<QWidget> pageArea);
    // Aborts the script on a tracked thread, without waiting.
    static void abortScript(std::shared_ptr<omrelbind::Script> native);
    // Aborts this run's script once: at once when the engine has begun it, else as soon as it
    // begins (the engine ignores an abort before its script runs). UI thread.
    void requestAbort();
    // The user's cancel: the wait cursor on the page area, the cancel button disabled, the line in
    // the page's log, then the abort.
    void cancelScript(QWidget* pageArea, const std::function<void(const std::string&)>& logInfo);

    // The page's scenario and the area its last build filled.
    std::shared_ptr<IScriptType> scriptType;
    QPointer<QWidget> masterComposite;
    QPointer<QAbstractButton> cancelButton;
    QPointer<QLabel> overallEstimatedTimeLeft;
    QPointer<QLabel> overallProgressPercentLabel;
    std::atomic<int64_t> startTime{0};  // ms since the epoch; 0 before the run thread started

private:
    friend class OverallTestStateMonitor;
    friend class OverallTestPercentMonitor;
    void showResults();
    // UI thread: the page's description says the run has ended (Cancel is off).
    void showRunEnded();
    // The engine reported on this run: its script runs, so a requested abort is taken now.
    // Engine threads.
    void engineRunBegun();

    mutable std::mutex eventMutex;
    EventArray eventList;
    std::atomic<uint64_t> runNumber{0};
    std::atomic<uint64_t> redirectedRun{0};

    std::mutex abortMutex;
    bool abortRequested = false;  // by the user or the exit, for the current run
    bool engineBegun = false;     // a callback of the current run has arrived
    bool abortSent = false;
};

}  // namespace vntrinc
