// The test-module API's stop, driven over the socket as the engine drives it: which runs a stop
// stands for, whenever the module's own thread gets to them.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vntr/module_protocol.h"

extern char** environ;

namespace {

namespace proto = vntr::modproto;
namespace fs = std::filesystem;

constexpr int PASS = 3, USERABORTED = 6;  // the engine's numbers (test_results.def)
constexpr int RET_OK = 0;                 // the engine's answer OK (message_box.def)
constexpr int RET_REMOTE_CALLBACK_MET = 7;

class ModuleStop : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        engine = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        // Its files (resources, settings) are looked for in its working folder: none there.
        const std::string folder = fs::temp_directory_path().string();
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        std::string program = VNTR_STOP_MODULE, descriptor = "3";
        char* argv[] = {program.data(), descriptor.data(), nullptr};
        const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        ASSERT_EQ(rc, 0) << program;
        ASSERT_EQ(next().kind(), proto::REGISTER);
    }
    void TearDown() override {
        if (engine >= 0) {
            proto::sendFrame(engine, proto::Writer(proto::QUIT).frame());
            ::close(engine);
        }
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    void send(proto::Writer w) { ASSERT_TRUE(proto::sendFrame(engine, w.frame())); }
    void run(const std::string& test, uint32_t number = 1) {
        proto::Writer w(proto::RUN);
        w.u32(number).text(test).text("Drive").u32(0).u32(0);
        send(std::move(w));
    }
    // The module's next message; an empty one when nothing came within the bound (a run that never
    // ends is what a lost stop looks like).
    proto::Reader next() {
        pollfd p{engine, POLLIN, 0};
        std::string payload(1, '\0');
        if (::poll(&p, 1, 20'000) == 1 && !proto::readFrame(engine, payload)) payload.assign(1, '\0');
        return proto::Reader(payload);
    }
    // The next message of the kinds that end a wait: a box or a result.
    proto::Reader nextBoxOrResult() {
        for (;;) {
            proto::Reader r = next();
            if (r.kind() == proto::BOX || r.kind() == proto::RESULT || r.kind() == 0) return r;
        }
    }
    // The result of the run numbered `number`.
    int result(uint32_t number = 1) {
        proto::Reader r = nextBoxOrResult();
        EXPECT_EQ(r.kind(), proto::RESULT) << "no result: the run did not end";
        if (r.kind() != proto::RESULT) return -1;
        EXPECT_EQ(r.u32(), number);
        return r.i32();
    }

    int engine = -1;
    pid_t pid = -1;
};

TEST_F(ModuleStop, StandsForTheRunsBeforeItAndNoLaterOne) {
    // A run and its stop at once, as an abort right at the start sends them.
    run("Loop");
    send(proto::Writer(proto::STOP));
    EXPECT_EQ(result(), USERABORTED);
    // A stop that crossed that result on its way: the next run is not stopped by it.
    send(proto::Writer(proto::STOP));
    run("Quick");
    EXPECT_EQ(result(), PASS);
    // A run whose stop came while the module's thread was still busy with the run before (here
    // answering a box): it is stopped once the thread takes it.
    run("Ask");
    proto::Reader box = nextBoxOrResult();
    ASSERT_EQ(box.kind(), proto::BOX);
    box.u32();  // the run's number
    const uint32_t id = box.u32();
    run("Loop");
    send(proto::Writer(proto::STOP));
    proto::Writer answer(proto::BOX_ANSWER);
    answer.u32(id).i32(RET_OK).text("");
    send(std::move(answer));
    EXPECT_EQ(result(), PASS);
    EXPECT_EQ(result(), USERABORTED);
}

// Each run's first word is its RUN_TAKEN, which repeats the number its RUN carried: the engine's
// sign that what follows was written after the module read that RUN.
using ModuleRun = ModuleStop;
TEST_F(ModuleRun, TakesEachRunUnderItsOwnNumber) {
    for (const uint32_t number : {0xC0FFEE01u, 7u, 0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(number);
        run("Quick", number);
        proto::Reader taken = next();
        ASSERT_EQ(taken.kind(), proto::RUN_TAKEN);
        EXPECT_EQ(taken.u32(), number);
        EXPECT_NO_THROW(taken.end());
        EXPECT_EQ(result(number), PASS);
    }
}

// Every later message of a run carries its number first, whichever thread of the module sends it: a
// helper thread's report after the test's result names that run, not the next one (the engine ends
// the module for it), up to the next run's RUN_TAKEN.
TEST_F(ModuleRun, StampsEveryMessageOfARunWithItsNumber) {
    const uint32_t number = 0xA5A5F00Du;
    run("Report", number);
    proto::Reader taken = next();
    ASSERT_EQ(taken.kind(), proto::RUN_TAKEN);
    EXPECT_EQ(taken.u32(), number);
    for (const proto::Kind kind : {proto::PERCENT, proto::PROGRESS, proto::EVENT, proto::BOX, proto::BOX_WITHDRAW}) {
        SCOPED_TRACE(static_cast<int>(kind));
        proto::Reader r = next();
        ASSERT_EQ(r.kind(), kind);
        EXPECT_EQ(r.u32(), number);
        if (kind == proto::BOX_WITHDRAW) {
            const uint32_t id = r.u32();
            EXPECT_EQ(r.i32(), RET_REMOTE_CALLBACK_MET);
            proto::Writer answer(proto::BOX_ANSWER);
            answer.u32(id).i32(RET_REMOTE_CALLBACK_MET).text("");
            send(std::move(answer));
        }
    }
    EXPECT_EQ(result(number), PASS);
    // The helper reports once a stop came: after the result, before the next run is taken.
    send(proto::Writer(proto::STOP));
    proto::Reader late = next();
    ASSERT_EQ(late.kind(), proto::PERCENT);
    EXPECT_EQ(late.u32(), number);
    EXPECT_EQ(late.i32(), 77);
    run("Quick", 7);
    taken = next();
    ASSERT_EQ(taken.kind(), proto::RUN_TAKEN);
    EXPECT_EQ(taken.u32(), 7u);
    EXPECT_EQ(result(7), PASS);
}

}  // namespace
