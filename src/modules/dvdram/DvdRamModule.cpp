// The DVD-RAM drive test module: registers five drive tests, their events, texts and parameters,
// and runs the drive library's tests on a DVDRamDrive.
#include <memory>

#include "DVDRamDrive.h"
#include "ModuleMain.h"

using namespace kuvo5;

namespace {

// Declares the module's events, localized strings, two boolean parameters and five DVD-RAM tests
// while the static registration object is built, then hands main's arguments to moduleMain with
// initialize and the drive library's start hook. Each test function builds a DVDRamDrive over the
// engine's device, runs the matching drive-library test on it and keeps the outcome in a result of
// its own. The test pointers are set during registration and read by initialize, so registration
// must come first; namespace-scope construction before main gives that order.
constexpr const char* kLogger = "vntrdvdramdrive.v5x";

// Created in this order by the registration loop, so events holds their handles at the same
// positions.
const char* const kEvents[] = {
    "UNABLE_TO_GET_DRIVE_GEOMETRY", "TOTAL_SECTOR_GREATER_THAN_ZERO", "END_RANGE_GREATER_THAN_START_RANGE",
    "END_RANGE_SMALLER_THAN_TOTAL_SECTORS", "TOTAL_SECTORS_GREATER_THAN_DIFFERENCE", "INTERNAL_ERROR",
    "INVALID_BUFFER_SIZE", "INVALID_BUFFER", "MSG_ERROR_ALLOCATING_MEMORY", "BYTES_PER_SECTOR_GREATER_THAN_ZERO",
    "SECTORS_PER_TRACK_GREATER_THAN_ZERO", "IO_SEEK_FAILURE", "IO_READ_FAILURE", "IO_WRITE_FAILURE",
    "INVALID_DRIVE_HANDLE", "TEST_ABORTED_ON_SECTOR", "DATA_COMPARE_FAILED", "MAX_ERRORS_EXCEEDED",
    "TEST_FAILED_ON_SECTOR", "UNABLE_TO_RESTORE_SECTOR", "MSG_PATTERN_MISMATCH_ERROR", "UNABLE_TO_GET_DRIVE_LETTER",
    "SYSTEM_DRIVE", "TEST_ABORTED", "NO_MEDIA_PRESENT", "MEDIA_IS_WRITE_PROTECTED", "DRIVE_IO_READ_TIMEOUT",
    "DRIVE_IO_READ_FAILURE", "DRIVE_SCSI_READ_FAILURE", "DRIVE_SCSI_WRITE_FAILURE", "DRIVE_IO_MEDIA_NOT_PRESENT",
    "DRIVE_ERROR_STARTING_DRIVE", "DRIVE_IO_READ_TOC_FAILURE", "TEST_CANCELLED_NO_MEDIA", "ERROR_EJECTING_MEDIA",
    "ERROR_STARTING_DRIVE", "ERROR_NO_MEDIA", "NOT_ENOUGH_DATA_ON_DISC", "INCORRECT_MEDIA_INSERTED",
};

// WAITING_FOR_UNIT_READY twice: the second handle is the first one again.
const char* const kStrings[] = {
    "READ_SECTOR", "READ_SECTOR_FUNNEL", "LINEAR_SEEK_TEST", "RANDOM_SEEK_TEST", "FUNNEL_SEEK_TEST",
    "SURFACE_SCAN_TEST", "PATTERN_TEST", "LINEAR_READ_COMPARE__TEST", "MSG_INSERT_MEDIA",
    "TIMED_OUT_WAITING_FOR_UNIT", "COMMAND_NOT_SUPPORTED", "LOGICAL_BLOCK_ADDRESS_OUT_OF_RANGE", "ERROR_NO_MEDIA",
    "DEVICE_IS_BUSY", "INVALID_SCSI_COMMAND_BLOCK", "INVALID_SCSI_PARAM_LIST", "MEDIA_WRITE_PROTECTED",
    "EJECTING_MEDIA", "ScsiError", "WAITING_FOR_USER_TO_INSERT_MEDIA", "WAITING_FOR_UNIT_READY",
    "INSERT_MEDIA_WITH_DATA", "LOADING_MEDIA", "INCORRECT_MEDIA_INSERTED", "NOT_ENOUGH_DATA_IN_DISC",
    "WAITING_FOR_UNIT_READY", "OBTAINING_DRIVE_CAPACITY", "NO_MEDIA_PRESENT", "MEDIA_INSERT_TITLE",
    "ReRunTestPrompt", "ReRunTestTitle",
};

// Handles in creation order; "DiscNotEmptyPrompt" and "MediaName" are appended after every table
// entry.
std::vector<Event*> events;
std::vector<LocalizedString*> strings;
// Null until the registration constructor sets them; initialize dereferences them without a check.
Test* linearSeekTest;
Test* randomSeekTest;
Test* funnelSeekTest;
Test* surfaceScanTest;
Test* patternTest;

// One test function per test: a drive for the device, the library's test on it, the static result.
template <class LibraryTest>
const TestResult& runTest(DiagDevice& device, const char* name, TestResult& result) {
    VNT_TRACE(DiagModule::getStaticLogger(kLogger), name);
    auto drive = std::make_unique<dvdram::DVDRamDrive>(device);
    // The library test is built over a reference to the drive, so the drive is created first and
    // must outlive the test.
    auto test = std::make_unique<LibraryTest>(*drive);
    result = test->run();
    // The test goes before the drive so it never refers to a destroyed drive; both are freed
    // before returning, so only the copied result outlives the call.
    test.reset();
    drive.reset();
    return result;
}

const TestResult& linearSeek(DiagDevice& d) {
    // One static per test function: running one test never overwrites another test's returned
    // result, but a second run of the same test overwrites its own. It starts as FAIL.
    static TestResult result = TestResult::FAIL();
    return runTest<vntrlibdrive::CLinearSeekTest>(d, "LinearSeekTest", result);
}
const TestResult& randomSeek(DiagDevice& d) {
    static TestResult result = TestResult::FAIL();
    return runTest<vntrlibdrive::CRandomSeekTest>(d, "RandomSeekTest", result);
}
const TestResult& funnelSeek(DiagDevice& d) {
    static TestResult result = TestResult::FAIL();
    return runTest<vntrlibdrive::CFunnelSeekTest>(d, "FunnelSeekTest", result);
}
const TestResult& surfaceScan(DiagDevice& d) {
    static TestResult result = TestResult::FAIL();
    return runTest<vntrlibdrive::CSurfaceScanTest>(d, "SurfaceScanTest", result);
}
const TestResult& pattern(DiagDevice& d) {
    static TestResult result = TestResult::FAIL();
    return runTest<vntrlibdrive::CPatternTest>(d, "PatternTest", result);
}

// Attaches the drive library's parameters, in the tests' order.
void initialize() {
    using namespace vntrlibdrive;
    // The library's parameter pointers are dereferenced here, so they must point at created
    // parameters by the time initialize runs. RandomSeekTest takes only the seek count;
    // PatternTest also takes the preserve-data flag and the pattern count.
    linearSeekTest->addParameter(*g_SectorPercentToTest);
    linearSeekTest->addParameter(*g_NumberOfSeeks);
    randomSeekTest->addParameter(*g_NumberOfSeeks);
    funnelSeekTest->addParameter(*g_SectorPercentToTest);
    funnelSeekTest->addParameter(*g_NumberOfSeeks);
    surfaceScanTest->addParameter(*g_SectorPercentToTest);
    surfaceScanTest->addParameter(*g_NumberOfSeeks);
    patternTest->addParameter(*g_SectorPercentToTest);
    patternTest->addParameter(*g_NumberOfSeeks);
    patternTest->addParameter(*g_bPreserveData);
    patternTest->addParameter(*g_NumberOfPatterns);
}

struct Registration {
    Registration() {
        for (const char* name : kEvents) events.push_back(&DiagModule::createEvent(name));
        for (const char* name : kStrings) strings.push_back(&DiagModule::createLocalizedString(name));
        events.push_back(&DiagModule::createEvent("DiscNotEmptyPrompt"));
        strings.push_back(&DiagModule::createLocalizedString("MediaName"));
        // Stored in dvdram's globals rather than this file's, so code outside this file can read
        // the two settings.
        dvdram::g_PromptUserForMedia =
            &DiagModule::createParameter("PromptUserForMedia", DataType::BOOLEAN(), "true, false", true, true);
        dvdram::g_ReRunTestOnFailure =
            &DiagModule::createParameter("ReRunTestOnFailure", DataType::BOOLEAN(), "true, false", true, true);
        linearSeekTest = &DiagModule::createTest("LinearSeekTest", DeviceCapability::DVDRAM(), linearSeek);
        randomSeekTest = &DiagModule::createTest("RandomSeekTest", DeviceCapability::DVDRAM(), randomSeek);
        funnelSeekTest = &DiagModule::createTest("FunnelSeekTest", DeviceCapability::DVDRAM(), funnelSeek);
        surfaceScanTest = &DiagModule::createTest("SurfaceScanTest", DeviceCapability::DVDRAM(), surfaceScan);
        patternTest = &DiagModule::createTest("PatternTest", DeviceCapability::DVDRAM(), pattern);
        // Only PatternTest is marked destructive, matching the destructive attribute the module's
        // machine description gives it.
        patternTest->setDestructive(true);
    }
} registration;

}  // namespace

// moduleMain gets the initialize function, the logger name shared with the test functions and the
// library's start hook; its return value is the process exit status.
int main(int argc, char** argv) {
    vntmodule::ModuleProgram program;
    program.initialize = initialize;
    program.traceLogger = kLogger;
    program.beforeStart = vntrlibdrive::initLibDrive;
    return vntmodule::moduleMain(argc, argv, program);
}
