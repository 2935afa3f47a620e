#pragma once
// The one clock of a module program: Stopwatch, tick counts and sleeps all read it. Real, or
// virtual (the start-up setting "vnt.clock=virtual"): a sleep moves a virtual clock at once and is
// recorded, and every reading moves it by a fixed step ("vnt.clock.step", milliseconds, default 1),
// so a loop bounded by time ends.

#include <cstdint>
#include <vector>

#include "vnt/Export.h"

namespace vnt {

class VNT_API Clock {
public:
    // Milliseconds since the clock started.
    static uint64_t tickCount();
    static void sleep(uint64_t ms);
    static bool isVirtual();
    // Switches the clock (start-up; tests).
    static void useVirtual(uint64_t stepMs);
    static void useReal();
    // The sleeps of a virtual clock, in order.
    static std::vector<uint64_t> sleeps();
};

class VNT_API Stopwatch {
public:
    Stopwatch() { reset(nullptr); }
    void reset(void*) { start_ = Clock::tickCount(); }
    double getElapsed() const { return static_cast<double>(Clock::tickCount() - start_) / 1000.0; }

private:
    uint64_t start_ = 0;
};

}  // namespace vnt
