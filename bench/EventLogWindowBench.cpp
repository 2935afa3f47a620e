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

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "EngineCall.h"
#include "LargeRunMessages.h"
#include "LogFileWindow.h"
#include "engine/MessageEventGroupParser.h"
#include "runtime/Installation.h"
#include "runtime/Msg.h"
#include "runtime/Settings.h"
#include "widgets/UiThread.h"

namespace {

namespace fs = std::filesystem;
using namespace vntrinc;
using EventArray = MessageEventGroupParser::EventArray;

const fs::path install = VNTR_INSTALL_TREE_DEFAULT;
const fs::path work = fs::temp_directory_path() / ("vntr-logwindow-bench-" + std::to_string(::getpid()));

const EventArray& runMessages() { return vntrbench::largeRunMessages(work); }

EventArray messages(size_t n) { return vntrbench::repeatedMessages(runMessages(), n); }

bool enoughMessages(benchmark::State& state) {
    if (runMessages().size() == vntrbench::LARGE_RUN_MESSAGES) return true;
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
