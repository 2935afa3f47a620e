/*
 * Builds the command blocks for the drive operations, sends each through the held transport and
 * folds its outcome into one 32-bit status with statusOf. WriteGuardTransport wraps another
 * transport: it refuses the medium-changing opcodes it lists, and refuses WRITE(10) unless cached
 * INQUIRY and GET CONFIGURATION answers show an optical drive with a DVD-RAM profile. notice
 * inspects every outcome that passes through the guard, including its own queries, and drops the
 * cached medium answer when the medium may have changed.
 */
#include "ScsiDrive.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <vector>

namespace vntr::scsi {
namespace {

constexpr uint16_t kHostTimeOut = 0x03;  // DID_TIME_OUT
constexpr uint16_t kHostAbort = 0x05;    // DID_ABORT
constexpr uint16_t kDriverTimeOut = 0x06;

void putBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Byte 1 bit 0x08 is FUA; the first block goes big-endian into bytes 2 to 5 and the count into
// bytes 7 and 8. For example, first block 0x00012345 with count 16 gives bytes 2 to 5 of 00 01 23
// 45 and bytes 7 and 8 of 00 10.
Command rw10(uint8_t opcode, bool fua, uint32_t firstBlock, uint16_t count) {
    Command c;
    c.cdb.assign(10, 0);
    c.cdb[0] = opcode;
    if (fua) c.cdb[1] = 0x08;
    putBe32(&c.cdb[2], firstBlock);
    c.cdb[7] = static_cast<uint8_t>(count >> 8);
    c.cdb[8] = static_cast<uint8_t>(count);
    return c;
}

}  // namespace

// The checks run in order, and the first match decides: a send errno, then transport time-out,
// abort, other host status, BUSY, CHECK CONDITION, other SCSI status, and finally driver status. A
// CHECK CONDITION with ASC 0x04 and ASCQ 0x01 gives 0x0401; one with only sense key 2 gives
// 0x20002.
uint32_t statusOf(const Outcome& o) {
    if (o.error != 0) return kStatusErrno + static_cast<uint32_t>(o.error);
    // Only the low nibble of driverStatus is compared, so flag bits above it do not hide a driver
    // time-out.
    if (o.hostStatus == kHostTimeOut || (o.driverStatus & 0x0F) == kDriverTimeOut) return kStatusTimedOut;
    if (o.hostStatus == kHostAbort) return kStatusAborted;
    if (o.hostStatus != 0) return kStatusHost + o.hostStatus;
    if (o.status == 0x08) return kStatusBusy;
    if (o.status == 0x02) {
        if (o.asc != 0 || o.ascq != 0) return (uint32_t{o.asc} << 8) | o.ascq;
        return kStatusSenseKeyOnly + o.senseKey;
    }
    // Any other SCSI status is shifted up one byte into the host range; for example, status 0x18
    // gives 0x31800.
    if (o.status != 0) return kStatusHost + (uint32_t{o.status} << 8);
    // DRIVER_SENSE (8) alone only says sense data came with a good command (a recovered error).
    uint16_t driver = o.driverStatus & 0x0F;
    // The full driverStatus is added here, not only its masked nibble.
    if (driver != 0 && driver != 0x08) return kStatusDriver + o.driverStatus;
    return 0;
}

// An all-zero six-byte block is TEST UNIT READY, sent with no data and the default time-out.
uint32_t ScsiDrive::TestUnitReady() {
    Command c;
    c.cdb.assign(6, 0);
    return statusOf(transport_->send(c));
}

// In byte 4, bit 0 starts the unit and bit 1 loads or ejects. Load (0x03) sets both bits and Eject
// (0x02) sets only bit 1, and the guard's notice resets on bit 1. These commands get a longer
// time-out than the 30000 ms default.
uint32_t ScsiDrive::startStop(uint8_t byte4) {
    Command c;
    c.cdb.assign(6, 0);
    c.cdb[0] = 0x1B;
    c.cdb[4] = byte4;
    c.timeoutMs = 60000;
    return statusOf(transport_->send(c));
}

uint32_t ScsiDrive::StartUnit() { return startStop(0x01); }
uint32_t ScsiDrive::Load() { return startStop(0x03); }
uint32_t ScsiDrive::EjectMedia() { return startStop(0x02); }

uint32_t ScsiDrive::ReadCapacity(DeviceCapacity& capacity) {
    uint8_t data[8] = {};
    Command c;
    c.cdb.assign(10, 0);
    c.cdb[0] = 0x25;
    c.direction = Direction::In;
    c.data = data;
    c.length = sizeof data;
    uint32_t status = statusOf(transport_->send(c));
    // The capacity is filled in only on success, from the two big-endian words of the 8-byte
    // reply.
    if (status == 0) {
        capacity.lastBlock = be32(data);
        capacity.blockLength = be32(data + 4);
    }
    return status;
}

uint32_t ScsiDrive::GetConfiguration(uint8_t requestType, uint16_t startingFeature, uint8_t* buffer,
                                     uint16_t length) {
    Command c;
    c.cdb.assign(10, 0);
    c.cdb[0] = 0x46;
    // Only the two low bits of the request type are sent. The allocation length in bytes 7 and 8
    // equals the caller's buffer length.
    c.cdb[1] = requestType & 0x03;
    c.cdb[2] = static_cast<uint8_t>(startingFeature >> 8);
    c.cdb[3] = static_cast<uint8_t>(startingFeature);
    c.cdb[7] = static_cast<uint8_t>(length >> 8);
    c.cdb[8] = static_cast<uint8_t>(length);
    c.direction = Direction::In;
    c.data = buffer;
    c.length = length;
    return statusOf(transport_->send(c));
}

uint32_t ScsiDrive::readBlocks(uint8_t* buffer, uint32_t size, uint32_t firstBlock, uint16_t count, bool fua) {
    Command c = rw10(0x28, fua, firstBlock, count);
    c.direction = Direction::In;
    c.data = buffer;
    c.length = size;
    return statusOf(transport_->send(c));
}

uint32_t ScsiDrive::ReadBlocksFUAEx(uint8_t* buffer, uint32_t size, uint32_t firstBlock, uint16_t count) {
    return readBlocks(buffer, size, firstBlock, count, true);
}

uint32_t ScsiDrive::ReadBlocksEx(uint8_t* buffer, uint32_t size, uint32_t firstBlock, uint16_t count) {
    return readBlocks(buffer, size, firstBlock, count, false);
}

uint32_t ScsiDrive::WriteBlocksEx(const uint8_t* buffer, uint32_t size, uint32_t firstBlock, uint16_t count) {
    Command c = rw10(0x2A, false, firstBlock, count);
    c.direction = Direction::Out;
    // Command::data is not const, but with Direction::Out the transport only reads from the
    // buffer.
    c.data = const_cast<uint8_t*>(buffer);
    c.length = size;
    return statusOf(transport_->send(c));
}

// A failed query leaves its cache unset, so the drive is asked again at the next write.
bool WriteGuardTransport::writableDvdRam() {
    if (!opticalDrive_) {
        uint8_t inquiry[36] = {};
        Command inq;
        inq.cdb = {0x12, 0, 0, 0, sizeof inquiry, 0};
        inq.direction = Direction::In;
        inq.data = inquiry;
        inq.length = sizeof inquiry;
        Outcome o = inner_->send(inq);
        // Passing the query's own outcome to notice lets a unit attention on the inquiry reset the
        // medium answer too.
        notice(inq, o);
        if (statusOf(o) != 0) return false;  // asked again at the next write
        // The peripheral device type is held in the low five bits of INQUIRY byte 0.
        opticalDrive_ = (inquiry[0] & 0x1F) == 0x05;
    }
    if (!*opticalDrive_) return false;

    if (!dvdRamMedium_) {
        uint8_t config[8] = {};
        Command cfg;
        cfg.cdb.assign(10, 0);
        cfg.cdb[0] = 0x46;
        cfg.cdb[1] = 0x01;  // current features only
        cfg.cdb[8] = sizeof config;
        cfg.direction = Direction::In;
        cfg.data = config;
        cfg.length = sizeof config;
        Outcome o = inner_->send(cfg);
        notice(cfg, o);
        if (statusOf(o) != 0) return false;
        // The current profile sits in bytes 6 and 7 of the 8-byte feature header.
        dvdRamMedium_ = ((uint16_t{config[6]} << 8) | config[7]) == kProfileDvdRam;
    }
    return *dvdRamMedium_;
}

void WriteGuardTransport::notice(const Command& command, const Outcome& outcome) {
    // START STOP UNIT counts as a load or eject only when the LoEj bit is set, so StartUnit (0x01)
    // keeps the cached answer.
    const bool loadOrEject = !command.cdb.empty() && command.cdb[0] == 0x1B && command.cdb.size() > 4 &&
                             (command.cdb[4] & 0x02) != 0;
    // Sense key 6 is unit attention and key 2 is not ready.
    const bool changed = outcome.error != 0 || (outcome.status == 0x02 && (outcome.senseKey == 0x06 || outcome.senseKey == 0x02));
    if (loadOrEject || changed) dvdRamMedium_.reset();
}

Outcome WriteGuardTransport::send(const Command& command) {
    // Other commands that change a medium (WRITE(6/12/16), WRITE AND VERIFY, FORMAT UNIT,
    // BLANK) are never needed here and never sent.
    static constexpr uint8_t kNeverSent[] = {0x04, 0x0A, 0x2E, 0x8A, 0xAA, 0xA1};
    bool refused = false;
    if (!command.cdb.empty()) {
        uint8_t op = command.cdb[0];
        refused = std::find(std::begin(kNeverSent), std::end(kNeverSent), op) != std::end(kNeverSent) ||
                  (op == 0x2A && !writableDvdRam());
    }
    // A refused command never reaches the inner transport or notice; its EPERM becomes 0x10000 +
    // EPERM in statusOf.
    if (refused) {
        Outcome refused;
        refused.error = EPERM;
        return refused;
    }
    Outcome outcome = inner_->send(command);
    notice(command, outcome);
    return outcome;
}

}  // namespace vntr::scsi
