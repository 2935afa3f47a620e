/*
 * Runs drive checks for a diagnostic module: four linear, random, funnel and surface read scans,
 * plus a pattern write test. `initLibDrive` creates the shared parameters, and `Drive` takes its
 * device path and SCSI address from the device's properties. `CDriveTest::run` opens the drive,
 * prepares the medium and checks its geometry. It then sizes the span from the sector percentage
 * and hands that span to the subclass's `runOn`. Each `runOn` works through `stopped`,
 * `readChecked` and `percent`, which all record into the shared `result_` and `errors_`; `ended`
 * hands back that result.
 */
#include "vntrlibdrive/Drive.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "DriveOpener.h"

using kuvo5::DiagModule;
using kuvo5::TestResult;

namespace vntrlibdrive {

// Null until `initLibDrive` runs; every reader below copes with null, so `valueIn` gives its
// fallback and `preserve` becomes false.
kuvo5::Parameter* g_SectorPercentToTest = nullptr;
kuvo5::Parameter* g_NumberOfSeeks = nullptr;
kuvo5::Parameter* g_bPreserveData = nullptr;
kuvo5::Parameter* g_NumberOfPatterns = nullptr;

namespace {

vnt::Logger& logger() { return DiagModule::getStaticLogger("vntrlibdrive"); }

kuvo5::Event& event(const char* name) { return DiagModule::createEvent(name); }

// A missing parameter or an out-of-range value gives `fallback`. For example, a percentage that is
// unset or not a number reads as 0, which is below 1, so 100 is used; the warning is logged only
// when the parameter exists.
uint32_t valueIn(const kuvo5::Parameter* p, uint32_t low, uint32_t high, uint32_t fallback) {
    uint32_t v = p ? p->value().valueUint32() : 0;
    if (v < low || v > high) {
        if (p) VNT_LOG(logger(), WARN) << p->name() << " " << v << " is outside " << low << ".." << high << ", using " << fallback;
        return fallback;
    }
    return v;
}

// `CPatternTest` indexes this by pattern number, and `valueIn` caps the count at 8, which keeps
// the index inside the table.
constexpr uint8_t kPatterns[] = {0x00, 0xFF, 0xAA, 0x55, 0x5A, 0xA5, 0x0F, 0xF0};

// A pattern block also carries its own block number, so a write that lands elsewhere is caught.
void fillPattern(std::vector<uint8_t>& buffer, uint8_t pattern, uint64_t first, uint32_t bytesPerSector) {
    std::fill(buffer.begin(), buffer.end(), pattern);
    // Each sector starts with its own absolute block number in host byte order. For example, with
    // first = 10 and 512-byte sectors in a 1024-byte buffer, bytes 0..7 hold 10 and bytes 512..519
    // hold 11.
    for (size_t at = 0, block = first; at + sizeof(uint64_t) <= buffer.size(); at += bytesPerSector, ++block)
        std::memcpy(buffer.data() + at, &block, sizeof block);
}

}  // namespace

// Each `createParameter` returns a reference the API keeps, so the stored pointers outlive this
// call; the text is the range reported at registration.
void initLibDrive() {
    g_SectorPercentToTest = &DiagModule::createParameter("g_SectorPercentToTest", kuvo5::DataType::UINT32(), "1-100", false, false);
    g_NumberOfSeeks = &DiagModule::createParameter("g_NumberOfSeeks", kuvo5::DataType::UINT32(), "1-100000", false, false);
    g_bPreserveData = &DiagModule::createParameter("g_bPreserveData", kuvo5::DataType::BOOLEAN(), "true, false", false, false);
    g_NumberOfPatterns = &DiagModule::createParameter("g_NumberOfPatterns", kuvo5::DataType::UINT32(), "1-8", false, false);
}

// ---- the drive ----------------------------------------------------------------------------------

Drive::Drive(kuvo5::DiagDevice& device) : device_(device) {
    // The device node serves as both the path to open and the SCSI name.
    if (const kuvo5::DeviceProperty* node = device.property("DeviceNode")) {
        devicePath_ = node->value().valueString().vntString();
        scsiName_ = devicePath_;
    }
    // A malformed address is kept in `addressError_` instead of throwing, so the constructor
    // always completes.
    if (const kuvo5::DeviceProperty* address = device.property("SCSIAddress")) {
        std::string text = address->value().valueString().vntString().utf8();
        if (auto parsed = vntr::scsi::parseScsiAddress(text))
            scsiPath_ = _SCSI_PATH{parsed->host, parsed->channel, parsed->target, parsed->lun};
        else
            addressError_ = "the SCSI address \"" + text + "\" is not host:channel:target:lun (each 0 to 255)";
    }
}

Drive::~Drive() = default;

// ---- the tests ----------------------------------------------------------------------------------

CDriveTest::~CDriveTest() = default;
CLinearSeekTest::~CLinearSeekTest() = default;
CRandomSeekTest::~CRandomSeekTest() = default;
CFunnelSeekTest::~CFunnelSeekTest() = default;
CSurfaceScanTest::~CSurfaceScanTest() = default;
CPatternTest::~CPatternTest() = default;

TestResult CDriveTest::run() {
    VNT_TRACE(logger(), "CDriveTest::run");
    // Every pass resets the run's state, so a re-run after a failure starts with no errors and no
    // verified medium.
    for (;;) {
        result_ = TestResult::PASS();
        errors_ = 0;
        mediaVerified_ = false;
        lastPercent_ = -1;
        // A drive that cannot be opened is said so before anyone is asked for a disc.
        if (!drive_.open()) {
            kuvo5::Event& e = event("INVALID_DRIVE_HANDLE");
            e.setVariable("Cause", drive_.openError().c_str());
            DiagModule::error(e, __FILE__, __LINE__);
            return TestResult::INTERNALERROR();
        }
        // A result other than PASS, such as NOMEDIA or USERABORTED, is returned unchanged.
        TestResult prepared = drive_.prepareMedia();
        if (prepared != TestResult::PASS()) return prepared;
        // `CPatternTest` refuses to write unless this is set on the current pass.
        mediaVerified_ = true;

        uint64_t total = drive_.getTotalSectors();
        bytesPerSector_ = drive_.getBytesPerSector();
        // The first zero or oversized value found picks the event; sectors above 65536 bytes are
        // rejected, which bounds the transfer buffers.
        const char* missing = nullptr;
        if (total == 0) missing = "TOTAL_SECTOR_GREATER_THAN_ZERO";
        else if (bytesPerSector_ == 0) missing = "BYTES_PER_SECTOR_GREATER_THAN_ZERO";
        else if (drive_.getSectorsPerTrack() == 0) missing = "SECTORS_PER_TRACK_GREATER_THAN_ZERO";
        else if (bytesPerSector_ > (1u << 16)) missing = "INVALID_BUFFER_SIZE";
        if (missing) {
            VNT_LOG(logger(), ERROR) << "unusable geometry: " << total << " sectors of " << bytesPerSector_ << " bytes";
            DiagModule::error(event(missing), __FILE__, __LINE__);
            return TestResult::INTERNALERROR();
        }
        uint32_t share = valueIn(g_SectorPercentToTest, 1, 100, 100);
        // For example, 1000 sectors at 25 gives 250; 3 sectors at 1 gives 0, which `max` raises to
        // 1, so `runOn` always gets at least one sector.
        uint64_t sectors = std::max<uint64_t>(1, total * share / 100);
        VNT_LOG(logger(), INFO) << progressName() << " over " << sectors << " of " << total << " sectors";
        DiagModule::progress(DiagModule::createLocalizedString(progressName()));

        TestResult r = runOn(sectors);
        if (r == TestResult::PASS()) DiagModule::percentDone(100);
        // Only a FAIL can loop back, and only when the drive allows a re-run and the user agrees;
        // any other result ends `run`.
        if (r == TestResult::FAIL() && drive_.reRunAllowed() && drive_.askToReRun()) continue;
        return r;
    }
}

uint32_t CDriveTest::seeks() const { return valueIn(g_NumberOfSeeks, 1, 100000, 100); }

void CDriveTest::percent(uint64_t done, uint64_t total) {
    // When `total` is 0 the test counts as done. A report goes out only when the tens digit
    // changes. Starting from -1 (whose tenth is 0), 5 is not sent, 12 is, 15 is not and 20 is.
    int p = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    if (p / 10 != lastPercent_ / 10) {
        lastPercent_ = p;
        DiagModule::percentDone(p);
    }
}

// The caller breaks out of its loop, and `ended` then returns USERABORTED.
bool CDriveTest::stopped() {
    if (!DiagModule::checkForStop()) return false;
    DiagModule::warning(event("TEST_ABORTED"), __FILE__, __LINE__);
    result_ = TestResult::USERABORTED();
    return true;
}

TestResult CDriveTest::ended() { return result_; }

// Returns whether the scan may go on. A result other than PASS or FAIL is kept and ends the scan.
// A FAIL reports the sector and counts an error, and the scan continues until `errors_` passes
// `kMaxErrors`.
bool CDriveTest::readChecked(uint64_t sector, uint32_t count, uint8_t* buffer) {
    TestResult r = drive_.readSectors(sector, count, buffer, count * bytesPerSector_);
    if (r == TestResult::PASS()) return true;
    if (r != TestResult::FAIL()) {
        result_ = r;
        return false;
    }
    kuvo5::Event& e = event("TEST_FAILED_ON_SECTOR");
    e.setVariable("Sector", static_cast<unsigned long>(sector));
    DiagModule::error(e, __FILE__, __LINE__);
    result_ = TestResult::FAIL();
    if (++errors_ > kMaxErrors) {
        kuvo5::Event& max = event("MAX_ERRORS_EXCEEDED");
        max.setVariable("MaxErrors", kMaxErrors);
        DiagModule::error(max, __FILE__, __LINE__);
        return false;
    }
    return true;
}

TestResult CLinearSeekTest::runOn(uint64_t sectors) {
    uint32_t n = seeks();
    std::vector<uint8_t> buffer(bytesPerSector_);
    for (uint32_t i = 0; i < n; ++i) {
        if (stopped()) break;
        // Spreads the reads evenly from the first to the last sector; checking `n == 1` avoids a
        // division by zero. For example, with 1000 sectors and n = 5 the reads fall at 0, 249,
        // 499, 749 and 999.
        uint64_t sector = n == 1 ? 0 : i * (sectors - 1) / (n - 1);
        if (!readChecked(sector, 1, buffer.data())) break;
        percent(i + 1, n);
    }
    return ended();
}

TestResult CRandomSeekTest::runOn(uint64_t sectors) {
    uint32_t n = seeks();
    // The seed is logged, so the same sequence of sectors can be produced again from it.
    uint32_t seed = std::random_device{}();
    VNT_LOG(logger(), INFO) << "random seek seed " << seed;
    std::mt19937_64 random(seed);
    // `sectors` is at least 1, so the range is never empty.
    std::uniform_int_distribution<uint64_t> pick(0, sectors - 1);
    std::vector<uint8_t> buffer(bytesPerSector_);
    for (uint32_t i = 0; i < n; ++i) {
        if (stopped()) break;
        if (!readChecked(pick(random), 1, buffer.data())) break;
        percent(i + 1, n);
    }
    return ended();
}

TestResult CFunnelSeekTest::runOn(uint64_t sectors) {
    uint32_t n = seeks();
    // Reads alternate between the low and high ends, each moving inward by `step`. For example,
    // with 1000 sectors and n = 10, the step is 50 and the reads fall at 0, 999, 50, 949, 100, and
    // so on. Once the two ends meet they stay there.
    uint64_t step = std::max<uint64_t>(1, sectors / (2ull * n));
    uint64_t low = 0, high = sectors - 1;
    std::vector<uint8_t> buffer(bytesPerSector_);
    for (uint32_t i = 0; i < n; ++i) {
        if (stopped()) break;
        uint64_t sector;
        if (i % 2 == 0) {
            sector = low;
            low = std::min(low + step, high);
        } else {
            sector = high;
            high = high >= low + step ? high - step : low;
        }
        if (!readChecked(sector, 1, buffer.data())) break;
        percent(i + 1, n);
    }
    return ended();
}

TestResult CSurfaceScanTest::runOn(uint64_t sectors) {
    std::vector<uint8_t> buffer(static_cast<size_t>(kTransferBlocks) * bytesPerSector_);
    for (uint64_t s = 0; s < sectors;) {
        if (stopped()) break;
        // The last block is shorter when `sectors` is not a multiple of `kTransferBlocks`.
        uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kTransferBlocks, sectors - s));
        if (!readChecked(s, count, buffer.data())) break;
        s += count;
        percent(s, sectors);
    }
    return ended();
}

TestResult CPatternTest::runOn(uint64_t sectors) {
    if (!mediaVerified_) {  // writes only on a medium this run has verified
        DiagModule::error(event("INTERNAL_ERROR"), __FILE__, __LINE__);
        return TestResult::INTERNALERROR();
    }
    uint32_t patterns = valueIn(g_NumberOfPatterns, 1, 8, 4);
    // When the parameter was never created, data is not preserved.
    bool preserve = g_bPreserveData && g_bPreserveData->value().valueBool();
    VNT_LOG(logger(), INFO) << "patterns " << patterns << (preserve ? ", preserving data" : ", data not preserved");
    size_t bytes = static_cast<size_t>(kTransferBlocks) * bytesPerSector_;
    std::vector<uint8_t> saved(bytes), pattern(bytes), check(bytes);

    auto writeFailed = [&](uint64_t sector) {
        kuvo5::Event& e = event("TEST_FAILED_ON_SECTOR");
        e.setVariable("Sector", static_cast<unsigned long>(sector));
        DiagModule::error(e, __FILE__, __LINE__);
        result_ = TestResult::FAIL();
        return ++errors_ <= kMaxErrors;
    };

    // Each block is first saved (when preserving), then written, read back and compared with each
    // pattern in turn, and finally written back.
    for (uint64_t s = 0; s < sectors;) {
        if (stopped()) break;
        uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kTransferBlocks, sectors - s));
        uint32_t size = count * bytesPerSector_;
        if (preserve) {
            uint32_t before = errors_;
            if (!readChecked(s, count, saved.data())) break;
            // No pattern is written here, so a block whose save read counted a FAIL is skipped
            // rather than overwritten.
            if (errors_ != before) {  // what cannot be read cannot be put back: leave it alone
                s += count;
                continue;
            }
        }
        bool goOn = true;
        for (uint32_t p = 0; p < patterns && goOn; ++p) {
            pattern.resize(size);
            fillPattern(pattern, kPatterns[p], s, bytesPerSector_);
            TestResult w = drive_.writeSectors(s, count, pattern.data(), size);
            // A write that returns INTERNALERROR ends the test at once with that result.
            if (w == TestResult::INTERNALERROR()) return w;
            if (w != TestResult::PASS()) {
                // Any other write failure counts an error and skips the read-back for that
                // pattern.
                goOn = writeFailed(s);
                continue;
            }
            uint32_t before = errors_;
            if (!readChecked(s, count, check.data())) {
                goOn = false;
                break;
            }
            // The contents are compared only when the read-back itself counted no new error.
            if (errors_ == before && std::memcmp(check.data(), pattern.data(), size) != 0) {
                kuvo5::Event& e = event("DATA_COMPARE_FAILED");
                e.setVariable("Sector", static_cast<unsigned long>(s));
                e.setVariable("Pattern", vnt::VNTValue(kPatterns[p]).toHexString(true));
                DiagModule::error(e, __FILE__, __LINE__);
                result_ = TestResult::FAIL();
                goOn = ++errors_ <= kMaxErrors;
            }
        }
        if (preserve) {
            TestResult w = drive_.writeSectors(s, count, saved.data(), size);
            // A block counts as restored only if the write passes, the read-back passes and the
            // data matches what was saved.
            bool restored = w == TestResult::PASS() &&
                            drive_.readSectors(s, count, check.data(), size) == TestResult::PASS() &&
                            std::memcmp(check.data(), saved.data(), size) == 0;
            if (!restored) {
                kuvo5::Event& e = event("UNABLE_TO_RESTORE_SECTOR");
                e.setVariable("Sector", static_cast<unsigned long>(s));
                DiagModule::error(e, __FILE__, __LINE__);
                result_ = TestResult::FAIL();
                if (w == TestResult::INTERNALERROR()) return w;
                // `&& goOn` keeps an earlier decision to stop even when the restore error stays
                // under the limit.
                goOn = ++errors_ <= kMaxErrors && goOn;
            }
        }
        if (!goOn) break;
        s += count;
        percent(s, sectors);
    }
    return ended();
}

}  // namespace vntrlibdrive
