#pragma once
// A finished run for the results page and the event-log window, made as the running pages make
// one: a script of device-test pairs on the results machine, run on a worker thread, its test
// messages collected by a listener, then scenario and messages handed to the page factory.

#include "PagesTestSupport.h"
#include "RunScenario.h"

#include <future>
#include <mutex>

#include "Device.h"
#include "LinkPanel.h"
#include "PageFactory.h"
#include "Test.h"
#include "TestRun.h"
#include "TestResultsPage.h"
#include "engine/AbstractTestMessageEvent.h"
#include "engine/DeviceTestPair.h"
#include "engine/DiagnosticTest.h"
#include "engine/DiagnosticTestNameUpdater.h"
#include "engine/EngineListeners.h"
#include "engine/IDevice.h"
#include "engine/SorvexTypeMaps.h"
#include "engine/TestScript.h"
#include "runtime/WindowsRegistry.h"
#include "scripts/IScriptType.h"
#include "scripts/ScenarioSupport.h"
#include "widgets/CursorManager.h"
#include "widgets/GradientLabel.h"
#include "widgets/WidgetFactory.h"

namespace resultstest {

using namespace pagestest;
using EventArray = TestResultsPage::EventArray;

struct FinishedRun {
    std::shared_ptr<RunScenario> scenario;
    EventArray events;
};

inline std::atomic<int64_t> tick{0};
// 2005-10-12 14:03:07 UTC, one second later at every reading.
inline ITestMessageEvent::TimeStamp fixedClock() {
    return ITestMessageEvent::TimeStamp(std::chrono::milliseconds(1129125787000LL + 1000 * tick++));
}

// The log's own date once a run has ended, so that a log compares byte for byte.
inline ITestMessageEvent::TimeStamp frozenClock() {
    return ITestMessageEvent::TimeStamp(std::chrono::milliseconds(1129129200000LL));
}

class FinishedRuns : public DesktopPages {
protected:
    void SetUp() override {
        DesktopPages::SetUp();
        machinetest::useMachine(vntrtest::sourceDir() / "src/shell/tests/testrun/data/results.xml");
        tick = 0;
        AbstractTestMessageEvent::setClock(&fixedClock);
    }
    void TearDown() override { AbstractTestMessageEvent::setClock(nullptr); }

    QELWindow& open(const std::string& customer = "linux") {
        QELWindow& window = openWindow(customer);
        EXPECT_TRUE(WindowsRegistry::setStringValue(SorvexTypeMaps::getProgRootPath(),
                                                    SorvexTypeMaps::getProgVersionKey(), "5.0.1"));
        return window;
    }

    static std::shared_ptr<omrelbind::Device> device(const std::string& guid) {
        for (const auto& d : Machine::getInstance().getHardwareDevices())
            if (d->getNativeDevice()->guid() == guid) return d->getNativeDevice();
        ADD_FAILURE() << "no device " << guid;
        return nullptr;
    }

    // Runs the pairs (device guid, test guid) on a worker thread and collects their messages.
    static FinishedRun run(const std::vector<std::pair<std::string, std::string>>& pairs,
                           const IScriptType::DeviceArray& extra = {}) {
        TestScript::PairArray scriptPairs;
        for (const auto& [deviceGuid, testGuid] : pairs) {
            for (const auto& d : Machine::getInstance().getHardwareDevices()) {
                if (d->getNativeDevice()->guid() != deviceGuid) continue;
                for (const auto& t : Machine::getInstance().getHardwareTests(d))
                    if (t->guid() == testGuid) scriptPairs.push_back(std::make_shared<DeviceTestPair>(d->getNativeDevice(), t));
            }
        }
        EXPECT_EQ(scriptPairs.size(), pairs.size());
        AbstractTestMessageEvent::setClock(&fixedClock);
        auto script = TestScript::create(scriptPairs, 1);
        auto collector = std::make_shared<Collector>();
        for (const auto& test : script->getDiagnosticTests()) test->addMessageEventListener(collector);
        auto running = std::async(std::launch::async, [script] { script->run(); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                    30000));
        running.get();
        AbstractTestMessageEvent::setClock(&frozenClock);
        return {std::make_shared<RunScenario>(script, extra), collector->taken()};
    }

    // Hands the run over as the running pages do and waits for the page's new build.
    std::shared_ptr<TestResultsPage> hand(QELWindow& window, const FinishedRun& finished) {
        auto previous = std::dynamic_pointer_cast<TestResultsPage>(window.getPage(PageType::RESULTS_PAGE));
        const void* old = previous ? previous->getLogLink() : nullptr;
        auto page = QELWindow::getPageFactory().getTestResultsPage(finished.scenario, finished.events);
        window.addPage(page, &PageType::RESULTS_PAGE);
        window.showPage(PageType::RESULTS_PAGE);
        auto results = std::dynamic_pointer_cast<TestResultsPage>(page);
        EXPECT_NE(results, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return results->getLogLink() != nullptr && results->getLogLink() != old; }, 5000));
        QTest::qWait(20);
        return results;
    }
};

}  // namespace resultstest
