// The library's two exports as the video memory module calls them: loaded from the installation,
// bound by name, called with a parameter block and unloaded again.

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "D3D9TestSupport.h"
#include "FixedPipelineTest.h"
#include "ModuleChannel.h"
#include "vnt/Clock.h"

namespace {

using d3d9testing::LayerTest;
using d3d9testing::card;
using d3d9testing::ModuleChannel;
using kuvo5::TestAccess;

// Both adapters carry the ids that card() hands over, and they differ in current size.
const std::string TWO_DESCRIBED_DISPLAYS =
    "<adapter name=\"card0-DVI-I-1\" description=\"Corvane GX 7600\" vendorId=\"10DE\" deviceId=\"0391\">"
    "<current width=\"160\" height=\"120\"/></adapter>"
    "<adapter name=\"card0-HDMI-A-1\" description=\"Corvane GX 7600\" vendorId=\"10DE\" deviceId=\"0391\">"
    "<current width=\"200\" height=\"100\"/></adapter>";

kuvo5::Parameter& parameter(const char* name, const kuvo5::DataType& type) {
    // Registers a parameter of the given name and type with the module.
    return kuvo5::DiagModule::createParameter(name, type, "", false, false);
}

// The module's parameters, given as a script would.
struct Parameters {
    kuvo5::Parameter& length = parameter("AnimationLength", kuvo5::DataType::UINT32());
    kuvo5::Parameter& step = parameter("AnimationTimestep", kuvo5::DataType::UINT32());
    kuvo5::Parameter& file = parameter("AnimationFile", kuvo5::DataType::STRING());
    kuvo5::Parameter& lines = parameter("LineAntiAliasing", kuvo5::DataType::BOOLEAN());
    kuvo5::Parameter& stencil = parameter("CleanStencil", kuvo5::DataType::BOOLEAN());
    kuvo5::Parameter& list = parameter("IncompatibleDeviceList", kuvo5::DataType::STRINGARRAY());
    kuvo5::Parameter& tolerance = parameter("Tolerance", kuvo5::DataType::UINT32());

    kuvo5::FixedPipelineTestParameters block(uint32_t start, uint32_t end) const {
        // Fills the block in member order: the seven parameters, then the start and end of the
        // progress range the call reports in.
        return {&length, &step, &file, &lines, &stencil, &list, &tolerance, start, end};
    }
};

Parameters& parameters() {
    // Built on first use and never deleted, so all tests share the same Parameter objects and
    // SetUp must reset each of them.
    static Parameters* p = new Parameters();
    return *p;
}

class EntryPoints : public LayerTest {
protected:
    void SetUp() override {
        // Cleared before the base SetUp, so events and percents start empty in each test.
        ModuleChannel::instance().clear();
        LayerTest::SetUp();
        // The tests run on a virtual clock until TearDown returns to the real one.
        vnt::Clock::useVirtual(10);
        Parameters& p = parameters();
        // Each parameter gets a known value or is unset: length 300 with a time step of 100, no
        // scene file, line anti-aliasing and stencil clearing on, and no device list or tolerance.
        TestAccess::give(p.length, kuvo5::Value(300u));
        TestAccess::give(p.step, kuvo5::Value(100u));
        TestAccess::unset(p.file);
        TestAccess::give(p.lines, kuvo5::Value("true"));
        TestAccess::give(p.stencil, kuvo5::Value("true"));
        TestAccess::unset(p.list);
        TestAccess::unset(p.tolerance);
        // Written last, so the exports see the two described adapters.
        configure(TWO_DESCRIBED_DISPLAYS);
    }
    void TearDown() override {
        vnt::Clock::useReal();
        LayerTest::TearDown();
    }

    // Loads the library, calls the export once and unloads it, as the module's forwarder does.
    std::string call(const char* exportName, uint32_t start = 0, uint32_t end = 100,
                     const char* locator = "card0-DVI-I-1") {
        // Each call loads the installed library afresh and unloads it afterwards. Load and lookup
        // failures come back as strings, so the test's comparison shows them.
        const std::string path = (vntrtest::installTree() / "Modules/vntr2d3dvideo" / kFixedPipelineLibrary).string();
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return std::string("cannot load: ") + dlerror();
        auto function = reinterpret_cast<FixedPipelineTestFunction>(dlsym(library, exportName));
        if (function == nullptr) {
            dlclose(library);
            return "no export";
        }
        const kuvo5::FixedPipelineTestParameters block = parameters().block(start, end);
        const vnt::String osLocator(locator);
        const kuvo5::DiagDevice device = card();
        // The locator and device are passed as pointers, as the engine passes them. The result is
        // rendered to text such as "PASS" or "NOTSUPPORTED".
        const kuvo5::TestResult* result = function(&osLocator, &device, &block);
        dlclose(library);
        return result->toString().vntString().utf8();
    }
    static bool calledAny(const std::string& prefix) {
        // A prefix match over the layer's call log.
        for (const auto& l : d3d9layer::callLog())
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

TEST_F(EntryPoints, ADeviceTheListNamesIsNotSupportedBeforeAnySceneFile) {
    TestAccess::give(parameters().list, kuvo5::Value(std::vector<kuvo5::KuvoString>{"*:*"}));
    // The scene file does not exist, yet the outcome is NOTSUPPORTED with no load attempted. This
    // shows the device list is checked before any scene is read.
    TestAccess::give(parameters().file, kuvo5::Value("/nonexistent/scene.x"));
    for (const char* name : {kFixedTLPipelineTestExport, kFixedTLPipelineWireframeTestExport}) {
        SCOPED_TRACE(name);
        d3d9layer::clearCallLog();
        // Both exports run in one test, so only the lines this call added are counted.
        const size_t logAt = lines().size();
        EXPECT_EQ(call(name), "NOTSUPPORTED");
        EXPECT_FALSE(calledAny("CreateDevice"));
        EXPECT_FALSE(calledAny("D3DXLoadMeshHierarchyFromX"));
        const std::vector<std::string> all = lines();
        // Exactly one such line per export, with no device created, no scene load tried and no
        // progress reported.
        EXPECT_EQ(std::count(all.begin() + logAt, all.end(), "ERROR Test device initialialization failed"), 1);
        EXPECT_TRUE(ModuleChannel::instance().percents().empty());
        ModuleChannel::instance().clear();
    }
}

TEST_F(EntryPoints, AMissingSceneFileIsAnInternalErrorWithEverythingReleased) {
    TestAccess::give(parameters().file, kuvo5::Value("/nonexistent/scene.x"));
    struct Case {
        const char* name;
        std::vector<int> percents;
    } cases[] = {{kFixedTLPipelineTestExport, {33}}, {kFixedTLPipelineWireframeTestExport, {25}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const long before = d3d9layer::liveObjects();
        EXPECT_EQ(call(c.name), "INTERNALERROR");
        EXPECT_EQ(d3d9layer::liveObjects(), before);
        EXPECT_TRUE(logged("ERROR Failed to load /nonexistent/scene.x")) << logText();
        EXPECT_EQ(ModuleChannel::instance().percents(), c.percents);
        ModuleChannel::instance().clear();
    }
}

// A broken adapter configuration, or one that lists no adapter (only elements the layer does not
// know, however deep), leaves the tests unsupported, with a warning event naming the file and why.
TEST_F(EntryPoints, ABrokenAdapterConfigurationIsNotSupportedWithAnEventSayingWhy) {
    std::string nested;
    // Sixty-four nested elements the layer does not know, with no adapter among them.
    for (int i = 0; i < 64; ++i) nested += "<display" + std::to_string(i) + ">";
    for (int i = 63; i >= 0; --i) nested += "</display" + std::to_string(i) + ">";
    struct Case {
        std::string xml;
        std::string says;
    };
    const std::string file = (dir / "d3d9.config").string();
    for (const Case& c : {Case{"<d3d9config>\n<adapter", file + ":2:"},
                          Case{"<d3d9config>" + nested + "</d3d9config>", file + ": the adapter configuration holds no adapter"},
                          Case{"<d3d9config adapters=\"configured\"><faults lostPolls=\"1\"/></d3d9config>",
                               file + ": the adapter configuration holds no adapter"}}) {
        vntrtest::writeFile(dir / "d3d9.config", c.xml);
        for (const char* name : {kFixedTLPipelineTestExport, kFixedTLPipelineWireframeTestExport}) {
            SCOPED_TRACE(name + (" " + c.xml.substr(0, 40)));
            EXPECT_EQ(call(name), "NOTSUPPORTED");
            const auto events = ModuleChannel::instance().events();
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].name, "ErrorAdapterConfiguration");
            EXPECT_NE(events[0].text.find(c.says), std::string::npos) << events[0].text;
            ModuleChannel::instance().clear();
        }
    }
}

// A scene file that cannot be used ends the test as an internal error with an event naming the file
// and the fault, whatever is wrong with it.
TEST_F(EntryPoints, ABadSceneFileGivesAnEventNamingTheFileAndTheFault) {
    const std::filesystem::path shipped = vntrtest::installTree() / "Modules/vntr2d3dvideo/vntrscene.x";
    vntrtest::writeFile(dir / "garbage.x", "this is no scene\n");
    // A named pipe, which must be refused because it is not a plain file.
    ASSERT_EQ(::mkfifo((dir / "pipe.x").c_str(), 0600), 0);
    // The link points at the shipped scene, which is usable, so only its being a link is refused.
    std::filesystem::create_symlink(shipped, dir / "link.x");
    {
        std::ofstream huge(dir / "huge.x");
        huge << "xof 0303txt 0032\n";
        // Seeking to 200 << 20 (209715200) and writing one byte makes the file larger than the
        // 67108864-byte limit the message names.
        huge.seekp(200 << 20);
        huge << "\n";
    }
    std::string deep = "xof 0303txt 0032\n";
    // Three hundred Frame objects, each opened inside the previous one.
    for (int i = 0; i < 300; ++i) deep += "Frame f" + std::to_string(i) + " {\n";
    for (int i = 0; i < 300; ++i) deep += "}\n";
    vntrtest::writeFile(dir / "deep.x", deep);
    struct Case {
        const char* file;
        const char* fault;
    };
    // Each file must end the plain test as an internal error with one event of type 0 naming both
    // the file's path and the fault.
    for (const Case& c : {Case{"garbage.x", "not an X file"}, Case{"pipe.x", "it is not a plain file"},
                          Case{"link.x", "it is a link"}, Case{"huge.x", "it is larger than 67108864 bytes"},
                          Case{"deep.x", "objects nested too deeply"}, Case{"missing.x", "No such file or directory"}}) {
        SCOPED_TRACE(c.file);
        const std::string file = (dir / c.file).string();
        TestAccess::give(parameters().file, kuvo5::Value(file.c_str()));
        EXPECT_EQ(call(kFixedTLPipelineTestExport), "INTERNALERROR");
        const auto events = ModuleChannel::instance().events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, 0);  // ERR
        EXPECT_EQ(events[0].name, "ErrorSceneFile");
        EXPECT_NE(events[0].text.find(file), std::string::npos) << events[0].text;
        EXPECT_NE(events[0].text.find(c.fault), std::string::npos) << events[0].text;
        ModuleChannel::instance().clear();
    }
}

// Each call reports its own steps of the range it was given, never its end.
TEST_F(EntryPoints, ProgressStepsOfBothTestsOverTheScene) {
    TestAccess::give(parameters().file,
                     kuvo5::Value((vntrtest::installTree() / "Modules/vntr2d3dvideo/vntrscene.x").string().c_str()));
    // The expected percents fit a whole-number step of (end − start) divided by 3 for the plain
    // test and by 4 for the wireframe test, counted up from start. For example, 60 − 50 = 10 gives
    // steps of 3 and 2, hence 53, 56 and 52, 54, 56, while 40 to 40 repeats 40.
    struct Case {
        const char* name;
        uint32_t start, end;
        std::vector<int> percents;
    } cases[] = {
        {kFixedTLPipelineTestExport, 40, 40, {40, 40}},
        {kFixedTLPipelineWireframeTestExport, 40, 40, {40, 40, 40}},
        {kFixedTLPipelineTestExport, 50, 60, {53, 56}},
        {kFixedTLPipelineWireframeTestExport, 50, 60, {52, 54, 56}},
        {kFixedTLPipelineTestExport, 0, 100, {33, 66}},
        {kFixedTLPipelineWireframeTestExport, 0, 100, {25, 50, 75}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.start) + "-" + std::to_string(c.end));
        const long before = d3d9layer::liveObjects();
        EXPECT_EQ(call(c.name, c.start, c.end), "PASS") << logText();
        // A passing run also releases every Direct3D object it made.
        EXPECT_EQ(d3d9layer::liveObjects(), before);
        EXPECT_EQ(ModuleChannel::instance().percents(), c.percents);
        ModuleChannel::instance().clear();
    }
}

TEST_F(EntryPoints, AMalformedListEntryLeavesTheExportAsAnAssertionFailure) {
    // "10DE" has no colon, which the device filter treats as an assertion failure.
    TestAccess::give(parameters().list, kuvo5::Value(std::vector<kuvo5::KuvoString>{"10DE"}));
    // Loaded by hand instead of through call(), because the export throws rather than returning a
    // result.
    const std::string path = (vntrtest::installTree() / "Modules/vntr2d3dvideo" / kFixedPipelineLibrary).string();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto function = reinterpret_cast<FixedPipelineTestFunction>(dlsym(library, kFixedTLPipelineTestExport));
    const kuvo5::FixedPipelineTestParameters block = parameters().block(0, 100);
    const vnt::String osLocator("card0-DVI-I-1");
    const kuvo5::DiagDevice device = card();
    // The module's main catches Common's exception type, which the library shares with it.
    EXPECT_THROW(function(&osLocator, &device, &block), vnt::AssertionFailure);
    // Unloaded only after the check above has caught the exception.
    dlclose(library);
}

}  // namespace
