/*
 * Runs a DVD-RAM unit for the drive library's tests over a SCSI layer. open() creates the
 * transport, which may be an emulated drive, and the ScsiDrive; getHandle() and scsi() call open()
 * again whenever they need it. getGeometry reads the capacity once and caches it in geometry_ and
 * totalSectors_; readSectors and writeSectors compute it before any transfer, and ejectMedia
 * clears it. prepareMedia loops over waitForUnitReady, a profile and capacity check, and a prompt
 * to the user, with Shift held through pressShift/releaseShift, until a usable disc is in or the
 * run is cancelled. Statuses up to 0xFFFF keep a sense code in bits 8 to 15.
 */
#include "DVDRamDrive.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Keyboard.h"
#include "ScsiErrorText.h"

using kuvo5::DiagModule;
using kuvo5::TestResult;

namespace dvdram {

// These two parameters may be null. Every reader here counts a null pointer the same as false.
kuvo5::Parameter* g_PromptUserForMedia = nullptr;
kuvo5::Parameter* g_ReRunTestOnFailure = nullptr;

namespace {

constexpr uint32_t kNoMedium = 0x3A00;
constexpr uint32_t kMediaTypeRemovable = 11;

// Each call fetches the module's logger by name; nothing is cached in this file.
vnt::Logger& logger() { return DiagModule::getStaticLogger("vntrdvdramdrive.v5x"); }
kuvo5::Event& event(const char* name) { return DiagModule::createEvent(name); }
kuvo5::LocalizedString& text(const char* name) { return DiagModule::createLocalizedString(name); }
// The qualifier byte is dropped, so 0x3A01 and 0x3A02 both give 0x3A00.
uint32_t senseOf(uint32_t status) { return status & 0xFF00; }
// Any qualifier of "medium not present" (tray closed, tray open) means no medium.
bool noMedium(uint32_t status) { return status <= 0xFFFF && senseOf(status) == kNoMedium; }

std::string moduleFolder() {
    // This uses the directory of the running executable. If the /proc/self/exe link cannot be
    // read, it falls back to the current working directory. The result is passed to openDrive.
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path().string() : exe.parent_path().string();
}

}  // namespace

DVDRamDrive::DVDRamDrive(kuvo5::DiagDevice& device) : Drive(device) {}

// Shift is released first, so a key still held down by a prompt is let go. close() then writes out
// the emulated drive's command log.
DVDRamDrive::~DVDRamDrive() {
    releaseShift();
    close();
}

// ---- device handle --------------------------------------------------------------------------------

bool DVDRamDrive::open() {
    VNT_TRACE(logger(), "DVDRamDrive::open");
    // A call while a transport is held returns true without opening again, so open() can be called
    // before every operation.
    if (handle_) return true;
    if (devicePath().utf8().empty()) {
        setOpenError("the device has no DeviceNode");
        VNT_LOG(logger(), ERROR) << openError();
        return false;
    }
    if (!addressError().empty()) {
        setOpenError(addressError());
        VNT_LOG(logger(), ERROR) << openError();
        return false;
    }
    vntr::scsi::OpenedDrive opened =
        vntr::scsi::openDrive(devicePath().utf8(), moduleFolder(), DiagModule::setting("dvdram.driveFolder"));
    if (!opened.transport) {
        std::string why = opened.error;
        // An access error gets a hint added. The hint goes into openError(), which getGeometry
        // reports as the cause.
        if (opened.errnoValue == EACCES || opened.errnoValue == EPERM)
            why += " (root or the drive's group is needed)";
        setOpenError(why);
        VNT_LOG(logger(), ERROR) << "cannot open the drive: " << why;
        return false;
    }
    handle_ = opened.transport;
    emulated_ = opened.emulated;
    // An emulated drive's own waits are routed to the real clock.
    if (emulated_) emulated_->setSleep([](uint64_t ms) { vnt::Clock::sleep(ms); });
    // handle_ is kept next to scsi_ because getHandle returns the transport's raw pointer.
    scsi_ = std::make_unique<vntr::scsi::ScsiDrive>(handle_);
    VNT_LOG(logger(), INFO) << "opened " << devicePath().utf8() << (emulated_ ? " (emulated drive)" : "");
    return true;
}

void DVDRamDrive::close() {
    // The emulated drive's command log is written out and cleared before the objects are reset, so
    // each open-close span logs its own commands once.
    if (emulated_) {
        for (const std::string& line : emulated_->log()) VNT_LOG(logger(), INFO) << "command " << line;
        emulated_->clearLog();
    }
    // The SCSI layer is reset before the transport it was built on.
    scsi_.reset();
    emulated_.reset();
    handle_.reset();
}

tarnby::DeviceHandle DVDRamDrive::getHandle() {
    // The held transport stands for the handle: a second open of an emulated drive would be a second
    // drive with its own injected conditions.
    return open() ? reinterpret_cast<tarnby::DeviceHandle>(handle_.get()) : 0;
}

// Returns null when open fails. Every caller checks for null before use.
vntr::scsi::ScsiDrive* DVDRamDrive::scsi() { return open() ? scsi_.get() : nullptr; }

// This status is built from ENODEV on the library's errno base. Members that return a status give
// it back when no drive could be opened.
uint32_t DVDRamDrive::notOpened() const { return vntr::scsi::kStatusErrno + ENODEV; }

void DVDRamDrive::sleep(uint64_t ms, const char* why) {
    // Every wait is logged with its reason, so long pauses show up in the log.
    VNT_LOG(logger(), INFO) << "sleep " << ms << " ms " << why;
    vnt::Clock::sleep(ms);
}

void DVDRamDrive::pressShift() {
    // The flag keeps presses and releases paired: repeated calls send a single key-down, and
    // releaseShift sends a key-up only after one.
    if (shiftDown_) return;
    keybd_event(VK_SHIFT, 0, 0, 0);
    shiftDown_ = true;
}

void DVDRamDrive::releaseShift() {
    if (!shiftDown_) return;
    keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
    shiftDown_ = false;
}

// ---- geometry -------------------------------------------------------------------------------------

TestResult DVDRamDrive::getGeometry(DiskGeometry& geometry) {
    VNT_TRACE(logger(), "DVDRamDrive::getGeometry");
    // The output is zeroed first, so every failure path leaves an empty geometry.
    geometry = DiskGeometry{};
    if (!getHandle()) {
        kuvo5::Event& e = event("INVALID_DRIVE_HANDLE");
        e.setVariable("Cause", openError().c_str());
        DiagModule::warning(e, __FILE__, __LINE__);
        return TestResult::INTERNALERROR();
    }
    // Only the first successful call queries the drive; later calls copy geometry_ until
    // ejectMedia clears geometryReady_.
    if (!geometryReady_) {
        TestResult pass = passResult();
        if (pass != TestResult::PASS()) return pass;
        // Linux keeps no geometry for optical drives: the drive's capacity is it.
        vntr::scsi::DeviceCapacity capacity;
        // A failed capacity read is tried once more, after one second.
        uint32_t status = scsi_->ReadCapacity(capacity);
        if (status != 0) {
            sleep(1000, "before asking the capacity again");
            status = scsi_->ReadCapacity(capacity);
        }
        // A zero block length is turned into status 0x2100 so it takes the error path.
        // senseOf(0x2100) is not kNoMedium, so it ends in INTERNALERROR.
        if (status == 0 && capacity.blockLength == 0) status = 0x2100;  // no usable size
        if (status != 0) {
            VNT_LOG(logger(), WARN) << "no geometry, status " << vnt::VNTValue(status).toHexString(true).utf8();
            if (noMedium(status)) {
                DiagModule::warning(event("ERROR_NO_MEDIA"), __FILE__, __LINE__);
                return TestResult::NOMEDIA();
            }
            DiagModule::warning(event("UNABLE_TO_GET_DRIVE_GEOMETRY"), __FILE__, __LINE__);
            return TestResult::INTERNALERROR();
        }
        // lastBlock is the last block's address, so the count is one more than it. It is widened
        // to 64 bits first, so 0xFFFFFFFF gives 2^32 instead of wrapping to 0. With one track and
        // one sector per cylinder, lastBlock 2295103 gives 2295104 total sectors.
        geometry_.Cylinders = uint64_t{capacity.lastBlock} + 1;
        geometry_.MediaType = kMediaTypeRemovable;
        geometry_.TracksPerCylinder = 1;
        geometry_.SectorsPerTrack = 1;
        geometry_.BytesPerSector = capacity.blockLength;
        totalSectors_ = uint64_t{geometry_.SectorsPerTrack} * geometry_.TracksPerCylinder * geometry_.Cylinders;
        geometryReady_ = true;
        VNT_LOG(logger(), INFO) << "geometry: " << totalSectors_ << " sectors of " << geometry_.BytesPerSector << " bytes";
    }
    geometry = geometry_;
    return TestResult::PASS();
}

// Every non-PASS result, NOMEDIA included, becomes INTERNALERROR, so callers cannot tell a missing
// disc from other failures.
TestResult DVDRamDrive::computeGeometry() {
    DiskGeometry geometry;
    return getGeometry(geometry) == TestResult::PASS() ? TestResult::PASS() : TestResult::INTERNALERROR();
}

// ---- unit state -----------------------------------------------------------------------------------

uint32_t DVDRamDrive::waitForUnitReady() {
    VNT_TRACE(logger(), "DVDRamDrive::waitForUnitReady");
    vntr::scsi::ScsiDrive* drive = scsi();
    if (!drive) return notOpened();
    // There are two phases of up to 16 s each. The first waits until the unit is ready or reports
    // no medium: the first retry sends StartUnit and later ones TestUnitReady, one second apart.
    // The second phase then polls ReadCapacity until it succeeds or reports no medium.
    uint64_t begun = vnt::Clock::tickCount();
    auto done = [&](uint32_t status) {
        VNT_LOG(logger(), INFO) << "unit status " << vnt::VNTValue(status).toHexString(true).utf8() << " after "
                                << vnt::Clock::tickCount() - begun << " ms";
        return status;
    };
    uint32_t status = drive->TestUnitReady();
    uint64_t deadline = vnt::Clock::tickCount() + 16000;
    bool started = false;
    while (vnt::Clock::tickCount() < deadline && status != 0 && !noMedium(status)) {
        status = started ? drive->TestUnitReady() : drive->StartUnit();
        started = true;
        if (status != 0 && !noMedium(status)) sleep(1000, "waiting for the unit");
    }
    if (status != 0) return done(status);

    deadline = vnt::Clock::tickCount() + 16000;
    // The status is seeded with a value that is neither 0 nor no-medium, so the loop reads the
    // capacity at least once before it can return. If the deadline has already passed, done
    // reports that seed.
    status = 0xFFFFFFFFu;
    while (vnt::Clock::tickCount() < deadline) {
        if (status == 0 || noMedium(status)) return done(status);
        vntr::scsi::DeviceCapacity capacity;
        status = drive->ReadCapacity(capacity);
        if (status != 0 && !noMedium(status)) sleep(1000, "waiting for the capacity");
    }
    // On timeout the last capacity status is returned, and callers treat it as a drive error.
    return done(status);
}

bool DVDRamDrive::isDvdRamMedium() {
    vntr::scsi::ScsiDrive* drive = scsi();
    if (!drive) return false;
    uint8_t buffer[200] = {};
    // The result is true only when the command succeeds and byte 7 of the reply is 0x12. A failed
    // command counts as not DVD-RAM.
    uint32_t status = drive->GetConfiguration(2, 0x001F, buffer, sizeof buffer);
    return status == 0 && buffer[7] == 0x12;
}

bool DVDRamDrive::hasCapacity() {
    vntr::scsi::ScsiDrive* drive = scsi();
    if (!drive) return false;
    vntr::scsi::DeviceCapacity capacity;
    // The status is ignored; the answer rests only on lastBlock lying strictly between 0 and
    // 0x7FFFFFFF.
    drive->ReadCapacity(capacity);
    return capacity.lastBlock > 0 && capacity.lastBlock < 0x7FFFFFFFu;
}

void DVDRamDrive::loadMedia() {
    kuvo5::LocalizedString& loading = text("LOADING_MEDIA");
    loading.setVariable("MediaName", text("MediaName").localizedString());
    DiagModule::progress(loading);
    // The unit is given up to about 32 s to settle before Load is sent. The results of both calls
    // are ignored.
    waitForUnitReady();
    if (vntr::scsi::ScsiDrive* drive = scsi()) drive->Load();
}

int DVDRamDrive::ejectMedia() {
    DiagModule::progress(text("EJECTING_MEDIA"));
    vntr::scsi::ScsiDrive* drive = scsi();
    // Without a drive the status is notOpened(), which is reported as an eject error.
    uint32_t status = drive ? drive->EjectMedia() : notOpened();
    // An eject that reports no medium counts as success. Only other errors are reported, and they
    // return 1.
    if (status != 0 && !noMedium(status)) {
        reportScsiError(status, event("ERROR_EJECTING_MEDIA"));
        return 1;
    }
    mediumEjected_ = true;
    // Whatever comes back into the tray is measured anew.
    geometryReady_ = false;
    geometry_ = DiskGeometry{};
    totalSectors_ = 0;
    return 0;
}

void DVDRamDrive::reportScsiError(uint32_t status, kuvo5::Event& e) {
    std::string name = scsiErrorStringName(status);
    // An unknown status leaves ScsiError empty. The generic "ScsiError" text also gets the numeric
    // code filled in.
    if (name.empty()) {
        e.setVariable("ScsiError", "");
    } else {
        kuvo5::LocalizedString& s = text(name.c_str());
        if (name == "ScsiError") s.setVariable("ScsiErrorCode", scsiErrorCode(status).c_str());
        e.setVariable("ScsiError", s.localizedString());
    }
    VNT_LOG(logger(), ERROR) << e.name() << ", status " << vnt::VNTValue(status).toHexString(true).utf8();
    DiagModule::error(e, __FILE__, __LINE__);
}

// ---- sectors --------------------------------------------------------------------------------------

TestResult DVDRamDrive::readSectors(uint64_t sector, uint32_t count, void* buffer, uint32_t size) {
    VNT_TRACE(logger(), "DVDRamDrive::readSectors");
    // The geometry must be known first, because refusedTransfer checks the request against
    // BytesPerSector.
    if (computeGeometry() != TestResult::PASS()) return TestResult::INTERNALERROR();
    if (buffer == nullptr) throw vnt::AssertionFailure(__FILE__, __LINE__, "!IsBadWritePtr( pBufferPassed, dwBufferSize )");
    if (auto why = refusedTransfer(sector, count, size, geometry_.BytesPerSector)) {
        VNT_LOG(logger(), ERROR) << "read refused: " << *why;
        return TestResult::INTERNALERROR();
    }
    auto* data = static_cast<uint8_t*>(buffer);
    uint32_t lba = static_cast<uint32_t>(sector);
    uint16_t blocks = static_cast<uint16_t>(count);
    uint32_t status = 0;
    // There are up to three attempts, 100 ms apart. Status 0x2400 from the FUA read is retried at
    // once as a plain read. A timeout or abort ends at once with FAIL, after a 12 s wait.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        status = scsi_->ReadBlocksFUAEx(data, size, lba, blocks);
        if (status == 0x2400) status = scsi_->ReadBlocksEx(data, size, lba, blocks);
        if (status == vntr::scsi::kStatusTimedOut || status == vntr::scsi::kStatusAborted) {
            sleep(12000, "after a read that timed out");
            kuvo5::Event& e = event("DRIVE_IO_READ_TIMEOUT");
            e.setVariable("ReadSector", static_cast<unsigned long>(sector));
            // The status is split into bytes: 0x3A02 gives ScsiError1 0x3A and ScsiError2 0x02.
            e.setVariable("ScsiError1", (status >> 8) & 0xFF);
            e.setVariable("ScsiError2", status & 0xFF);
            DiagModule::error(e, __FILE__, __LINE__);
            return TestResult::FAIL();
        }
        // Kept as the drive library expects: 0x6Fxx counts as read.
        if (status == 0 || (status >= 0x6F00 && status <= 0x6FFF)) return TestResult::PASS();
        sleep(100, "before reading again");
    }
    kuvo5::Event& e = event("DRIVE_SCSI_READ_FAILURE");
    e.setVariable("ReadSector", static_cast<unsigned long>(sector));
    e.setVariable("ScsiError1", (status >> 8) & 0xFF);
    e.setVariable("ScsiError2", status & 0xFF);
    VNT_LOG(logger(), ERROR) << "read of " << count << " blocks at " << sector << " failed, status "
                             << vnt::VNTValue(status).toHexString(true).utf8();
    DiagModule::error(e, __FILE__, __LINE__);
    return TestResult::FAIL();
}

TestResult DVDRamDrive::writeSectors(uint64_t sector, uint32_t count, const void* buffer, uint32_t size) {
    VNT_TRACE(logger(), "DVDRamDrive::writeSectors");
    if (computeGeometry() != TestResult::PASS()) return TestResult::INTERNALERROR();
    if (buffer == nullptr) throw vnt::AssertionFailure(__FILE__, __LINE__, "!IsBadReadPtr( pBufferPassed, dwBufferSize )");
    if (auto why = refusedTransfer(sector, count, size, geometry_.BytesPerSector)) {
        VNT_LOG(logger(), ERROR) << "write refused: " << *why;
        return TestResult::INTERNALERROR();
    }
    // The write is tried once only, with no retry and no FUA fallback as in readSectors.
    uint32_t status = scsi_->WriteBlocksEx(static_cast<const uint8_t*>(buffer), size, static_cast<uint32_t>(sector),
                                           static_cast<uint16_t>(count));
    if (status == 0) return TestResult::PASS();
    kuvo5::Event& e = event("DRIVE_SCSI_WRITE_FAILURE");
    e.setVariable("WriteSector", static_cast<unsigned long>(sector));
    e.setVariable("ScsiError1", (status >> 8) & 0xFF);
    e.setVariable("ScsiError2", status & 0xFF);
    VNT_LOG(logger(), ERROR) << "write of " << count << " blocks at " << sector << " failed, status "
                             << vnt::VNTValue(status).toHexString(true).utf8();
    DiagModule::error(e, __FILE__, __LINE__);
    return TestResult::FAIL();
}

// ---- media preparation ----------------------------------------------------------------------------

TestResult DVDRamDrive::promptForMedia(uint32_t status) {
    // The message is "insert media" when the status means no medium, and "incorrect media"
    // otherwise. Without the prompt parameter the result is FAIL with no box. A tray that was
    // ejected before gets 6 s before ejecting again. Shift stays down until endCycle releases it.
    // An answer of OK or the callback being met gives PASS, Cancel or abort gives USERABORTED, and
    // anything else gives INTERNALERROR.
    VNT_TRACE(logger(), "DVDRamDrive::promptForMedia");
    kuvo5::KuvoString mediaName = text("MediaName").localizedString();
    kuvo5::LocalizedString& insert = text("MSG_INSERT_MEDIA");
    kuvo5::LocalizedString& incorrect = text("INCORRECT_MEDIA_INSERTED");
    insert.setVariable("MediaName", mediaName);
    incorrect.setVariable("MediaName1", mediaName);
    incorrect.setVariable("MediaName2", mediaName);
    kuvo5::LocalizedString& message = noMedium(status) ? insert : incorrect;
    if (!promptForMedia_) return TestResult::FAIL();
    if (mediumEjected_) sleep(6000, "before ejecting again");
    if (ejectMedia() != 0) return TestResult::FAIL();
    pressShift();
    DiagModule::progress(text("WAITING_FOR_USER_TO_INSERT_MEDIA"));
    kuvo5::MsgBoxReturn answer =
        DiagModule::createMessageBox(kuvo5::CONFIRM, message.localizedString(), text("MEDIA_INSERT_TITLE").localizedString(),
                                     kuvo5::OK_CANCEL, kuvo5::LF_INFO, nullptr, &DVDRamDrive::mediumPresentCallback, this,
                                     kuvo5::FROM_SETTINGS_FILE(), 2000, true);
    VNT_LOG(logger(), INFO) << "insert-medium box answered " << static_cast<int>(answer);
    if (answer == kuvo5::RET_OK || answer == kuvo5::RET_REMOTE_CALLBACK_MET) return TestResult::PASS();
    if (answer == kuvo5::RET_CANCEL || answer == kuvo5::RET_USER_ABORTED_TEST) return TestResult::USERABORTED();
    return TestResult::INTERNALERROR();
}

bool DVDRamDrive::mediumPresentCallback(kuvo5::DiagDevice&, void* context) {
    // The context is the `this` passed by promptForMedia. Each call can block for up to about 32 s
    // in waitForUnitReady, and returns true unless the drive reports no medium.
    auto* drive = static_cast<DVDRamDrive*>(context);
    return !noMedium(drive->waitForUnitReady());
}

TestResult DVDRamDrive::endCycle(const TestResult& prompt, const char* eventName, bool asWarning) {
    // The tray is always loaded first, and every path releases Shift. The 10 s wait runs only
    // after a successful prompt whose tray was ejected.
    loadMedia();
    if (prompt == TestResult::USERABORTED()) {
        DiagModule::error(event("TEST_CANCELLED_NO_MEDIA"), __FILE__, __LINE__);
        releaseShift();
        return TestResult::USERABORTED();
    }
    if (prompt != TestResult::PASS()) {
        if (asWarning) DiagModule::warning(event(eventName), __FILE__, __LINE__);
        else DiagModule::error(event(eventName), __FILE__, __LINE__);
        releaseShift();
        return prompt;
    }
    if (mediumEjected_) sleep(10000, "after loading the tray");
    releaseShift();
    return TestResult::PASS();
}

TestResult DVDRamDrive::prepareMedia() {
    VNT_TRACE(logger(), "DVDRamDrive::prepareMedia");
    // The prompt parameter is read once per call and held in promptForMedia_ for promptForMedia.
    promptForMedia_ = g_PromptUserForMedia && g_PromptUserForMedia->value().valueBool();
    DiagModule::progress(text("WAITING_FOR_UNIT_READY"));
    int capacityTries = 0;
    bool firstCycle = true;
    if (DiagModule::checkForStop()) return TestResult::USERABORTED();
    for (;;) {
        uint32_t status = waitForUnitReady();
        // Statuses 0x3000 to 0x300F count as incompatible and lead to a prompt on every cycle.
        bool incompatible = status <= 0xFFFF && (status & 0xFFF0) == 0x3000;
        TestResult prompt = TestResult::FAIL();
        const char* eventName = "ERROR_NO_MEDIA";
        bool asWarning = false;
        // Other drive errors get one prompt, on the first cycle only. After that they fail with
        // ERROR_STARTING_DRIVE.
        if (status != 0 && !noMedium(status) && !incompatible && !firstCycle) {
            reportScsiError(status, event("ERROR_STARTING_DRIVE"));
            releaseShift();
            return TestResult::FAIL();
        }
        if (incompatible || (status != 0 && !noMedium(status))) {
            firstCycle = false;
            prompt = promptForMedia(status);
        } else if (noMedium(status)) {
            firstCycle = false;
            prompt = promptForMedia(status);
        } else {
            firstCycle = false;
            DiagModule::progress(text("OBTAINING_DRIVE_CAPACITY"));
            bool dvdram = false;
            bool asked = false;
            // capacityTries is shared by every cycle of this call, so all cycles together poll at
            // most 100 times, 100 ms apart. The comma sets asked before each profile check. Once
            // the polls are spent, the loop test fails before that, so asked stays false.
            while (capacityTries < 100 && !(asked = true, dvdram = isDvdRamMedium())) {
                ++capacityTries;
                sleep(100, "polling the profile");
            }
            // Once the polls are spent a disc inserted at a prompt is still looked at, once.
            if (!asked) dvdram = isDvdRamMedium();
            if (dvdram && hasCapacity()) {
                releaseShift();
                // The geometry is computed only if it is not already cached.
                if (!geometryReady_ && computeGeometry() != TestResult::PASS()) return TestResult::INTERNALERROR();
                return TestResult::PASS();
            }
            // Status 0 is not no-medium, so the "incorrect media" message is shown. A DVD-RAM disc
            // with no usable capacity is reported as DiscNotEmptyPrompt, as a warning.
            prompt = promptForMedia(0);
            if (dvdram) {
                eventName = "DiscNotEmptyPrompt";
                asWarning = true;
            }
        }
        TestResult ended = endCycle(prompt, eventName, asWarning);
        // A non-PASS end returns it. A PASS goes round again to check the disc now in the tray.
        if (ended != TestResult::PASS()) return ended;
        if (DiagModule::checkForStop()) return TestResult::USERABORTED();
    }
}

bool DVDRamDrive::reRunAllowed() {
    // A re-run needs both parameters set and true.
    return g_PromptUserForMedia && g_ReRunTestOnFailure && g_PromptUserForMedia->value().valueBool() &&
           g_ReRunTestOnFailure->value().valueBool();
}

bool DVDRamDrive::askToReRun() {
    VNT_TRACE(logger(), "DVDRamDrive::askToReRun");
    kuvo5::KuvoString mediaName = text("MediaName").localizedString();
    kuvo5::LocalizedString& prompt = text("ReRunTestPrompt");
    kuvo5::LocalizedString& title = text("ReRunTestTitle");
    prompt.setVariable("MediaName", mediaName);
    title.setVariable("MediaName", mediaName);
    kuvo5::MsgBoxReturn answer =
        DiagModule::createMessageBox(kuvo5::CONFIRM, prompt.localizedString(), title.localizedString(), kuvo5::YES_NO,
                                     kuvo5::LF_QUESTION, nullptr, nullptr, this, kuvo5::FROM_SETTINGS_FILE(), 2000, true);
    VNT_LOG(logger(), INFO) << "run-again box answered " << static_cast<int>(answer);
    // Yes ejects the disc and holds Shift, returning true only if the eject worked. No or an abort
    // logs TEST_CANCELLED_NO_MEDIA as a warning. Every answer except Yes returns false.
    if (answer == kuvo5::RET_YES) {
        if (ejectMedia() != 0) return false;
        pressShift();
        return true;
    }
    if (answer == kuvo5::RET_NO || answer == kuvo5::RET_USER_ABORTED_TEST)
        DiagModule::warning(event("TEST_CANCELLED_NO_MEDIA"), __FILE__, __LINE__);
    return false;
}

}  // namespace dvdram
