// A module program for the engine's hosting tests: two tests. "BasicTest" walks every kind of
// report (percent, progress, events with variables, a box answered by the engine, a box its
// callback ends); "FaultTest" does what its "Mode" parameter names.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>
#include <vector>

#include "KuvoSorvexInterface.h"
#include "base/TrustedLibrary.h"
#include "kuvo5/TestAccess.h"
#include "ModuleMain.h"

using namespace kuvo5;

namespace {

Parameter* passes;
Parameter* label;
Parameter* names;
Parameter* verbose;
Parameter* mode;

Event& event(const char* name) { return DiagModule::createEvent(name); }

// A message of the run being served as the protocol frames it (the run's number, then its fields,
// all 32-bit), for modes that write to the engine's socket (3) themselves.
std::string frame(unsigned char kind, const std::vector<int32_t>& fields) {
    std::string bytes;
    auto put = [&bytes](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put(1 + 4 * static_cast<uint32_t>(fields.size() + 1));
    bytes.push_back(static_cast<char>(kind));
    put(TestAccess::runNumber());
    for (int32_t f : fields) put(static_cast<uint32_t>(f));
    return bytes;
}

void writeToEngine(const std::string& bytes) { (void)!::write(3, bytes.data(), bytes.size()); }

int callbackCalls = 0;
// Met on a later call: where the setting test.boxSeen names a file, once that file is there (a front
// end that polls for boxes writes it when it has seen this one, however busy the machine; after a
// minute without it, a front end that never sees the box fails its check rather than hangs), else
// once the box has stood for a second.
bool callbackMet(DiagDevice&, void*) {
    static const auto first = std::chrono::steady_clock::now();
    static const std::string seen = DiagModule::setting("test.boxSeen");
    if (++callbackCalls < 2) return false;
    const auto stood = std::chrono::steady_clock::now() - first;
    if (!seen.empty()) return ::access(seen.c_str(), F_OK) == 0 || stood >= std::chrono::minutes(1);
    return stood >= std::chrono::seconds(1);
}

const TestResult& basicTest(DiagDevice& device) {
    static TestResult result = TestResult::FAIL();
    VNT_TRACE(DiagModule::getStaticLogger("vntrtestmodule"), "TestModule::basicTest");
    VNT_LOG(DiagModule::getStaticLogger("vntrtestmodule"), INFO) << "basic test on " << device.description().vntString();
    DiagModule::percentDone(10);
    LocalizedString& reading = DiagModule::createLocalizedString("progressReading");
    reading.setVariable("what", "sectors");
    DiagModule::progress(reading);

    Event& folder = event("workingFolder");
    std::ifstream texture(vnt::nativePath(".\\textures\\sample.txt"));
    std::string first;
    std::getline(texture, first);
    folder.setVariable("folder", std::filesystem::current_path().filename().string().c_str());
    folder.setVariable("texture", first.c_str());
    DiagModule::informative(folder, __FILE__, 40);

    Event& settings = event("settingsSeen");
    settings.setVariable("extra", DiagModule::setting("test.extra", "(none)").c_str());
    settings.setVariable("passes", passes->value().valueUint32());
    settings.setVariable("label", passes->valueSource() == ParameterSource::NOTSET() ? "-" : "");
    settings.setVariable("label", label->value());
    vnt::Array<vnt::String> list = KuvoSorvexInterface::makeStringArrayFromValue(names->value());
    settings.setVariable("names", vnt::VNTValue(list.size()).toString());
    settings.setVariable("verbose", verbose->value().valueBool() ? "yes" : "no");
    settings.setVariable("property", device.property("Model") ? device.property("Model")->value().valueString() : KuvoString("-"));
    DiagModule::informative(settings, __FILE__, 50);

    DiagModule::percentDone(40);
    MsgBoxReturn answer = DiagModule::createMessageBox(CONFIRM, "Did you hear the tone?", "Speaker", YES_NO, LF_QUESTION,
                                                       nullptr, nullptr, nullptr, FROM_SETTINGS_FILE(), 2000, true);
    Event& answered = event("boxAnswered");
    answered.setVariable("answer", static_cast<int>(answer));
    DiagModule::informative(answered, __FILE__, 60);

    DiagModule::percentDone(30);  // never down: the engine keeps 40
    answer = DiagModule::createMessageBox(CONFIRM, "Insert a disc", "Drive", OK_CANCEL, LF_INFO, nullptr, callbackMet,
                                          nullptr, FROM_SETTINGS_FILE(), 10, true);
    answered.setVariable("answer", static_cast<int>(answer));
    DiagModule::informative(answered, __FILE__, 70);

    Event& missing = event("notInResources");
    missing.setVariable("count", 3);
    DiagModule::warning(missing, __FILE__, 80);
    DiagModule::error(event("tonesMissing"), __FILE__, 81);
    DiagModule::percentDone(100);
    result = TestResult::PASS();
    return result;
}

const TestResult& faultTest(DiagDevice&) {
    static TestResult result = TestResult::FAIL();
    std::string m = mode->value().valueString().vntString().utf8();
    if (m == "crash") {
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    } else if (m == "exit") {
        std::cerr << "giving up on the drive\n" << std::flush;
        std::_Exit(3);
    } else if (m == "assert" || m == "string") {
        std::string why;
        void* lib = vntr::base::openTrustedLibrary(std::filesystem::absolute("libvntrtestlib.so").string(), RTLD_NOW, why);
        if (lib == nullptr) {
            std::cerr << "cannot load the test library: " << why << "\n" << std::flush;
            std::_Exit(5);
        }
        if (m == "assert") {
            auto fn = reinterpret_cast<void (*)()>(dlsym(lib, "testLibraryAssert"));
            fn();
        }
        auto fn = reinterpret_cast<void* (*)()>(dlsym(lib, "testLibraryString"));
        Event& same = event("sameString");
        same.setVariable("same", fn() == &DiagModule::createLocalizedString("progressReading") ? "true" : "false");
        DiagModule::informative(same, __FILE__, 100);
        dlclose(lib);
        result = TestResult::PASS();
    } else if (m == "garbage") {
        const char junk[] = "\xff\xff\xff\x7fgarbage";
        for (int fd = 3; fd < 16; ++fd) (void)!::write(fd, junk, sizeof junk);
        for (;;) vnt::Clock::sleep(1000);
    } else if (m == "tworesults") {  // a pass and then a fail, in one write
        writeToEngine(frame(7, {TestResult::PASS().value()}) + frame(7, {TestResult::FAIL().value()}));
        while (!DiagModule::checkForStop()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        result = TestResult::USERABORTED();
    } else if (m == "latesplit" || m == "latewhole") {
        // A pass, then a fail for the same test once the engine has stopped its next run (so only
        // after that run's RUN): the fail's first bytes go before, or all of it after.
        const std::string fail = frame(7, {TestResult::FAIL().value()});
        const std::size_t before = m == "latesplit" ? 6 : 0;
        writeToEngine(frame(7, {TestResult::PASS().value()}) + fail.substr(0, before));
        while (!DiagModule::checkForStop()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        writeToEngine(fail.substr(before));
        result = TestResult::USERABORTED();
    } else if (m == "shortwithdrawal" || m == "longwithdrawal") {  // a box withdrawal of 9 or 17 bytes
        writeToEngine(m == "shortwithdrawal" ? frame(6, {1}) : frame(6, {1, 185, 0}));
        result = TestResult::PASS();
    } else if (m == "endinlength" || m == "endinmessage") {  // the stream ends inside a message
        writeToEngine(frame(7, {TestResult::PASS().value()}).substr(0, m == "endinlength" ? 2 : 5));
        std::_Exit(3);
    } else if (m == "events") {  // the benchmark's stream of events
        Event& e = event("benchEvent");
        for (int i = 0; i < 1000; ++i) {
            e.setVariable("n", i);
            DiagModule::informative(e, __FILE__, 105);
        }
        result = TestResult::PASS();
    } else if (m == "loop") {
        DiagModule::percentDone(5);
        while (!DiagModule::checkForStop()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        result = TestResult::USERABORTED();
    } else if (m == "fork") {  // leaves a child behind and ends
        const pid_t child = ::fork();
        if (child == 0)
            for (;;) ::pause();
        std::cerr << "forked " << child << "\n" << std::flush;
        std::_Exit(4);
    } else if (m == "flood") {  // more output than the engine keeps
        const std::string line = std::string(1023, 'x') + "\n";
        for (int i = 0; i < 6 * 1024; ++i) std::cout << line;
        std::cout << std::flush;
        result = TestResult::PASS();
    } else if (m == "bigevent") {
        Event& e = event("bigText");
        // "Big: " and the y's end one byte short of 16 KiB: the bound falls inside an "é".
        std::string text(16 * 1024 - 5 - 1, 'y');
        for (int i = 0; i < 40000; ++i) text += "\xc3\xa9";
        e.setVariable("n", text.c_str());
        DiagModule::informative(e, __FILE__, 130);
        result = TestResult::PASS();
    } else if (m == "nulevent") {  // a text that starts with NUL (its resource has \u0000 first)
        DiagModule::informative(event("nulText"), __FILE__, 140);
        result = TestResult::PASS();
    } else if (m == "ignorestop") {
        for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else if (m == "box") {
        MsgBoxReturn r = DiagModule::createMessageBox(CONFIRM, "Waiting", "Box", OK_CANCEL, LF_INFO, nullptr, nullptr,
                                                      nullptr, 0, 50, true);
        Event& answered = event("boxAnswered");
        answered.setVariable("answer", static_cast<int>(r));
        DiagModule::informative(answered, __FILE__, 120);
        result = r == RET_USER_ABORTED_TEST ? TestResult::USERABORTED() : TestResult::PASS();
    } else {
        result = TestResult::PASS();
    }
    return result;
}

Test* basicTestHandle;
Test* faultTestHandle;

// Parameters are made by the initialisation callback, after the tests.
void initialize() {
    passes = &DiagModule::createParameter("Passes", DataType::UINT32(), "How often", false, false);
    label = &DiagModule::createParameter("Label", DataType::STRING(), "A label", false, false);
    names = &DiagModule::createParameter("Names", DataType::STRINGARRAY(), "Some names", true, false);
    verbose = &DiagModule::createParameter("Verbose", DataType::BOOLEAN(), "More events", false, true);
    mode = &DiagModule::createParameter("Mode", DataType::STRING(), "What goes wrong", false, false);
    for (Parameter* p : {passes, label, names, verbose}) basicTestHandle->addParameter(*p);
    faultTestHandle->addParameter(*mode);
}

struct Registration {
    Registration() {
        basicTestHandle = &DiagModule::createTest("BasicTest", DeviceCapability("HardDrive"), basicTest);
        faultTestHandle = &DiagModule::createTest("FaultTest", DeviceCapability("HardDrive"), faultTest);
        faultTestHandle->setDestructive(true);
    }
} registration;

}  // namespace

int main(int argc, char** argv) {
    // A program that never registers (the engine's registration bound).
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "-Dtestmodule.silent=true")
            for (;;) pause();
    vntmodule::ModuleProgram program;
    program.initialize = initialize;
    return vntmodule::moduleMain(argc, argv, program);
}
