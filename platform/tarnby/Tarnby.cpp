#include "tarnby/Tarnby.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>

namespace tarnby {

namespace {
// Counts up from 1 and is atomic, so windows made on different threads never share a handle and
// none gets 0.
std::atomic<WindowHandle> nextHandle{1};
}

GenericWindows::GenericWindows(void* instance, WindowHandle parent, const char* t, unsigned style) {
    initialize(instance, parent, t, style);
}

GenericWindows::~GenericWindows() { handle = 0; }

// The instance, parent and style arguments are ignored; initialization always succeeds.
bool GenericWindows::initialize(void*, WindowHandle, const char* t, unsigned) {
    title = t ? t : "";
    handle = nextHandle++;
    closed = false;
    return true;
}

void GenericWindows::turnOffCursor() { --cursorCount_; }
void GenericWindows::turnOnCursor() { ++cursorCount_; }

void GenericWindows::post(unsigned message) {
    std::lock_guard lock(mutex_);
    queue_.push_back(message);
}

// Returns false without waiting when the queue is empty; otherwise it takes the oldest message
// first.
bool GenericWindows::pump(unsigned& message) {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    message = queue_.front();
    queue_.pop_front();
    return true;
}

bool activeDesktopRestore() { return true; }

WinNameManager& WinNameManager::instance() {
    static WinNameManager m;
    return m;
}

DeviceHandle WinNameManager::openDevice(const char* name, unsigned access, unsigned) {
    if (name == nullptr || *name == '\0') return INVALID_DEVICE_HANDLE;
    std::string path = name;
    // "\\.\CdRomN" is the N-th optical drive.
    std::string prefix = "\\\\.\\cdrom";
    std::string low;
    for (char c : path) low.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    // Example: "\\.\CdRom0" becomes "/dev/sr0"; the number is taken from the original name after
    // the prefix.
    if (low.rfind(prefix, 0) == 0) path = "/dev/sr" + path.substr(prefix.size());
    // The share argument is ignored; only GENERIC_WRITE is read from access, and it chooses
    // read-write.
    int flags = (access & GENERIC_WRITE) ? O_RDWR : O_RDONLY;
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    // The descriptor itself is the handle, which closeDevice gives back to close.
    return fd < 0 ? INVALID_DEVICE_HANDLE : static_cast<DeviceHandle>(fd);
}

void WinNameManager::closeDevice(DeviceHandle handle) {
    if (handle != INVALID_DEVICE_HANDLE) ::close(static_cast<int>(handle));
}

}  // namespace tarnby
