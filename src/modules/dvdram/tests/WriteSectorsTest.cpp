// The write path of the drive object on an emulated disc: a block number or count that WRITE(10)
// cannot carry (32 and 16 bits) is refused before any command, so a cut value never writes the
// wrong blocks (block 2^32 would become block 0).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DVDRamDrive.h"
#include "kuvo5/Kuvo5.h"
#include "kuvo5/TestAccess.h"

namespace fs = std::filesystem;

namespace {

std::vector<char> block(char fill) { return std::vector<char>(2048, fill); }

TEST(DvdRamWriteSectors, ABlockOrCountWriteTenCannotCarryIsRefusedBeforeAnyWrite) {
    const fs::path dir = fs::temp_directory_path() / ("vntr-writesectors-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "state");
    std::ofstream(dir / "drive.xml") << "<dvdramDrive blocks=\"64\"/>\n";
    std::string arg0 = "dvdram", arg1 = "-Ddvdram.driveFolder=" + (dir / "state").string();
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    kuvo5::DiagModule::setCmdLineArgs(2, argv);
    kuvo5::DiagDevice device =
        kuvo5::TestAccess::device("DVD-RAM", {{"DeviceNode", kuvo5::Value((dir / "drive.xml").string().c_str())}});
    dvdram::DVDRamDrive drive(device);
    ASSERT_TRUE(drive.open());
    std::vector<char> zeros = block(0), read = block(1);
    ASSERT_EQ(drive.writeSectors(0, 1, zeros.data(), 2048), kuvo5::TestResult::PASS());

    struct Case {
        const char* name;
        uint64_t sector;
        uint32_t count;
    };
    for (const Case& c : {Case{"block 2^32", 0x100000000ull, 1}, Case{"block 2^32 + 1", 0x100000001ull, 1},
                          Case{"2^16 + 1 blocks", 0, 0x10001}}) {
        std::vector<char> data(static_cast<size_t>(c.count) * 2048, 'X');
        EXPECT_EQ(drive.writeSectors(c.sector, c.count, data.data(), static_cast<uint32_t>(data.size())),
                  kuvo5::TestResult::INTERNALERROR())
            << c.name;
        ASSERT_EQ(drive.readSectors(c.sector & 0xFFFFFFFFull, 1, read.data(), 2048), kuvo5::TestResult::PASS()) << c.name;
        EXPECT_EQ(read, zeros) << c.name << ": the cut block number was written";
    }
    drive.close();
    fs::remove_all(dir);
}

}  // namespace
