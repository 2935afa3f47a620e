// The protocol's frame reader, which the test-module API reads the engine with: a stream that ends
// between messages is an end; one that ends inside a message is a broken message, said as such.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "vntr/module_protocol.h"

namespace {

// What reading `bytes` to the end of the stream gives: the messages read, then "end" or the error.
std::string readToTheEnd(const std::string& bytes) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return "no socket";
    const bool written = vntr::modproto::sendFrame(fds[1], bytes);
    ::close(fds[1]);
    std::string seen = written ? "" : "not written ";
    try {
        for (std::string payload; vntr::modproto::readFrame(fds[0], payload);) seen += "message ";
        seen += "end";
    } catch (const vntr::modproto::ProtocolError& e) {
        seen += e.what();
    }
    ::close(fds[0]);
    return seen;
}

TEST(ModuleFrames, AStreamThatEndsInsideAMessageIsNotAPlainEnd) {
    vntr::modproto::Writer writer(vntr::modproto::RESULT);
    const std::string message = writer.i32(3).frame();  // 4 bytes of length, 5 of message
    const struct {
        const char* name;
        std::string bytes;
        std::string seen;
    } rows[] = {
        {"nothing", "", "end"},
        {"between messages", message + message, "message message end"},
        {"inside a length", message + message.substr(0, 2), "message stream ended inside a length"},
        {"after a length", message.substr(0, 4), "stream ended inside a message"},
        {"inside a message", message + message.substr(0, 6), "message stream ended inside a message"},
    };
    for (const auto& row : rows) EXPECT_EQ(readToTheEnd(row.bytes), row.seen) << row.name;
}

}  // namespace
