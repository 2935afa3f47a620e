#pragma once
// libtarnby: the window and device helpers of the test modules. The test window is virtual (no
// display is needed): it has a handle, a closed flag that tests can set, a message queue that the
// caller's pump drains and a cursor count.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "vnt/Export.h"

namespace tarnby {

using WindowHandle = uintptr_t;
using DeviceHandle = intptr_t;
// The one value openDevice gives when it cannot open the device.
constexpr DeviceHandle INVALID_DEVICE_HANDLE = -1;

class VNT_API GenericWindows {
public:
    GenericWindows() = default;
    GenericWindows(void* instance, WindowHandle parent, const char* title, unsigned style);
    ~GenericWindows();
    GenericWindows(const GenericWindows&) = delete;
    GenericWindows& operator=(const GenericWindows&) = delete;

    bool initialize(void* instance, WindowHandle parent, const char* title, unsigned style);
    void turnOffCursor();
    void turnOnCursor();
    int cursorCount() const { return cursorCount_; }

    // Messages for the window; pump() takes the next one (false when none is waiting).
    void post(unsigned message);
    bool pump(unsigned& message);
    // What a user closing the window does: the flag rises.
    void close() { closed = true; }

    WindowHandle handle = 0;  // 0: no window
    bool closed = false;
    std::string title;

private:
    std::mutex mutex_;
    std::deque<unsigned> queue_;
    int cursorCount_ = 0;
};

// Restores the desktop after a full-screen test.
VNT_API bool activeDesktopRestore();

class VNT_API WinNameManager {
public:
    static WinNameManager& instance();
    // Opens a device path ("\\.\CdRom0" names /dev/sr0; a Linux path is used as it is) for
    // reading, and for writing when access asks for it; INVALID_DEVICE_HANDLE when it cannot.
    DeviceHandle openDevice(const char* name, unsigned access, unsigned share);
    void closeDevice(DeviceHandle handle);
    static constexpr unsigned GENERIC_READ = 0x80000000u;
    static constexpr unsigned GENERIC_WRITE = 0x40000000u;
};

}  // namespace tarnby
