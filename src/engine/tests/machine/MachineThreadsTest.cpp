// The machine used from several threads, as the shell and the pages use it: a worker re-enumerates
// while pages read the lists and listeners are added.

#include <gtest/gtest.h>

#include <atomic>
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
    Machine& machine = Machine::getInstance();
    machine.enumerateHardware();
    const size_t devices = machine.getHardwareDevices().size();
    const size_t sysInfo = machine.getSysInfoDevices().size();
    const size_t audio = machine.getHardwareDevices(HardwareDeviceGroupEnum::AUDIO_GROUP)->size();
    const size_t storage = machine.getHardwareDevices(HardwareDeviceGroupEnum::STORAGE_GROUP)->size();

    std::atomic<bool> done{false};
    std::atomic<int> whole{0}, refused{0}, partial{0};
    auto reader = [&](const HardwareDeviceGroupEnum& group, size_t groupSize) {
        while (!done.load()) {
            try {
                bool ok = machine.getHardwareDevices().size() == devices && machine.getSysInfoDevices().size() == sysInfo &&
                          machine.getHardwareDevices(group)->size() == groupSize;
                ++(ok ? whole : partial);
            } catch (const IllegalStateException&) {
                ++refused;
            }
        }
    };
    std::vector<std::thread> readers;
    readers.emplace_back(reader, std::cref(HardwareDeviceGroupEnum::AUDIO_GROUP), audio);
    readers.emplace_back(reader, std::cref(HardwareDeviceGroupEnum::AUDIO_GROUP), audio);
    readers.emplace_back(reader, std::cref(HardwareDeviceGroupEnum::STORAGE_GROUP), storage);
    for (int i = 0; i < 20; ++i) machine.enumerateHardware();
    done = true;
    for (auto& t : readers) t.join();

    EXPECT_EQ(partial.load(), 0);
    EXPECT_GT(whole.load(), 0);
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
