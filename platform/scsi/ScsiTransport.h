#pragma once
// One SCSI command at a time to a real drive through the kernel's SG_IO interface. The transport
// decides nothing about what may be sent: its users do (the live machine's readiness check sends
// only commands that read; the DVD-RAM module's SCSI layer builds its writes on it).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vntr::scsi {

enum class Direction { None, In, Out };

struct Command {
    std::vector<uint8_t> cdb;
    Direction direction = Direction::None;
    uint8_t* data = nullptr;  // the buffer, in or out
    uint32_t length = 0;
    uint32_t timeoutMs = 30000;
};

struct Outcome {
    int error = 0;             // errno when the command could not be sent (EACCES, ENODEV...)
    uint8_t status = 0;        // SCSI status (0 GOOD, 2 CHECK CONDITION, 8 BUSY)
    uint8_t senseKey = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
    int32_t residual = 0;
    uint16_t hostStatus = 0;
    uint16_t driverStatus = 0;
    std::vector<uint8_t> sense;

    bool sent() const { return error == 0; }
    bool good() const { return error == 0 && status == 0 && hostStatus == 0 && (driverStatus & 0x0F) == 0; }
};

// Decodes fixed (0x70/0x71) and descriptor (0x72/0x73) sense data into key, ASC and ASCQ.
void decodeSense(const uint8_t* sense, size_t length, Outcome& out);

class Transport {
public:
    virtual ~Transport() = default;
    virtual Outcome send(const Command& command) = 0;
};

// A device node opened read-only and non-blocking. open() answers the errno of a failed open
// through `error` and returns null.
class SgioTransport final : public Transport {
public:
    static std::unique_ptr<SgioTransport> open(const std::string& node, int& error);
    // A node its caller has opened (read-only and non-blocking, such as a captured tree's own
    // node); the transport closes it.
    static std::unique_ptr<SgioTransport> adopt(int fd) { return std::unique_ptr<SgioTransport>(new SgioTransport(fd)); }
    // Read-write and non-blocking: only the DVD-RAM module's SCSI layer uses it, behind its
    // write guard (WRITE(10) goes through SG_IO only on a node opened for writing).
    static std::unique_ptr<SgioTransport> openReadWrite(const std::string& node, int& error);
    ~SgioTransport() override;
    Outcome send(const Command& command) override;

private:
    explicit SgioTransport(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace vntr::scsi
