// Grouping and rendering the event log of a large run: n test messages (10,000 to 1,000,000) over
// 500 tests (100 tests on each of 5 disks), with time stamps in shuffled order and pairs of equal
// ones. The messages are real ones of our engine: a script of the 500 runs is run once and its
// messages are repeated with new time stamps, so every name and text is read from the engine.
//
// In the same run: the reference (the text built a message at a time, as before) and the anchor,
// a write of the same text to a new file in the build folder, closed without a sync. peak_MB is
// the growth of the process's peak resident memory over one call.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "EngineCall.h"
#include "LargeRunMessages.h"
#include "engine/MessageEventGroupParser.h"
#include "ReferenceEventLog.h"
#include "runtime/Installation.h"
#include "runtime/Settings.h"

namespace {

namespace fs = std::filesystem;
using namespace vntrinc;
using EventArray = MessageEventGroupParser::EventArray;

// The messages of one run of the 500 tests, made once per process in an installation of its own.
const EventArray& runMessages() {
    static const EventArray& messages = [] () -> const EventArray& {
        fs::path dir = fs::temp_directory_path() / ("vntr-eventlog-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir / "Configuration");
        fs::create_directories(dir / "Resources");
        const fs::path tree = VNTR_INSTALL_TREE_DEFAULT;
        for (const char* file : {"Configuration/sorvex.properties", "Configuration/config.xml"})
            fs::copy_file(tree / file, dir / file);
        for (const auto& entry : fs::directory_iterator(tree / "Resources"))
            fs::copy_file(entry.path(), dir / "Resources" / entry.path().filename());
        Settings::set("vntrinc.logger", "none");
        Settings::set("vntrinc.registry.store", (tree / "registry.xml").string());
        Installation::setFolder(dir);
        bindings::loadEngineLibrary((tree / "libOmrelBind.so").string());
        const EventArray& run = vntrbench::largeRunMessages(dir);
        fs::remove_all(dir);
        return run;
    }();
    return messages;
}

EventArray messages(size_t n) { return vntrbench::repeatedMessages(runMessages(), n); }

// The process's resident memory in bytes: "VmRSS" now or "VmHWM", its peak since the last reset.
size_t residentBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size())) * 1024;
    return 0;
}
// Resets the peak to the current resident memory, freed heap given back first.
void resetPeak() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

using Render = std::string (*)(EventArray&, bool);
std::string current(EventArray& events, bool html) {
    return MessageEventGroupParser::getInstance().getMessageEventGroupsTextLog(events, html);
}

void eventLogText(benchmark::State& state, Render render) {
    const size_t n = static_cast<size_t>(state.range(0));
    if (runMessages().size() != vntrbench::LARGE_RUN_MESSAGES) {
        state.SkipWithError("the run did not give its messages");
        return;
    }
    const EventArray shuffled = messages(n);
    // The copies of the array and the texts are made and dropped outside the timing.
    EventArray events;
    std::string text;
    size_t length = 0, peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        events = shuffled;
        text.clear();
        text.shrink_to_fit();
        resetPeak();
        size_t before = residentBytes("VmRSS");
        state.ResumeTiming();
        text = render(events, false);
        state.PauseTiming();
        length = text.size();
        peak = std::max(peak, residentBytes("VmHWM") - before);
        state.ResumeTiming();
        benchmark::DoNotOptimize(length);
    }
    state.counters["text_MB"] = static_cast<double>(length) / 1e6;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["ns_per_message"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetComplexityN(static_cast<int64_t>(n));
}

void BM_EventLogText(benchmark::State& state) { eventLogText(state, &current); }
void BM_EventLogTextReference(benchmark::State& state) { eventLogText(state, &vntrtest::referenceEventLogText); }

// The same bytes written to a new file and closed, without a sync.
void BM_WriteAnchor(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    EventArray events = messages(n);
    const std::string text = current(events, false);
    const fs::path file = fs::path(VNTR_BUILD_DIR) / "bench" / ("event-log-anchor-" + std::to_string(::getpid()) + ".txt");
    for (auto _ : state) {
        state.PauseTiming();
        ::unlink(file.c_str());
        state.ResumeTiming();
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        size_t done = 0;
        while (fd >= 0 && done < text.size()) {
            ssize_t w = ::write(fd, text.data() + done, text.size() - done);
            if (w <= 0) break;
            done += static_cast<size_t>(w);
        }
        if (fd >= 0) ::close(fd);
        if (done != text.size()) {
            state.SkipWithError("the anchor file could not be written");
            break;
        }
    }
    ::unlink(file.c_str());
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
    state.SetComplexityN(static_cast<int64_t>(n));
}

#define VNTR_EVENT_LOG_SIZES(bench)                                                                              \
    BENCHMARK(bench)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime()    \
        ->Iterations(3)->Repetitions(5)->Complexity()
VNTR_EVENT_LOG_SIZES(BM_EventLogText);
VNTR_EVENT_LOG_SIZES(BM_EventLogTextReference);
VNTR_EVENT_LOG_SIZES(BM_WriteAnchor);

}  // namespace

BENCHMARK_MAIN();
