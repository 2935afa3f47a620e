/*
 * One process-wide clock, real or virtual, kept in a mutex-guarded State. tickCount reads it, and
 * sleep either waits or, when the clock is virtual, advances it and records the sleep. Virtual
 * time lives in now and is not reset when the mode is switched.
 */
#include "vnt/Clock.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace vnt {

namespace {
struct State {
    std::mutex mutex;
    bool isVirtual = false;
    uint64_t step = 1;
    uint64_t now = 0;
    std::vector<uint64_t> sleeps;
    std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
};
State& state() {
    static State* s = new State;  // outlives every static that reads the clock at exit
    return *s;
}
}  // namespace

uint64_t Clock::tickCount() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Each virtual reading advances the clock before returning. After useVirtual(5) from now 0,
    // two reads give 5 and 10, and after a sleep(100) the next read gives 115.
    if (s.isVirtual) return s.now += s.step;
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - s.origin).count());
}

void Clock::sleep(uint64_t ms) {
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.isVirtual) {
            s.now += ms;
            s.sleeps.push_back(ms);
            return;
        }
    }
    // The real wait runs outside the lock, so other threads can still read and switch the clock
    // while this one sleeps.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool Clock::isVirtual() {
    std::lock_guard lock(state().mutex);
    return state().isVirtual;
}

void Clock::useVirtual(uint64_t stepMs) {
    std::lock_guard lock(state().mutex);
    state().isVirtual = true;
    state().step = stepMs;
    state().sleeps.clear();
}

void Clock::useReal() {
    std::lock_guard lock(state().mutex);
    state().isVirtual = false;
}

std::vector<uint64_t> Clock::sleeps() {
    std::lock_guard lock(state().mutex);
    return state().sleeps;
}

}  // namespace vnt
