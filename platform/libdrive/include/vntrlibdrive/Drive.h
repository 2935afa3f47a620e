#pragma once
// The drive-test library: a drive object that a module derives for its kind of drive, the four
// parameters the tests read and five tests that run on a drive (docs/drive-library.md).

#include <cstdint>
#include <string>

#include "kuvo5/Kuvo5.h"
#include "tarnby/Tarnby.h"

namespace vntrlibdrive {

// A drive's SCSI address (host adapter, channel, target, logical unit).
struct _SCSI_PATH {
    uint8_t PortNumber = 0;
    uint8_t PathId = 0;
    uint8_t TargetId = 0;
    uint8_t Lun = 0;
};

// Created by initLibDrive(): the share of the disc a test covers (percent, 1..100), the number of
// seeks of the seek tests, whether the pattern test restores what it overwrote, and how many
// patterns it writes (1..8).
VNT_API extern kuvo5::Parameter* g_SectorPercentToTest;
VNT_API extern kuvo5::Parameter* g_NumberOfSeeks;
VNT_API extern kuvo5::Parameter* g_bPreserveData;
VNT_API extern kuvo5::Parameter* g_NumberOfPatterns;

VNT_API void initLibDrive();

// Longest transfer the tests ask of a drive, in blocks.
constexpr uint32_t kTransferBlocks = 256;
// Failed sectors a test reports before it gives up.
constexpr uint32_t kMaxErrors = 10;

// The drive the tests work on. The device's "DeviceNode" is its path, its "SCSIAddress"
// ("host:channel:target:lun") its address. The library calls the virtual operations only.
class VNT_API Drive {
public:
    explicit Drive(kuvo5::DiagDevice& device);
    virtual ~Drive();
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;

    virtual kuvo5::TestResult readSectors(uint64_t sector, uint32_t count, void* buffer, uint32_t size) = 0;
    virtual kuvo5::TestResult writeSectors(uint64_t sector, uint32_t count, const void* buffer, uint32_t size) = 0;
    virtual uint64_t getCylinders() = 0;
    virtual uint32_t getTracksPerCylinder() = 0;
    virtual uint32_t getSectorsPerTrack() = 0;
    virtual uint32_t getBytesPerSector() = 0;
    virtual uint64_t getTotalSectors() = 0;
    virtual kuvo5::TestResult failResult() = 0;
    virtual kuvo5::TestResult passResult() = 0;
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual tarnby::DeviceHandle getHandle() = 0;
    virtual bool trueFlag() = 0;
    virtual kuvo5::TestResult prepareMedia() = 0;
    virtual bool reRunAllowed() = 0;
    virtual bool askToReRun() = 0;

    kuvo5::DiagDevice& device() { return device_; }
    const vnt::String& devicePath() const { return devicePath_; }
    const vnt::String& scsiName() const { return scsiName_; }
    _SCSI_PATH scsiPath() const { return scsiPath_; }
    // Empty when the device's address is usable; otherwise why not.
    const std::string& addressError() const { return addressError_; }
    // Why the last open() failed, for the event that says so.
    const std::string& openError() const { return openError_; }

protected:
    void setOpenError(std::string why) { openError_ = std::move(why); }

private:
    kuvo5::DiagDevice& device_;
    vnt::String devicePath_;
    vnt::String scsiName_;
    _SCSI_PATH scsiPath_;
    std::string addressError_;
    std::string openError_;
};

// A test on one drive. run() prepares the medium, checks the geometry, runs the test and, after a
// failure, offers a run again when the drive allows it.
class VNT_API CDriveTest {
public:
    explicit CDriveTest(Drive& drive) : drive_(drive) {}
    virtual ~CDriveTest();
    virtual kuvo5::TestResult run();

protected:
    // The test itself, over blocks [0, sectors) of the disc.
    virtual kuvo5::TestResult runOn(uint64_t sectors) = 0;
    virtual const char* progressName() const = 0;

    // Reads one transfer; a failed read is reported (TEST_FAILED_ON_SECTOR) and counted. Returns
    // false when the test must end: result_ then holds why.
    bool readChecked(uint64_t sector, uint32_t count, uint8_t* buffer);
    void percent(uint64_t done, uint64_t total);
    bool stopped();
    kuvo5::TestResult ended();
    uint32_t seeks() const;

    Drive& drive_;
    uint32_t bytesPerSector_ = 0;
    uint32_t errors_ = 0;
    bool mediaVerified_ = false;  // prepareMedia passed in this run: writes are allowed
    kuvo5::TestResult result_ = kuvo5::TestResult::PASS();
    int lastPercent_ = -1;
};

class VNT_API CLinearSeekTest : public CDriveTest {
public:
    using CDriveTest::CDriveTest;
    ~CLinearSeekTest() override;

protected:
    kuvo5::TestResult runOn(uint64_t sectors) override;
    const char* progressName() const override { return "LINEAR_SEEK_TEST"; }
};

class VNT_API CRandomSeekTest : public CDriveTest {
public:
    using CDriveTest::CDriveTest;
    ~CRandomSeekTest() override;

protected:
    kuvo5::TestResult runOn(uint64_t sectors) override;
    const char* progressName() const override { return "RANDOM_SEEK_TEST"; }
};

class VNT_API CFunnelSeekTest : public CDriveTest {
public:
    using CDriveTest::CDriveTest;
    ~CFunnelSeekTest() override;

protected:
    kuvo5::TestResult runOn(uint64_t sectors) override;
    const char* progressName() const override { return "FUNNEL_SEEK_TEST"; }
};

class VNT_API CSurfaceScanTest : public CDriveTest {
public:
    using CDriveTest::CDriveTest;
    ~CSurfaceScanTest() override;

protected:
    kuvo5::TestResult runOn(uint64_t sectors) override;
    const char* progressName() const override { return "SURFACE_SCAN_TEST"; }
};

class VNT_API CPatternTest : public CDriveTest {
public:
    using CDriveTest::CDriveTest;
    ~CPatternTest() override;

protected:
    kuvo5::TestResult runOn(uint64_t sectors) override;
    const char* progressName() const override { return "PATTERN_TEST"; }
};

}  // namespace vntrlibdrive
