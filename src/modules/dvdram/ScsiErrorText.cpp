/*
 * Maps a 16-bit status to the name of its localized string and a hex code, and checks that a
 * transfer's block, count and buffer size fit the command fields.
 */
#include "ScsiErrorText.h"

#include <cstdio>

namespace dvdram {

std::string scsiErrorStringName(uint32_t status) {
    // Checked before the switch, so 0x1000D gives "" even though its low 16 bits would name a
    // text.
    if (status > 0xFFFF) return "";
    switch (status) {
        case 0x0401:
        case 0x2800: return "TIMED_OUT_WAITING_FOR_UNIT";
        case 0x2000: return "COMMAND_NOT_SUPPORTED";
        case 0x2100: return "LOGICAL_BLOCK_ADDRESS_OUT_OF_RANGE";
        case 0x2400: return "INVALID_SCSI_COMMAND_BLOCK";
        case 0x2600: return "INVALID_SCSI_PARAM_LIST";
        case 0x2700: return "MEDIA_WRITE_PROTECTED";
        case 0x5300: return "EJECTING_MEDIA";
        case 0xAC08: return "DEVICE_IS_BUSY";
        default: break;
    }
    // A range after the switch: 0x3A00 to 0x3A04 share one text, 0x3A05 falls through to
    // "ScsiError".
    if (status >= 0x3A00 && status <= 0x3A04) return "ERROR_NO_MEDIA";
    return "ScsiError";
}

std::string scsiErrorCode(uint32_t status) {
    char text[16];
    // %04x pads to four digits but never truncates: 0xFFFFFFFF prints as "ffffffff", nine bytes
    // with the terminator, within the sixteen.
    std::snprintf(text, sizeof text, "%04x", status);
    return text;
}

std::optional<std::string> refusedTransfer(uint64_t sector, uint32_t count, uint64_t size, uint32_t bytesPerSector) {
    // Checked in this order; the first reason that holds is returned.
    if (sector > 0xFFFFFFFFull) return "first block " + std::to_string(sector) + " does not fit 32 bits";
    if (count > 0xFFFF) return "block count " + std::to_string(count) + " does not fit 16 bits";
    // The product is taken in 64 bits, so 0xFFFF blocks of 2048 bytes cannot overflow; a zero
    // count with a zero size is accepted.
    if (size != uint64_t{count} * bytesPerSector)
        return "buffer of " + std::to_string(size) + " bytes for " + std::to_string(count) + " blocks of " +
               std::to_string(bytesPerSector) + " bytes";
    return std::nullopt;
}

}  // namespace dvdram
