#pragma once
// The messages between the engine and a test-module program over their socket
// (docs/test-modules.md): a 4-byte little-endian length, then the message: one byte of kind and
// its fields (32-bit little-endian integers; texts as length and UTF-8 bytes; lists as count and
// elements). Shared by the engine and the test-module API; header only.

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vntr::modproto {

constexpr uint32_t MAX_MESSAGE = 16u << 20;

enum Kind : uint8_t {
    // module -> engine; each but REGISTER belongs to a run and carries its number first
    REGISTER = 1,      // major, minor, build; tests; events; strings
    PERCENT = 2,       // run, percent
    PROGRESS = 3,      // run, text
    EVENT = 4,         // run, type, name, text, file, line, code?, tip?
    BOX = 5,           // run, id, type, option, look, title, message, input
    BOX_WITHDRAW = 6,  // run, id, reason (the engine answer it stands for)
    RESULT = 7,        // run, result
    RUN_TAKEN = 8,     // the RUN's number: the module took that RUN, its messages from here on are that run's
    // engine -> module
    RUN = 20,          // number, test, device description, properties, parameters
    STOP = 21,
    BOX_ANSWER = 22,   // id, answer, input
    QUIT = 23,
};

struct ProtocolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Writer {
public:
    explicit Writer(Kind kind) { bytes.assign(4, 0); bytes.push_back(kind); }
    Writer& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Writer& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Writer& text(const std::string& s) {
        u32(static_cast<uint32_t>(s.size()));
        bytes += s;
        return *this;
    }
    Writer& texts(const std::vector<std::string>& list) {
        u32(static_cast<uint32_t>(list.size()));
        for (const auto& s : list) text(s);
        return *this;
    }
    // The framed message.
    const std::string& frame() {
        uint32_t n = static_cast<uint32_t>(bytes.size() - 4);
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
        return bytes;
    }

private:
    std::string bytes;
};

class Reader {
public:
    explicit Reader(std::string payload) : bytes(std::move(payload)) {
        if (bytes.empty()) throw ProtocolError("empty message");
        kind_ = static_cast<uint8_t>(bytes[0]);
        pos = 1;
    }
    uint8_t kind() const { return kind_; }
    uint32_t u32() {
        need(4);
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[pos + i])) << (8 * i);
        pos += 4;
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    std::string text() {
        uint32_t n = u32();
        need(n);
        std::string s = bytes.substr(pos, n);
        pos += n;
        return s;
    }
    std::vector<std::string> texts() {
        uint32_t n = count();
        std::vector<std::string> list;
        for (uint32_t i = 0; i < n; ++i) list.push_back(text());
        return list;
    }
    // A list count; each element takes at least 4 bytes, so a larger count is a breach.
    uint32_t count() {
        uint32_t n = u32();
        if (n > (bytes.size() - pos) / 4 + 1) throw ProtocolError("list count beyond the message");
        return n;
    }
    void end() const {
        if (pos != bytes.size()) throw ProtocolError("trailing bytes in a message");
    }

private:
    void need(size_t n) const {
        if (bytes.size() - pos < n) throw ProtocolError("message shorter than its fields");
    }
    std::string bytes;
    size_t pos = 0;
    uint8_t kind_ = 0;
};

// Writes one whole frame; false when the peer is gone. Never raises SIGPIPE.
inline bool sendFrame(int fd, const std::string& frame) {
    size_t done = 0;
    while (done < frame.size()) {
        ssize_t n = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

inline bool readAll(int fd, char* into, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::read(fd, into + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

// A 32-bit field of the protocol (little-endian).
inline uint32_t le32(const unsigned char* b) {
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// A frame's length field: the payload's size; one out of bounds raises ProtocolError.
inline uint32_t payloadLength(const unsigned char* len) {
    const uint32_t n = le32(len);
    if (n == 0 || n > MAX_MESSAGE) throw ProtocolError("message length " + std::to_string(n) + " out of bounds");
    return n;
}

// Reads one message's payload: false at the end of the stream; a length beyond the bound or a
// stream ending inside a message raises ProtocolError.
inline bool readFrame(int fd, std::string& payload) {
    unsigned char len[4];
    ssize_t first;
    do first = ::read(fd, len, 1);
    while (first < 0 && errno == EINTR);
    if (first <= 0) return false;
    if (!readAll(fd, reinterpret_cast<char*>(len) + 1, 3)) throw ProtocolError("stream ended inside a length");
    const uint32_t n = payloadLength(len);
    payload.resize(n);
    if (!readAll(fd, payload.data(), n)) throw ProtocolError("stream ended inside a message");
    return true;
}

}  // namespace vntr::modproto
