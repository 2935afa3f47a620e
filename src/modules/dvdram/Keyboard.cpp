/*
 * Counts Shift-style key presses and releases in atomics, so another thread can read them while
 * prompts run, and logs each event under the module's logger.
 */
#include "Keyboard.h"

#include <atomic>

#include "kuvo5/Kuvo5.h"

namespace dvdram {

namespace {
std::atomic<int> presses{0};
std::atomic<int> releases{0};
}  // namespace

void keybd_event(uint8_t virtualKey, uint8_t, uint32_t flags, uintptr_t) {
    // Only the key-up bit of flags is looked at; the scan code and extra info are ignored.
    bool up = (flags & KEYEVENTF_KEYUP) != 0;
    (up ? releases : presses).fetch_add(1);
    VNT_LOG(kuvo5::DiagModule::getStaticLogger("vntrdvdramdrive.v5x"), INFO)
        << "key " << vnt::VNTValue(virtualKey).toHexString(true).utf8() << (up ? " up" : " down");
}

// Each counter is loaded on its own, so the pair is not one snapshot.
KeyCounts keyCounts() { return KeyCounts{presses.load(), releases.load()}; }

}  // namespace dvdram
