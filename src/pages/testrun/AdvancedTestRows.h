#pragma once
// One row of the advanced running page per test: the holders of its state and progress cells, the
// row, and the monitors that follow the test on the engine's threads. Monitors change no widget
// themselves: each change is posted to the UI thread, where the posted function checks that the
// widget still exists (the page switch deletes the page's widgets). One monitor's posts keep the
// engine's order; the percent monitor posts the label before the bar.

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include <memory>
#include <mutex>
#include <string>

#include "engine/EngineListeners.h"


namespace vntrinc {

class DiagnosticTest;
namespace omrelbind {
class TestRun;
}

class TestStatusGUIContainer {
public:
    // NullPointerException naming "testStatus" or "imageLabel".
    TestStatusGUIContainer(QLabel* testStatus, QLabel* imageLabel);
    QLabel* getTestStatus() const { return testStatusLabel; }
    QLabel* getImageTestStatus() const { return imageLabel; }

private:
    QLabel* testStatusLabel;
    QLabel* imageLabel;
};

class PercentGUIContainer {
public:
    // NullPointerException naming "percentLabel" or "pBar".
    PercentGUIContainer(QLabel* percentLabel, QProgressBar* pBar);
    QLabel* getPercentLabel() const { return percentLabel; }
    QProgressBar* getProgressBar() const { return pBar; }

private:
    QLabel* percentLabel;
    QProgressBar* pBar;
};

// The row: registers the state, percent, progress-message and message-box monitors on its test.
class DiagnosticTestGUIContainer {
public:
    // UI thread. NullPointerException naming "diagTest", "testStatusContainer", "percentContainer"
    // or "currentTestMsgProgressLabel".
    DiagnosticTestGUIContainer(const std::shared_ptr<DiagnosticTest>& diagTest,
                               const std::shared_ptr<TestStatusGUIContainer>& testStatusContainer,
                               const std::shared_ptr<PercentGUIContainer>& percentContainer,
                               QLabel* currentTestMsgProgressLabel);

    const std::shared_ptr<DiagnosticTest>& getDiagnosticTest() const { return diagnosticTest; }
    const std::shared_ptr<TestStatusGUIContainer>& getTestStatusGUIContainer() const { return currentTestStatusContainer; }
    const std::shared_ptr<PercentGUIContainer>& getPercentGUIContainer() const { return currentPercentContainer; }
    QLabel* getTestStatus() const;
    QLabel* getImageTestStatus() const;
    QLabel* getTestPercent() const;
    QProgressBar* getProgressBar() const;
    // Whether the two rows' test runs have the same guid, ignoring case. NullPointerException
    // naming "other", or "nativeTestRun" for a test without a run.
    bool isEqual(const DiagnosticTestGUIContainer* other) const;
    // UI thread: the row as built, its test not yet reached: queued, "na-small.gif", "0 %", an
    // empty bar (a new pass of the script).
    void showQueued();

private:
    std::shared_ptr<DiagnosticTest> diagnosticTest;
    std::shared_ptr<TestStatusGUIContainer> currentTestStatusContainer;
    std::shared_ptr<PercentGUIContainer> currentPercentContainer;
    QPointer<QLabel> currentTestMsgProgressLabel;
};

class StateMonitor : public StateChangeListener, public std::enable_shared_from_this<StateMonitor> {
public:
    StateMonitor(const std::shared_ptr<omrelbind::TestRun>& testRun, const std::shared_ptr<TestStatusGUIContainer>& testStatusContainer,
                 const std::shared_ptr<PercentGUIContainer>& container, QLabel* currentTestMsgProgressLabel);
    void stateChanged(const StateChangeEvent& event) override;

private:
    // UI thread.
    void update(const StateChangeEvent& event);
    bool isFailedDialtoneTest() const;
    bool isFailedCableTest() const;
    std::string getTestImageName() const;
    bool isModuleResizingVideoTest() const;
    void refreshUI() const;

    QPointer<QLabel> stateLabel, imageLabel, progressValueLabel, currentTestMsgProgressLabel;
    QPointer<QProgressBar> pBar;
    std::shared_ptr<omrelbind::TestRun> testRun;
    bool isTestRunning = false;  // UI thread only
    bool hasExited = false;      // UI thread only: a later RUNNING is the test's run in the next pass
};

class PercentMonitor : public PercentChangeListener {
public:
    explicit PercentMonitor(const std::shared_ptr<PercentGUIContainer>& percentContainer);
    void percentChanged(const PercentChangeEvent& event) override;
    // UI thread. The bar's range is 0..100 and Qt ignores a value outside it: the bar is set to the
    // percentage clamped to that range (the label shows the number as it came).
    static void setBar(QProgressBar* bar, int percent);

private:
    QPointer<QLabel> percentLabel;
    QPointer<QProgressBar> pBar;
};

// The page's one progress-message label is shared by every row: the rows' monitors share one
// pending text per label, so when the UI falls behind the label gets the latest text once, never
// an older text after a newer one.
class TestMessageChangeMonitor : public ProgressMessageEventListener {
public:
    // UI thread. NullPointerException naming "progressLabel".
    explicit TestMessageChangeMonitor(QLabel* progressLabel);
    // NullPointerException naming "progressEvent" is the caller's: the event is a reference here.
    void progressChanged(const ProgressMessageEvent& progressEvent) override;

    struct Pending {
        std::mutex mutex;
        std::string text;
        bool posted = false;
    };

private:
    QPointer<QLabel> progressLabel;
    std::shared_ptr<Pending> pending;
};

}  // namespace vntrinc
