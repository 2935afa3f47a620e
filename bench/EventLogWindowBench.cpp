// The event-log window over a large run: opening it in the text layout (the log built, put into the
// view, the window shown) and each save (text, HTML; written whole and synced), for 10,000 and
// 100,000 test messages over 500 tests (100 tests on each of 5 disks; the messages that
// event_log_bench makes: one real run of our engine, its messages repeated with shuffled time
// stamps). Anchor in the same run: the event-log text of the same messages, plain and HTML.
// Offscreen; goals: open under 3 s, each save under 2 s.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "EngineCall.h"
#include "LogFileWindow.h"
#include "engine/AbstractTestMessageEvent.h"
#include "engine/DiagnosticTest.h"
#include "engine/EngineListeners.h"
#include "engine/InformativeMessageEvent.h"
#include "engine/Machine.h"
#include "engine/MessageEventGroupParser.h"
#include "engine/TestRunEventMessageEvent.h"
#include "engine/TestScript.h"
#include "runtime/Installation.h"
#include "runtime/Msg.h"
#include "runtime/Settings.h"
#include "widgets/UiThread.h"

namespace {

namespace fs = std::filesystem;
using namespace vntrinc;
using EventArray = MessageEventGroupParser::EventArray;

constexpr int DISKS = 5;
constexpr int TESTS = 100;

const fs::path install = VNTR_INSTALL_TREE_DEFAULT;
const fs::path work = fs::temp_directory_path() / ("vntr-logwindow-bench-" + std::to_string(::getpid()));

struct Collector : MessageEventListener {
    std::mutex mutex;
    EventArray events;
    void handleMessageEvent(const std::shared_ptr<ITestMessageEvent>& e) override {
        std::lock_guard lock(mutex);
        events.push_back(e);
    }
};

std::atomic<int64_t> nextStamp{0};
ITestMessageEvent::TimeStamp benchClock() { return ITestMessageEvent::TimeStamp(std::chrono::milliseconds(nextStamp.load())); }

// One run of the 500 tests (five messages each), made once.
const EventArray& runMessages() {
    static EventArray messages = [] {
        std::string machine = "<machine name=\"bench\"><module guid=\"vntrdisk\"/>";
        for (int t = 0; t < TESTS; ++t)
            machine += "<test guid=\"t" + std::to_string(t) + "\" module=\"vntrdisk\" name=\"Disk Test " + std::to_string(t) +
                       "\" description=\"Checks part " + std::to_string(t) +
                       " of the drive.\"><behaviour result=\"FAIL\">"
                       "<event type=\"ERR\" message=\"Unreadable sector\" code=\"E-" + std::to_string(t) + "\"/>"
                       "<event type=\"WARNING\" message=\"Slow sector\"/>"
                       "<event type=\"INFORMATIVE\" message=\"Sectors read\"/></behaviour></test>";
        for (int d = 0; d < DISKS; ++d) {
            machine += "<device guid=\"d" + std::to_string(d) + "\" type=\"HardDrive\" name=\"Disk " + std::to_string(d) + "\">";
            for (int t = 0; t < TESTS; ++t) machine += "<test ref=\"t" + std::to_string(t) + "\"/>";
            machine += "</device>";
        }
        std::ofstream(work / "machine.xml") << machine << "</machine>";
        ::setenv("VNTR_MACHINE", (work / "machine.xml").c_str(), 1);
        Machine& m = Machine::getInstance();
        m.enumerateHardware();
        TestScript::PairArray pairs;
        for (const auto& device : m.getHardwareDevices())
            for (const auto& test : m.getHardwareTests(device))
                pairs.push_back(std::make_shared<DeviceTestPair>(device->getNativeDevice(), test));
        auto script = TestScript::create(pairs, 1);
        auto collector = std::make_shared<Collector>();
        for (const auto& test : script->getDiagnosticTests()) test->addMessageEventListener(collector);
        script->run();
        return collector->events;
    }();
    return messages;
}

// n messages repeating the run's, with shuffled time stamps of which pairs are equal.
EventArray messages(size_t n) {
    const EventArray& run = runMessages();
    AbstractTestMessageEvent::setClock(&benchClock);
    EventArray events;
    events.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        nextStamp = 1129125787000LL + static_cast<int64_t>((i * 7919) % n / 2);
        const auto& source = run[i % run.size()];
        if (const auto* e = dynamic_cast<const TestRunEventMessageEvent*>(source.get()))
            events.push_back(std::make_shared<TestRunEventMessageEvent>(e->getTestRun(), e->getTestRunEvent()));
        else
            events.push_back(std::make_shared<InformativeMessageEvent>(
                dynamic_cast<const AbstractTestMessageEvent&>(*source).getTestRun(), &source->getEventType()));
    }
    AbstractTestMessageEvent::setClock(nullptr);
    return events;
}

bool enoughMessages(benchmark::State& state) {
    if (runMessages().size() == static_cast<size_t>(DISKS * TESTS * 5)) return true;
    state.SkipWithError("the run did not give its messages");
    return false;
}

QWidget& parentShell() {
    static QWidget* shell = [] {
        auto* w = new QWidget();
        w->resize(980, 700);
        w->show();
        return w;
    }();
    return *shell;
}

void closeWindow() {
    if (LogFileWindow* w = LogFileWindow::current()) w->close();
    QApplication::processEvents();
}

void BM_OpenTextWindow(benchmark::State& state) {
    if (!enoughMessages(state)) return;
    const EventArray events = messages(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        LogFileWindow& window = LogFileWindow::getInstance(events, &parentShell());
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.getShell()->isVisible());
        state.PauseTiming();
        closeWindow();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}

void save(benchmark::State& state, const char* name) {
    if (!enoughMessages(state)) return;
    const EventArray events = messages(static_cast<size_t>(state.range(0)));
    LogFileWindow& window = LogFileWindow::getInstance(events, &parentShell());
    const fs::path file = work / name;
    for (auto _ : state) window.saveToFile(file, window.getShell());
    state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
    closeWindow();
    state.SetComplexityN(state.range(0));
}
void BM_SaveText(benchmark::State& state) { save(state, "events.txt"); }
void BM_SaveHtml(benchmark::State& state) { save(state, "events.html"); }

// The anchor: the log's text alone (the array copied outside the timing, since the text sorts it).
void anchor(benchmark::State& state, bool html) {
    if (!enoughMessages(state)) return;
    const EventArray shuffled = messages(static_cast<size_t>(state.range(0)));
    EventArray events;
    for (auto _ : state) {
        state.PauseTiming();
        events = shuffled;
        state.ResumeTiming();
        benchmark::DoNotOptimize(MessageEventGroupParser::getInstance().getMessageEventGroupsTextLog(events, html).size());
    }
    state.SetComplexityN(state.range(0));
}
void BM_AnchorText(benchmark::State& state) { anchor(state, false); }
void BM_AnchorHtml(benchmark::State& state) { anchor(state, true); }

#define VNTR_SIZES(bench) \
    BENCHMARK(bench)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3)
VNTR_SIZES(BM_AnchorText);
VNTR_SIZES(BM_AnchorHtml);
VNTR_SIZES(BM_OpenTextWindow);
VNTR_SIZES(BM_SaveText);
VNTR_SIZES(BM_SaveHtml);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    fs::create_directories(work);
    for (const char* dir : {"Configuration", "Resources", "Images"})
        fs::copy(install / dir, work / dir, fs::copy_options::recursive);
    Settings::set("vntrinc.logger", "none");
    Settings::set("vntrinc.registry.store", (install / "registry.xml").string());
    Installation::setFolder(work);
    ::setenv("VNTR_ENGINE_DELAYS", "skip", 1);
    std::string error = bindings::loadEngineLibrary((install / "libOmrelBind.so").string());
    if (!error.empty()) {
        std::cerr << error << "\n";
        return 1;
    }
    auto app = Ui::createApplication(argc, argv);
    Msg::initialise();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    closeWindow();
    fs::remove_all(work);
    std::_Exit(0);
}
