#pragma once
// The DVD-RAM module's SCSI layer: the drive operations with one 32-bit status each, over a
// command-level back end (a Transport: the SG_IO node, or the emulated drive).
//
// Status: 0 success; ASC * 256 + ASCQ for a sense condition; above 0xFFFF other failures
// (0x10000 + errno when a command could not be sent, 0x20000 + sense key for a CHECK CONDITION
// without additional sense code, 0x30000 + host status and 0x40000 + driver status for other
// transport failures). Our own: 0xAB10 command timed out, 0xAB0D aborted by the transport,
// 0xAC08 status BUSY.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ScsiTransport.h"

namespace vntr::scsi {

constexpr uint32_t kStatusTimedOut = 0xAB10;
constexpr uint32_t kStatusAborted = 0xAB0D;
constexpr uint32_t kStatusBusy = 0xAC08;
constexpr uint32_t kStatusErrno = 0x10000;
constexpr uint32_t kStatusSenseKeyOnly = 0x20000;
constexpr uint32_t kStatusHost = 0x30000;
constexpr uint32_t kStatusDriver = 0x40000;

// Profiles of GET CONFIGURATION that the module tells apart.
constexpr uint16_t kProfileCdRom = 0x0008;
constexpr uint16_t kProfileDvdRam = 0x0012;

// The status of one command's outcome, encoded as above.
uint32_t statusOf(const Outcome& outcome);

// READ CAPACITY(10) in host order: the last logical block and the block length.
struct DeviceCapacity {
    uint32_t lastBlock = 0;
    uint32_t blockLength = 0;
};

// The nine operations. Buffers belong to the caller; a transfer's byte count is the caller's
// buffer size. Nothing here checks whether a write is allowed: a guarded transport does.
class ScsiDrive {
public:
    explicit ScsiDrive(std::shared_ptr<Transport> transport) : transport_(std::move(transport)) {}

    uint32_t TestUnitReady();
    uint32_t StartUnit();
    uint32_t Load();
    uint32_t EjectMedia();
    uint32_t ReadCapacity(DeviceCapacity& capacity);
    uint32_t GetConfiguration(uint8_t requestType, uint16_t startingFeature, uint8_t* buffer, uint16_t length);
    uint32_t ReadBlocksFUAEx(uint8_t* buffer, uint32_t size, uint32_t firstBlock, uint16_t count);
    uint32_t ReadBlocksEx(uint8_t* buffer, uint32_t size, uint32_t firstBlock, uint16_t count);
    uint32_t WriteBlocksEx(const uint8_t* buffer, uint32_t size, uint32_t firstBlock, uint16_t count);

    Transport& transport() { return *transport_; }

private:
    uint32_t startStop(uint8_t byte4);
    uint32_t readBlocks(uint8_t* buffer, uint32_t size, uint32_t firstBlock, uint16_t count, bool fua);
    std::shared_ptr<Transport> transport_;
};

// Lets WRITE(10) through only to an optical drive (INQUIRY peripheral type 5) whose current
// profile is DVD-RAM; anything else is refused without being sent (error EPERM). Every other
// command passes unchanged. The drive is asked at the first write to a medium: the answer holds
// until the drive reports a change (unit attention), that it is not ready or has no medium, a
// command cannot be sent, or a load or eject passes.
class WriteGuardTransport final : public Transport {
public:
    explicit WriteGuardTransport(std::shared_ptr<Transport> inner) : inner_(std::move(inner)) {}
    Outcome send(const Command& command) override;

private:
    bool writableDvdRam();
    void notice(const Command& command, const Outcome& outcome);
    std::shared_ptr<Transport> inner_;
    std::optional<bool> opticalDrive_;    // the drive's type does not change with the medium
    std::optional<bool> dvdRamMedium_;    // the medium's current profile
};

}  // namespace vntr::scsi
