#pragma once
// Pure helpers of the drive object, kept apart so they can be checked without a drive.

#include <cstdint>
#include <optional>
#include <string>

namespace dvdram {

// The localized string naming a status in an event's "ScsiError" variable; empty for a status
// above 0xFFFF (no text), "ScsiError" for one without a text of its own.
std::string scsiErrorStringName(uint32_t status);
// The status as four lower-case hexadecimal digits ("%04x").
std::string scsiErrorCode(uint32_t status);

// Why a transfer cannot be sent as READ(10)/WRITE(10) without cutting its numbers: a first block
// at or above 2^32, more than 0xFFFF blocks, or a buffer size other than count x block length.
std::optional<std::string> refusedTransfer(uint64_t sector, uint32_t count, uint64_t size, uint32_t bytesPerSector);

}  // namespace dvdram
