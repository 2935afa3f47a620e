#pragma once
// The engine's end of the module's socket for tests without an engine: the API's reports are read
// and kept (percent values, events), so nothing the library sends takes the engine for gone (which
// would count as a stop for the rest of the process).

#include <sys/socket.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kuvo5/Kuvo5.h"
#include "vntr/module_protocol.h"

namespace d3d9testing {

class ModuleChannel {
public:
    struct Event {
        int type;
        std::string name, text;
    };

    // Connects the API once per process.
    static ModuleChannel& instance() {
        static ModuleChannel* channel = new ModuleChannel();
        return *channel;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        percents_.clear();
        events_.clear();
    }
    // What arrived so far; waits until a marker report sent now has come through.
    std::vector<int> percents() {
        sync();
        std::lock_guard lock(mutex_);
        return percents_;
    }
    std::vector<Event> events() {
        sync();
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    ModuleChannel() {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends_) != 0) std::abort();
        static std::string program = "d3d9test", fd = std::to_string(ends_[0]);
        char* argv[] = {program.data(), fd.data(), nullptr};
        kuvo5::DiagModule::setCmdLineArgs(2, argv);
        reader_ = std::thread([this] { read(); });
        reader_.detach();
    }

    void read() {
        namespace proto = vntr::modproto;
        for (std::string payload; proto::readFrame(ends_[1], payload);) {
            proto::Reader r(payload);
            if (r.kind() != proto::REGISTER) r.u32();  // the run's number
            std::lock_guard lock(mutex_);
            if (r.kind() == proto::PERCENT) {
                const int percent = r.i32();
                if (percent == MARKER) ++markers_;
                else percents_.push_back(percent);
            } else if (r.kind() == proto::EVENT) {
                Event e;
                e.type = r.i32();
                e.name = r.text();
                e.text = r.text();
                events_.push_back(e);
            }
        }
    }

    // Reports arrive in order: once the marker is in, everything sent before it is.
    void sync() {
        int before;
        {
            std::lock_guard lock(mutex_);
            before = markers_;
        }
        kuvo5::DiagModule::percentDone(MARKER);
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (markers_ > before) return;
            }
            std::this_thread::yield();
        }
    }

    static constexpr int MARKER = -4242;
    int ends_[2] = {-1, -1};
    std::thread reader_;
    std::mutex mutex_;
    int markers_ = 0;
    std::vector<int> percents_;
    std::vector<Event> events_;
};

}  // namespace d3d9testing
