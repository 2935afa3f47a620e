/*
 * Each polling thread loops over the kinds to detect, testing each one, and then sleeps on the
 * condition variable. The sleep lasts sleepTimeOut, or ends early when the destructor sets
 * stopping. A found request sets changed under the mutex. notifyObservers then takes a copy of the
 * observer list and clears the flag, so observers run without the lock. The request file is
 * deleted only after the observers return.
 */
#include "NativeMCMessagePoller.h"

#include <algorithm>
#include <string>

#include "MCMessageEventTypeEnum.h"
#include "NativeMCMessageFileFactory.h"
#include "runtime/Logger.h"
#include "runtime/NullChecker.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.mc.NativeMCMessagePoller")
}

NativeMCMessagePoller::NativeMCMessagePoller()
    : messageTypeArray(MCMessageEventTypeEnum::getNativeLRPCMessagesToDetect()) {}

NativeMCMessagePoller::~NativeMCMessagePoller() {
    {
        std::lock_guard lock(mutex);
        // stopping is set under the mutex before the notify, so a worker that is between its
        // predicate check and its wait cannot miss the wake-up.
        stopping = true;
    }
    wake.notify_all();
    // A thread that is in the middle of a pass finishes that pass before it sees stopping, so
    // destruction can last as long as one pass.
    for (auto& t : threads)
        if (t.joinable()) t.join();
}

void NativeMCMessagePoller::addObserver(Observer* observer) {
    NullChecker::check("observer", observer);
    std::lock_guard lock(mutex);
    // Duplicates are found by pointer identity; adding the same observer twice leaves a single
    // entry.
    if (std::find(observers.begin(), observers.end(), observer) == observers.end()) observers.push_back(observer);
}

void NativeMCMessagePoller::pollForNativeLRPCMessages() {
    std::lock_guard lock(mutex);
    // Each call starts another thread, and all of them poll the same files.
    threads.emplace_back([this] { pollingWorker(); });
}

void NativeMCMessagePoller::pollingWorker() {
    while (true) {
        for (const MCMessageEventTypeEnum* type : messageTypeArray) {
            try {
                checkForMessageType(type);
            } catch (const std::exception& e) {
                LOG().error("Polling for the front end's requests: " + describeException(e));
            } catch (...) {
                LOG().error("Polling for the front end's requests: an unknown failure");
            }
        }
        std::unique_lock lock(mutex);
        // The predicate form returns true only when stopping is set; a timeout or a spurious
        // wake-up runs another pass.
        if (wake.wait_for(lock, sleepTimeOut, [this] { return stopping; })) return;
    }
}

void NativeMCMessagePoller::checkForMessageType(const MCMessageEventTypeEnum* type) {
    NullChecker::check("type", type);
    const NativeMCMessageFileFactory& request = NativeMCMessageFileFactory::get(type);
    if (!request.exists()) return;
    const std::string line(65, '=');
    LOG().info(line);
    LOG().info("Found Native LRPC Message: " + type->toString());
    LOG().info(line);
    {
        std::lock_guard lock(mutex);
        changed = true;
    }
    notifyObservers();
    // If an observer throws, the exception skips this deletion and is logged by pollingWorker, so
    // the file stays and the next pass finds it and notifies again.
    request.deleteNativeMessage();
}

void NativeMCMessagePoller::notifyObservers() {
    std::vector<Observer*> copy;
    {
        std::lock_guard lock(mutex);
        // With several threads, another thread may already have cleared the flag after its own
        // notification; this call then notifies nobody.
        if (!changed) return;
        copy = observers;
        changed = false;
    }
    // The most recently added first.
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) (*it)->update(*this);
}

}  // namespace vntrinc
