#pragma once
// The drive object the drive library's tests work on: sector reads and writes, geometry, device
// handle, media preparation and the re-run prompt, over our SCSI layer (docs/dvdram-drive.md).

#include <cstdint>
#include <memory>

#include "DriveOpener.h"
#include "ScsiDrive.h"
#include "vntrlibdrive/Drive.h"

namespace dvdram {

struct DiskGeometry {
    uint64_t Cylinders = 0;
    uint32_t MediaType = 0;
    uint32_t TracksPerCylinder = 0;
    uint32_t SectorsPerTrack = 0;
    uint32_t BytesPerSector = 0;
};

class DVDRamDrive final : public vntrlibdrive::Drive {
public:
    explicit DVDRamDrive(kuvo5::DiagDevice& device);
    ~DVDRamDrive() override;

    kuvo5::TestResult readSectors(uint64_t sector, uint32_t count, void* buffer, uint32_t size) override;
    kuvo5::TestResult writeSectors(uint64_t sector, uint32_t count, const void* buffer, uint32_t size) override;
    uint64_t getCylinders() override { return geometry_.Cylinders; }
    uint32_t getTracksPerCylinder() override { return geometry_.TracksPerCylinder; }
    uint32_t getSectorsPerTrack() override { return geometry_.SectorsPerTrack; }
    uint32_t getBytesPerSector() override { return geometry_.BytesPerSector; }
    uint64_t getTotalSectors() override { return totalSectors_; }
    kuvo5::TestResult failResult() override { return kuvo5::TestResult::FAIL(); }
    kuvo5::TestResult passResult() override { return kuvo5::TestResult::PASS(); }
    bool open() override;
    void close() override;
    tarnby::DeviceHandle getHandle() override;
    bool trueFlag() override { return true; }
    kuvo5::TestResult prepareMedia() override;
    bool reRunAllowed() override;
    bool askToReRun() override;

    kuvo5::TestResult getGeometry(DiskGeometry& geometry);
    kuvo5::TestResult computeGeometry();
    uint32_t waitForUnitReady();
    bool isDvdRamMedium();
    bool hasCapacity();
    void loadMedia();
    int ejectMedia();
    void reportScsiError(uint32_t status, kuvo5::Event& event);
    kuvo5::TestResult promptForMedia(uint32_t status);
    static bool mediumPresentCallback(kuvo5::DiagDevice& device, void* context);

private:
    // The SCSI layer on the held transport, opened when needed; null when the drive cannot be opened.
    vntr::scsi::ScsiDrive* scsi();
    uint32_t notOpened() const;
    void sleep(uint64_t ms, const char* why);
    void pressShift();
    void releaseShift();
    kuvo5::TestResult endCycle(const kuvo5::TestResult& prompt, const char* eventName, bool asWarning);

    std::shared_ptr<vntr::scsi::Transport> handle_;
    std::shared_ptr<vntr::scsi::EmulatedDrive> emulated_;
    std::unique_ptr<vntr::scsi::ScsiDrive> scsi_;
    DiskGeometry geometry_;
    uint64_t totalSectors_ = 0;
    bool geometryReady_ = false;
    bool mediumEjected_ = false;
    bool promptForMedia_ = false;
    bool shiftDown_ = false;
};

// The module's own parameters (attached to no test).
extern kuvo5::Parameter* g_PromptUserForMedia;
extern kuvo5::Parameter* g_ReRunTestOnFailure;

}  // namespace dvdram
