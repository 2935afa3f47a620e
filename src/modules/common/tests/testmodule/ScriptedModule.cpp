// A module program for the engine's hosting tests that speaks the protocol itself, without the API,
// so it can send what the API never does. It registers the test module's two tests, then plays the
// words of its setting "scripted.steps" in turn:
//   run            reads up to the next RUN, whose number is then the run's (the one before it, the
//                  earlier run's)
//   taken          RUN_TAKEN
//   pass, fail     a RESULT
//   percent        PERCENT 50
//   event          an informative EVENT
//   box            BOX 1, a confirmation with OK
//   withdraw       BOX_WITHDRAW of box 1, standing for a met callback
//   await          waits until the engine's next message is on its way, without reading it
//   answer         reads up to the engine's next BOX_ANSWER, as a box call that returns
//   verdict        a RESULT: PASS when the last answer read was OK (the person's), else FAIL
//   hold           waits for a byte on the pipe its setting "scripted.gate" names (the test's hook
//                  sends it while the box is shown)
// Each message carries the run's number; with "-earlier" after its word, the earlier run's, with
// "-next" the run's plus one (what a module counting runs would guess).
// What the words send goes out in one write at the next "run", "await", "answer" or "hold" and
// after the last word; then it reads until the engine asks it to quit or goes away.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "vntr/module_protocol.h"

namespace {

namespace proto = vntr::modproto;

// The engine's numbers.
#define VNTR_TEST_RESULT(name, number) constexpr int32_t RESULT_##name = number;
#include "vntr/test_results.def"
#define VNTR_EVENT_TYPE(name, number) constexpr int32_t EVENT_##name = number;
#include "vntr/event_types.def"
#define VNTR_MESSAGE_BOX(name, number) constexpr int32_t BOX_##name = number;
#include "vntr/message_box.def"

proto::Writer registration() {
    proto::Writer w(proto::REGISTER);
    w.u32(5).u32(0).text("scripted");
    w.u32(2);
    w.text("BasicTest").text("HardDrive").u32(0).u32(0);
    w.text("FaultTest").text("HardDrive").u32(1).u32(1);
    w.text("Mode").text("STRING").texts({""}).text("What goes wrong");
    w.texts({}).texts({});
    return w;
}

// Reads up to the next message of the kind: its first field (a BOX_ANSWER's answer); nullopt when
// the engine said QUIT or went away.
std::optional<uint32_t> next(int fd, uint8_t kind) {
    for (std::string payload; proto::readFrame(fd, payload);) {
        proto::Reader r(payload);
        if (r.kind() == proto::QUIT) return std::nullopt;
        if (r.kind() != kind) continue;
        if (kind == proto::BOX_ANSWER) r.u32();  // the box: the answer follows
        return r.u32();
    }
    return std::nullopt;
}
std::optional<uint32_t> nextRun(int fd) { return next(fd, proto::RUN); }

}  // namespace

int main(int argc, char** argv) {
    std::string steps, gate;
    int fd = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("-Dscripted.steps=", 0) == 0) steps = arg.substr(17);
        else if (arg.rfind("-Dscripted.gate=", 0) == 0) gate = arg.substr(16);
        else if (arg.rfind("-D", 0) != 0) fd = std::atoi(arg.c_str());
    }
    if (fd < 0) return 2;
    try {
        std::string out = registration().frame();
        auto flush = [&] {
            if (!out.empty() && !proto::sendFrame(fd, out)) std::exit(3);
            out.clear();
        };
        uint32_t number = 0, earlier = 0;
        bool answeredOk = false;  // the last answer read
        std::istringstream words(steps);
        for (std::string word; words >> word;) {
            if (word == "run" || word == "await" || word == "answer" || word == "hold") flush();
            if (word == "run") {
                const std::optional<uint32_t> run = nextRun(fd);
                if (!run) return 0;
                earlier = number;
                number = *run;
                continue;
            }
            if (word == "answer") {
                const std::optional<uint32_t> answer = next(fd, proto::BOX_ANSWER);
                if (!answer) return 0;
                answeredOk = static_cast<int32_t>(*answer) == BOX_RET_OK;
                continue;
            }
            if (word == "hold") {
                const int pipe = ::open(gate.c_str(), O_RDONLY | O_CLOEXEC);
                char byte;
                if (pipe < 0 || ::read(pipe, &byte, 1) != 1) return 5;
                ::close(pipe);
                continue;
            }
            if (word == "await") {
                pollfd p{fd, POLLIN, 0};
                while (::poll(&p, 1, -1) < 0) {
                }
                continue;
            }
            const std::size_t dash = word.find('-');
            std::string kind = word.substr(0, dash);
            const std::string of = dash == std::string::npos ? "" : word.substr(dash + 1);
            uint32_t n = number;
            if (of == "earlier") n = earlier;
            else if (of == "next") n = number + 1;
            else if (!of.empty()) kind.clear();
            if (kind == "taken") out += proto::Writer(proto::RUN_TAKEN).u32(n).frame();
            else if (kind == "pass") out += proto::Writer(proto::RESULT).u32(n).i32(RESULT_PASS).frame();
            else if (kind == "fail") out += proto::Writer(proto::RESULT).u32(n).i32(RESULT_FAIL).frame();
            else if (kind == "verdict")
                out += proto::Writer(proto::RESULT).u32(n).i32(answeredOk ? RESULT_PASS : RESULT_FAIL).frame();
            else if (kind == "percent") out += proto::Writer(proto::PERCENT).u32(n).i32(50).frame();
            else if (kind == "event") {
                proto::Writer w(proto::EVENT);
                w.u32(n).i32(EVENT_INFORMATIVE).text("scriptedEvent").text("a scripted event").text("ScriptedModule.cpp");
                out += w.i32(1).u32(0).text("").u32(0).text("").frame();
            } else if (kind == "box") {
                proto::Writer w(proto::BOX);
                w.u32(n).u32(1).i32(BOX_CONFIRM).i32(BOX_OK).i32(BOX_LF_INFO);
                out += w.text("Scripted").text("A scripted box").text("").frame();
            } else if (kind == "withdraw") {
                out += proto::Writer(proto::BOX_WITHDRAW).u32(n).u32(1).i32(BOX_RET_REMOTE_CALLBACK_MET).frame();
            } else {
                std::cerr << "scripted module: unknown step " << word << "\n";
                return 2;
            }
        }
        flush();
        while (nextRun(fd)) {
        }
    } catch (const proto::ProtocolError& e) {
        std::cerr << "scripted module: " << e.what() << "\n";
        return 4;
    }
    return 0;
}
