#pragma once
// The keyboard stand-in: the module holds Shift down while a prompt is pending. Nothing reaches a
// real keyboard; presses and releases are counted and logged, so tests can see that they balance.

#include <cstdint>

namespace dvdram {

constexpr uint8_t VK_SHIFT = 0x10;
constexpr uint32_t KEYEVENTF_KEYUP = 0x0002;

void keybd_event(uint8_t virtualKey, uint8_t scanCode, uint32_t flags, uintptr_t extraInfo);

struct KeyCounts {
    int presses = 0;
    int releases = 0;
};
KeyCounts keyCounts();

}  // namespace dvdram
