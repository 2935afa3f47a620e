// The texts a SCSI status is reported with, and the transfers refused before any command.
#include <gtest/gtest.h>

#include "ScsiErrorText.h"

using namespace dvdram;

// Both the name and the hex code are checked for each status; 0x3A05 lies just past the range, and
// 0x1000D shows that a status above 16 bits has no name yet still prints in full.
TEST(DvdRamScsiError, EachStatusNamesItsText) {
    struct Case {
        uint32_t status;
        const char* name;
        const char* code;
    } cases[] = {
        {0x1234, "ScsiError", "1234"},  {0xABCD, "ScsiError", "abcd"},
        {0x0001, "ScsiError", "0001"},  {0x0401, "TIMED_OUT_WAITING_FOR_UNIT", "0401"},
        {0x2800, "TIMED_OUT_WAITING_FOR_UNIT", "2800"}, {0x2000, "COMMAND_NOT_SUPPORTED", "2000"},
        {0x2100, "LOGICAL_BLOCK_ADDRESS_OUT_OF_RANGE", "2100"}, {0x2400, "INVALID_SCSI_COMMAND_BLOCK", "2400"},
        {0x2600, "INVALID_SCSI_PARAM_LIST", "2600"}, {0x2700, "MEDIA_WRITE_PROTECTED", "2700"},
        {0x3A00, "ERROR_NO_MEDIA", "3a00"}, {0x3A04, "ERROR_NO_MEDIA", "3a04"}, {0x3A05, "ScsiError", "3a05"},
        {0x5300, "EJECTING_MEDIA", "5300"}, {0xAC08, "DEVICE_IS_BUSY", "ac08"},
        {0xAB10, "ScsiError", "ab10"},  {0x10000 + 13, "", "1000d"}, {0xFFFFFFFFu, "", "ffffffff"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scsiErrorStringName(c.status), c.name) << std::hex << c.status;
        EXPECT_EQ(scsiErrorCode(c.status), c.code) << std::hex << c.status;
    }
}

// The block length is fixed at 2048: 0xFFFFFFFF is the largest first block accepted, 0xFFFF the
// largest count, and a zero count with a zero buffer passes since 0 x 2048 is 0.
TEST(DvdRamScsiError, TransfersThatWouldBeCutAreRefused) {
    struct Case {
        uint64_t sector;
        uint32_t count;
        uint64_t size;
        bool refused;
    } cases[] = {
        {0, 1, 2048, false},
        {0xFFFFFFFFull, 1, 2048, false},
        {0x100000000ull, 1, 2048, true},   // first block at 2^32
        {0, 0xFFFF, 0xFFFFull * 2048, false},
        {0, 0x10000, 0x10000ull * 2048, true},  // count above 16 bits
        {0, 2, 2048, true},                // buffer too small
        {0, 1, 4096, true},                // buffer too large
        {0, 0, 0, false},
    };
    // Only whether a reason is returned is checked, not its text.
    for (const Case& c : cases)
        EXPECT_EQ(refusedTransfer(c.sector, c.count, c.size, 2048).has_value(), c.refused)
            << c.sector << " " << c.count << " " << c.size;
}
