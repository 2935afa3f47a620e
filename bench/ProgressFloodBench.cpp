// A flood of progress messages into a running page's progress label, offscreen: an engine thread
// sends 10,000 distinct messages a second for 10 s (seconds from the first argument). Measured: the
// delay of a probe posted to the UI thread every 10 ms (99th percentile), how long after the flood
// the label shows the last message, the resident memory before and after, and the engine thread's
// CPU time per message. Anchor in the same run: the same flood to a listener that only counts.
//
// The two running pages get the flood through their own row monitors, each message with a
// percentage too (every message moves it: the worst case, as the client reports only changes),
// logging into a real log file of a staged log folder. The standard page logs every percentage at
// info level under its own logger; its flood runs again with that logger raised to WARN, which
// gives the log's share of the cost.

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <log4cxx/logger.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "AdvancedTestRows.h"
#include "TestRunningPage.h"
#include "engine/EngineEvents.h"
#include "runtime/Installation.h"
#include "runtime/Settings.h"
#include "widgets/GradientLabel.h"
#include "widgets/UiThread.h"

using namespace vntrinc;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

long rssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

double threadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Figures {
    double p99Ms = 0, maxMs = 0, lastShownMs = 0, cpuUsPerMessage = 0;
    long rssBefore = 0, rssAfter = 0;
};

// Sends rate messages a second for seconds to listener (and a percentage with each to percent),
// probing the UI thread meanwhile.
Figures flood(ProgressMessageEventListener& listener, PercentChangeListener* percent, QLabel* label, int seconds,
              int rate) {
    Figures f;
    f.rssBefore = rssKb();
    std::vector<double> delays;
    std::atomic<bool> done{false};
    std::string last;
    const long total = static_cast<long>(seconds) * rate;
    std::thread engine([&] {
        const auto start = Clock::now();
        double cpu = 0;
        for (long i = 0; i < total; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000L / rate));
            const double before = threadCpuMs();
            std::string text = "Checking block " + std::to_string(i);
            listener.progressChanged(ProgressMessageEvent(text));
            if (percent) percent->percentChanged(PercentChangeEvent(0, static_cast<int32_t>(i * 100 / total)));
            cpu += threadCpuMs() - before;
            if (i + 1 == total) last = text;
        }
        f.cpuUsPerMessage = cpu * 1000 / static_cast<double>(total);
        done = true;
    });
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto posted = Clock::now();
        Ui::asyncExec([&delays, posted] {
            delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - posted).count());
        });
    });
    probe.start();
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 5);
    engine.join();
    const auto end = Clock::now();
    if (label)
        while (label->text().toStdString() != last && Clock::now() - end < std::chrono::seconds(30))
            QApplication::processEvents(QEventLoop::AllEvents, 1);
    f.lastShownMs = std::chrono::duration<double, std::milli>(Clock::now() - end).count();
    probe.stop();
    QApplication::processEvents();
    std::sort(delays.begin(), delays.end());
    if (!delays.empty()) {
        f.p99Ms = delays[static_cast<size_t>(delays.size() * 0.99)];
        f.maxMs = delays.back();
    }
    f.rssAfter = rssKb();
    return f;
}

class Counting : public ProgressMessageEventListener {
public:
    void progressChanged(const ProgressMessageEvent&) override { ++count; }
    std::atomic<long> count{0};
};

void print(const char* name, const Figures& f) {
    std::printf("%-34s probe p99 %6.2f ms, max %6.2f ms; last shown %6.1f ms after; engine CPU %5.2f us/message; "
                "RSS %ld -> %ld kB\n",
                name, f.p99Ms, f.maxMs, f.lastShownMs, f.cpuUsPerMessage, f.rssBefore, f.rssAfter);
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int rate = 10000;
    // The built installation's logging configuration, the log in a folder of its own.
    const fs::path exe = fs::canonical("/proc/self/exe");
    Installation::setFolder(exe.parent_path().parent_path() / "install");
    const fs::path logs = fs::temp_directory_path() / ("vntr-flood-bench-" + std::to_string(::getpid()));
    fs::create_directories(logs);
    Settings::set("vntrinc.log.output", logs.string());
    auto app = Ui::createApplication(argc, argv);

    QWidget window;
    auto* advancedText = new QLabel(&window);
    auto* advancedPercent = new QLabel(&window);
    auto* advancedBar = new QProgressBar(&window);
    auto* standardText = new QLabel(&window);
    auto* standardPercent = new GradientLabel(&window);
    auto* standardBar = new QProgressBar(&window);
    auto* quietText = new QLabel(&window);
    auto* quietPercent = new GradientLabel(&window);
    auto* quietBar = new QProgressBar(&window);
    for (QLabel* l : {advancedText, standardText, quietText}) l->setWordWrap(true);
    window.show();

    Counting counting;
    TestMessageChangeMonitor advancedMessages(advancedText);
    PercentMonitor advancedPercents(std::make_shared<PercentGUIContainer>(advancedPercent, advancedBar));
    TestRunningPage::TestProgressChangeMonitor standardMessages(false, standardText);
    TestRunningPage::PercentMonitor standardPercents(standardPercent, standardBar, 1, nullptr);
    TestRunningPage::TestProgressChangeMonitor quietMessages(false, quietText);
    TestRunningPage::PercentMonitor quietPercents(quietPercent, quietBar, 1, nullptr);

    const Figures anchor = flood(counting, nullptr, nullptr, seconds, rate);
    const Figures advanced = flood(advancedMessages, &advancedPercents, advancedText, seconds, rate);
    const Figures standard = flood(standardMessages, &standardPercents, standardText, seconds, rate);
    log4cxx::Logger::getLogger("com.vntrinc.qel.pages.testrun.TestRunningPage")->setLevel(log4cxx::Level::getWarn());
    const Figures quiet = flood(quietMessages, &quietPercents, quietText, seconds, rate);

    std::printf("flood of %d messages/s for %d s, log in %s\n", rate, seconds, logs.c_str());
    print("anchor (counting listener):", anchor);
    print("advanced page rows:", advanced);
    print("standard page rows:", standard);
    print("standard, its logger at WARN:", quiet);
    std::error_code ec;
    std::uintmax_t logged = 0;
    for (const auto& e : fs::directory_iterator(logs, ec)) logged += e.file_size(ec);
    std::printf("log written: %.1f MB\n", static_cast<double>(logged) / (1 << 20));
    fs::remove_all(logs, ec);
    return 0;
}
