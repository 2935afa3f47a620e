// The machine used from several threads, as the shell and the pages use it: a worker re-enumerates
// while pages read the lists and listeners are added.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "MachineTestSupport.h"
#include "engine/HardwareDeviceGroupEnum.h"
#include "engine/Machine.h"
#include "runtime/Exceptions.h"

using namespace vntrinc;

namespace {

class Counting : public EngineMsgEventListener {
public:
    void handleEvent(const EngineMsgEvent&) override { ++count; }
    int count = 0;  // only the enumerating thread delivers
};

class MachineThreads : public machinetest::InstalledEngine {};

}  // namespace

// A reader gets the state check's refusal or a whole enumeration, never a part of one.
TEST_F(MachineThreads, ReadersSeeWholeEnumerationsOrNone) {
    enum Outcome { WHOLE, REFUSED, PARTIAL };
    Machine& machine = Machine::getInstance();
    machine.enumerateHardware();
    const size_t devices = machine.getHardwareDevices().size();
    const size_t sysInfo = machine.getSysInfoDevices().size();
    const size_t audio = machine.getHardwareDevices(HardwareDeviceGroupEnum::AUDIO_GROUP)->size();
    const size_t storage = machine.getHardwareDevices(HardwareDeviceGroupEnum::STORAGE_GROUP)->size();
    auto read = [&](const HardwareDeviceGroupEnum& group, size_t groupSize) {
        try {
            bool ok = machine.getHardwareDevices().size() == devices && machine.getSysInfoDevices().size() == sysInfo &&
                      machine.getHardwareDevices(group)->size() == groupSize;
            return ok ? WHOLE : PARTIAL;
        } catch (const IllegalStateException&) {
            return REFUSED;
        }
    };

    constexpr int READERS = 3;
    std::atomic<bool> enumerating{false}, done{false};
    std::atomic<int> partial{0};
    std::array<std::atomic<int>, READERS> readsDuring{};  // reads begun and ended while the enumerations ran
    std::array<Outcome, READERS> lastRead{};              // each reader's read once they were over
    auto reader = [&](int index, const HardwareDeviceGroupEnum& group, size_t groupSize) {
        while (!done.load()) {
            const bool began = enumerating.load();
            if (read(group, groupSize) == PARTIAL) ++partial;
            if (began && enumerating.load()) ++readsDuring[index];
        }
        lastRead[index] = read(group, groupSize);
    };
    std::vector<std::thread> readers;
    readers.emplace_back(reader, 0, std::cref(HardwareDeviceGroupEnum::AUDIO_GROUP), audio);
    readers.emplace_back(reader, 1, std::cref(HardwareDeviceGroupEnum::AUDIO_GROUP), audio);
    readers.emplace_back(reader, 2, std::cref(HardwareDeviceGroupEnum::STORAGE_GROUP), storage);

    // At least 20 enumerations, and more until every reader has read while they ran: on a busy
    // machine a reader may not get a processor during the first ones. The limit only ends a run in
    // which a reader never gets one.
    auto everyReaderRead = [&] {
        return std::all_of(readsDuring.begin(), readsDuring.end(), [](const auto& n) { return n.load() > 0; });
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(vntrtest::programTimeLimit());
    enumerating = true;
    for (int i = 0; (i < 20 || !everyReaderRead()) && std::chrono::steady_clock::now() < limit; ++i)
        machine.enumerateHardware();
    enumerating = false;
    done = true;
    for (auto& t : readers) t.join();

    EXPECT_EQ(partial.load(), 0);
    for (int i = 0; i < READERS; ++i) {
        EXPECT_GT(readsDuring[i].load(), 0) << "reader " << i << " never read while the enumerations ran";
        EXPECT_EQ(lastRead[i], WHOLE) << "reader " << i << " after the enumerations";
    }
    EXPECT_EQ(machine.getHardwareDevices(HardwareDeviceGroupEnum::AUDIO_GROUP)->size(), audio);
}

TEST_F(MachineThreads, ListenersAddedDuringAnEnumerationGetTheLaterMessages) {
    Machine& machine = Machine::getInstance();
    std::vector<std::shared_ptr<Counting>> listeners(200);
    std::thread adder([&] {
        for (auto& listener : listeners) {
            listener = std::make_shared<Counting>();
            machine.addEngineMsgEventListener(listener);
        }
    });
    for (int i = 0; i < 10; ++i) machine.enumerateHardware();
    adder.join();

    std::vector<int> before;
    for (const auto& listener : listeners) before.push_back(listener->count);
    machine.enumerateHardware();  // a refresh: two texts
    for (size_t i = 0; i < listeners.size(); ++i) EXPECT_EQ(listeners[i]->count - before[i], 2) << i;
}
