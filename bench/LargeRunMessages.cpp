/*
 * Runs the engine once over a generated machine and makes new message events from that run's
 * events with chosen time stamps. largeRunMessages writes a machine with every test attached to
 * every disk, points the engine at it through VNTR_MACHINE, and runs each device and test pair
 * once while a Collector gathers the events. The result is kept in a function-local static, so
 * only the first call's folder counts. repeatedMessages rebuilds events from that array in turn.
 * While it runs it installs benchClock, so each new event takes the stamp set just before it is
 * made.
 */
#include "LargeRunMessages.h"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "engine/AbstractTestMessageEvent.h"
#include "engine/DiagnosticTest.h"
#include "engine/EngineListeners.h"
#include "engine/InformativeMessageEvent.h"
#include "engine/Machine.h"
#include "engine/TestRunEventMessageEvent.h"
#include "engine/TestScript.h"

namespace vntrbench {

using namespace vntrinc;

namespace {

// The mutex serialises pushes from whatever threads the engine reports events on.
struct Collector : MessageEventListener {
    std::mutex mutex;
    EventArray events;
    void handleMessageEvent(const std::shared_ptr<ITestMessageEvent>& e) override {
        std::lock_guard lock(mutex);
        events.push_back(e);
    }
};

// The clock of the new messages: a time stamp set just before each one is made.
std::atomic<int64_t> nextStamp{0};
// nextStamp is read as milliseconds, so an event made right after it is set gets exactly that
// stamp.
ITestMessageEvent::TimeStamp benchClock() { return ITestMessageEvent::TimeStamp(std::chrono::milliseconds(nextStamp.load())); }

// Every test fails, with one error (its code numbered by test), one warning and one informative
// event.
std::string machineText() {
    std::string machine = "<machine name=\"bench\"><module guid=\"vntrdisk\"/>";
    for (int t = 0; t < LARGE_RUN_TESTS; ++t)
        machine += "<test guid=\"t" + std::to_string(t) + "\" module=\"vntrdisk\" name=\"Disk Test " + std::to_string(t) +
                   "\" description=\"Checks part " + std::to_string(t) +
                   " of the drive.\"><behaviour result=\"FAIL\">"
                   "<event type=\"ERR\" message=\"Unreadable sector\" code=\"E-" + std::to_string(t) + "\"/>"
                   "<event type=\"WARNING\" message=\"Slow sector\"/>"
                   "<event type=\"INFORMATIVE\" message=\"Sectors read\"/></behaviour></test>";
    for (int d = 0; d < LARGE_RUN_DISKS; ++d) {
        machine += "<device guid=\"d" + std::to_string(d) + "\" type=\"HardDrive\" name=\"Disk " + std::to_string(d) + "\">";
        for (int t = 0; t < LARGE_RUN_TESTS; ++t) machine += "<test ref=\"t" + std::to_string(t) + "\"/>";
        machine += "</device>";
    }
    return machine + "</machine>";
}

}  // namespace

const EventArray& largeRunMessages(const std::filesystem::path& folder) {
    static EventArray messages = [&] {
        const auto file = folder / "machine.xml";
        std::ofstream(file) << machineText();
        ::setenv("VNTR_MACHINE", file.c_str(), 1);
        Machine& m = Machine::getInstance();
        m.enumerateHardware();
        TestScript::PairArray pairs;
        for (const auto& device : m.getHardwareDevices())
            for (const auto& test : m.getHardwareTests(device))
                pairs.push_back(std::make_shared<DeviceTestPair>(device->getNativeDevice(), test));
        auto script = TestScript::create(pairs, 1);
        auto collector = std::make_shared<Collector>();
        // Listeners are added before run() so no event of the run is missed.
        for (const auto& test : script->getDiagnosticTests()) test->addMessageEventListener(collector);
        script->run();
        return collector->events;
    }();
    return messages;
}

EventArray repeatedMessages(const EventArray& run, std::size_t n) {
    AbstractTestMessageEvent::setClock(&benchClock);
    EventArray events;
    events.reserve(n);
    // An empty run gives an empty array and avoids i % 0.
    for (std::size_t i = 0; i < n && !run.empty(); ++i) {
        // The stamps are ((i * 7919) % n) / 2 past a fixed base. When n shares no factor with
        // 7919, the remainders are a shuffle of 0 to n - 1, and halving makes pairs equal. For n =
        // 10,000: i = 0 gives 0, i = 1 gives 3959, and i = 2 gives 2919.
        nextStamp = 1129125787000LL + static_cast<int64_t>((i * 7919) % n / 2);
        const auto& source = run[i % run.size()];
        // A run event is remade from its run and event. Any other source must be an
        // AbstractTestMessageEvent, or the reference cast throws std::bad_cast, and it becomes an
        // informative event with the same run and type.
        if (const auto* e = dynamic_cast<const TestRunEventMessageEvent*>(source.get()))
            events.push_back(std::make_shared<TestRunEventMessageEvent>(e->getTestRun(), e->getTestRunEvent()));
        else
            events.push_back(std::make_shared<InformativeMessageEvent>(
                dynamic_cast<const AbstractTestMessageEvent&>(*source).getTestRun(), &source->getEventType()));
    }
    // The bench clock is uninstalled so later events no longer read nextStamp.
    AbstractTestMessageEvent::setClock(nullptr);
    return events;
}

}  // namespace vntrbench
