// A flood of progress messages into a running page's progress label, offscreen: an engine thread
// sends 10,000 distinct messages a second for 10 s (seconds from the first argument). Measured: the
// delay of a probe posted to the UI thread every 10 ms (99th percentile), how long after the flood
// the label shows the last message, and the resident memory before and after. Anchor in the same
// run: the same flood to a listener that only counts.

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "AdvancedTestRows.h"
#include "engine/EngineEvents.h"
#include "widgets/UiThread.h"

using namespace vntrinc;
using Clock = std::chrono::steady_clock;

namespace {

long rssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

struct Figures {
    double p99Ms = 0, maxMs = 0, lastShownMs = 0;
    long rssBefore = 0, rssAfter = 0;
};

// Sends rate messages a second for seconds to listener, probing the UI thread meanwhile.
Figures flood(ProgressMessageEventListener& listener, QLabel* label, int seconds, int rate) {
    Figures f;
    f.rssBefore = rssKb();
    std::vector<double> delays;
    std::atomic<bool> done{false};
    std::string last;
    std::thread engine([&] {
        const auto start = Clock::now();
        const long total = static_cast<long>(seconds) * rate;
        for (long i = 0; i < total; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000L / rate));
            std::string text = "Checking block " + std::to_string(i);
            listener.progressChanged(ProgressMessageEvent(text));
            if (i + 1 == total) last = text;
        }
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

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int rate = 10000;
    auto app = Ui::createApplication(argc, argv);
    QLabel label;
    label.setWordWrap(true);
    label.show();
    TestMessageChangeMonitor monitor(&label);
    Counting counting;
    const Figures anchor = flood(counting, nullptr, seconds, rate);
    const Figures page = flood(monitor, &label, seconds, rate);
    std::printf("flood of %d messages/s for %d s\n", rate, seconds);
    std::printf("anchor (counting listener): probe p99 %.2f ms, max %.2f ms; RSS %ld -> %ld kB\n", anchor.p99Ms,
                anchor.maxMs, anchor.rssBefore, anchor.rssAfter);
    std::printf("running page label:         probe p99 %.2f ms, max %.2f ms; last message shown %.1f ms after the "
                "flood; RSS %ld -> %ld kB\n",
                page.p99Ms, page.maxMs, page.lastShownMs, page.rssBefore, page.rssAfter);
    return 0;
}
