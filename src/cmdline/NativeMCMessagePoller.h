#pragma once
// Watches the exchange folder for the front end's requests: every 500 ms, on a thread of its own,
// it tests for "cancel.xml", then "navigation.xml"; for each one found it logs the request, tells
// its observers (the engine driver, which aborts the script) and deletes the file.
//
// Threads: observers are added from any thread; they are called on the polling thread, one after
// the other, outside the poller's lock. Observers should be added before polling starts, so that
// no request is consumed unseen. A failure in a pass is logged and polling goes on.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vntrinc {

class MCMessageEventTypeEnum;

class NativeMCMessagePoller {
public:
    class Observer {
    public:
        virtual ~Observer() = default;
        // A request was found; the observer cannot tell which kind.
        virtual void update(NativeMCMessagePoller& source) = 0;
    };

    NativeMCMessagePoller();
    // Stops and joins the polling threads. The engine driver keeps its poller for the life of the
    // process.
    ~NativeMCMessagePoller();
    NativeMCMessagePoller(const NativeMCMessagePoller&) = delete;
    NativeMCMessagePoller& operator=(const NativeMCMessagePoller&) = delete;

    // An observer already present is not added again; it must outlive the poller's use of it.
    void addObserver(Observer* observer);
    // Starts one polling thread and returns at once.
    void pollForNativeLRPCMessages();

    const std::chrono::milliseconds sleepTimeOut{500};

private:
    void pollingWorker();
    // One test of one kind: logs, notifies and deletes a request that is there.
    void checkForMessageType(const MCMessageEventTypeEnum* type);
    void notifyObservers();

    const std::vector<const MCMessageEventTypeEnum*>& messageTypeArray;
    std::mutex mutex;  // the observers, the changed flag and stopping
    std::condition_variable wake;
    std::vector<Observer*> observers;
    bool changed = false;
    bool stopping = false;
    std::vector<std::thread> threads;
};

}  // namespace vntrinc
