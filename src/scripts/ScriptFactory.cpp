/*
 * Names, writes and deletes the XML script files of the scripts folder. The shared state is made
 * at first use and holds the folder path, the three fixed factories, a registry of generated
 * factories by file name and a label per device. getFileScript builds the name from the test types
 * and a device label. It returns a registered factory for a known name; otherwise it writes a new
 * file and registers it. The test sets come from createTestSet, which copies the sections of the
 * "test.xml" template whose test type matches. deleteScripts removes the registered files, and
 * cleanScriptsDirectory removes every file in the folder except the fixed three.
 */
#include "ScriptFactory.h"

#include <cstdint>
#include <map>
#include <mutex>

#include <pugixml.hpp>

#include "Device.h"
#include "TestSetCreator.h"
#include "XmlFiles.h"
#include "XmlText.h"
#include "runtime/AtomicFile.h"
#include "runtime/Exceptions.h"
#include "runtime/Logger.h"
#include "runtime/NullChecker.h"
#include "runtime/ProcessExit.h"
#include "runtime/StringUtil.h"
#include "runtime/VMArgumentsManager.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

namespace fs = std::filesystem;

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.qel.scripts.ScriptFactory")

bool present(const std::optional<std::string>& s) { return s && !s->empty(); }

// The script-path argument wins over the home argument, and both win over the current directory.
// An empty argument counts as absent. With only home "/opt/q" set, the result is "/opt/q" plus the
// separator and scriptDirectory.
std::string computeScriptPath() {
    const std::string sep(1, fs::path::preferred_separator);
    if (auto path = VMArgumentsManager::getVntrScriptPath(); present(path))
        return *path + sep + ScriptFactory::scriptDirectory;
    if (auto home = VMArgumentsManager::getVntrHome(); present(home))
        return *home + sep + ScriptFactory::scriptDirectory;
    return "." + sep + ScriptFactory::scriptDirectory;
}

// The class's shared state, made once at its first use.
struct FactoryState {
    std::string scriptPath;
    // Guards the registry, the device names and the counter.
    std::mutex mutex;
    // Keyed by the generated file name, so two requests that give the same name share one factory
    // and one file.
    std::map<std::string, std::shared_ptr<const ScriptFactory>> scriptFactoryMap;
    // Devices are told apart by their proxy object, as the confirmation page hands them over; a
    // weak key keeps the identity without keeping the proxy.
    std::map<std::weak_ptr<omrelbind::Device>, std::string, std::owner_less<>> deviceMap;
    // Never reset, so devices are labelled Device_0, Device_1 and so on, in the order each is
    // first seen. deleteScripts does not forget the labels either.
    int32_t deviceIndexCounter = 0;
    std::string NEWLINE;
    std::shared_ptr<const ScriptFactory> systemScript;
    std::shared_ptr<const ScriptFactory> motherboardScript;
    std::shared_ptr<const ScriptFactory> testXml;

    // The newline and the folder are read once. VM arguments changed later do not move the folder.
    FactoryState() {
        NEWLINE = VMArgumentsManager::getSystemNewLine();
        scriptPath = computeScriptPath();
        LOG().debug("Setting scripts directory to " + scriptPath);
        systemScript = std::make_shared<const ScriptFactory>("system.xml");
        motherboardScript = std::make_shared<const ScriptFactory>("motherboard.xml");
        testXml = std::make_shared<const ScriptFactory>("test.xml");
    }
};

FactoryState& state() {
    static FactoryState s;
    return s;
}

// Test types become parts of file names: only these characters keep a name inside the folder.
void checkTestType(const std::string& value) {
    // "dvdplusrw" and "Short_HD" pass, while "cd-rw", "a/b" and "" are rejected, because the type
    // becomes part of a file name joined with "-".
    bool ok = !value.empty();
    for (char c : value)
        ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '_');
    if (!ok)
        throw IllegalArgumentException("The test type \"" + value +
                                       "\" cannot name a script file: only letters, digits, \"+\" and \"_\" are allowed.");
}

// When the path cannot be made absolute, the path as given is normalised instead, so the
// comparison still gets a value.
std::string absoluteText(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return (ec ? p : a).lexically_normal().string();
}

}  // namespace

TestScriptDevicePair::TestScriptDevicePair(const ScriptConstansts& name, std::shared_ptr<omrelbind::Device> dev)
    : scriptName(name), device(std::move(dev)) {
    NullChecker::check("device", device);
}

// The name may be absent. getScriptName then fails through NullChecker.
ScriptFactory::ScriptFactory(std::optional<std::string> name) : scriptName(std::move(name)) {}

std::string ScriptFactory::getScriptName() const {
    NullChecker::check("scriptName", scriptName);
    return *scriptName;
}

std::string ScriptFactory::getScriptPath() const { return state().scriptPath; }

std::string ScriptFactory::getScriptPathAndName() const {
    return getScriptPath() + std::string(1, fs::path::preferred_separator) + getScriptName();
}

fs::path ScriptFactory::getScriptFile() const { return fs::path(getScriptPathAndName()); }

const std::shared_ptr<const ScriptFactory>& ScriptFactory::SYSTEM_SCRIPT() { return state().systemScript; }
const std::shared_ptr<const ScriptFactory>& ScriptFactory::MOTHERBOARD_SCRIPT() { return state().motherboardScript; }
const std::shared_ptr<const ScriptFactory>& ScriptFactory::TEST_XML() { return state().testXml; }

// Every test type is checked before the lock is taken. For this reason, a bad type throws without
// using a device label.
std::shared_ptr<const ScriptFactory> ScriptFactory::getFileScript(const std::vector<TestScriptDevicePair>& pairs) {
    if (pairs.empty()) throw IllegalArgumentException("A device script needs at least one test type.");
    for (const auto& pair : pairs) checkTestType(pair.getScriptConstantName().getValue());

    FactoryState& s = state();
    std::lock_guard lock(s.mutex);
    const size_t n = pairs.size();
    std::string name;
    // One pair gives "dvd-Device_0.xml". Three pairs of types a, b and c give "a", then "b-", then
    // "c-" and the last device's label, so the name is "ab-c-Device_2.xml". Earlier devices still
    // get labels but do not appear in the name.
    for (size_t i = 0; i < n; ++i) {
        const auto& device = pairs[i].getDevice();
        // The device is found by proxy identity through the weak key. A new proxy for the same
        // hardware gets a new label.
        auto known = s.deviceMap.find(device);
        if (known == s.deviceMap.end())
            known = s.deviceMap.emplace(device, "Device_" + std::to_string(s.deviceIndexCounter++)).first;
        const std::string& v = pairs[i].getScriptConstantName().getValue();
        if (n == 1)
            name += v + "-" + known->second;
        else if (i == 0)
            name += v;
        else if (i < n - 1)
            name += v + "-";
        else
            name += v + "-" + known->second;
    }
    name += ".xml";
    const std::string sep(1, fs::path::preferred_separator);
    LOG().info("Created file name = " + s.scriptPath + sep + name);

    // A known name returns its factory without writing the file again.
    if (auto registered = s.scriptFactoryMap.find(name); registered != s.scriptFactoryMap.end())
        return registered->second;

    // Built whole before anything is written, so a faulty template leaves no file behind.
    std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>" + s.NEWLINE;
    text += "<" + ScriptConstansts::ELEMENT_SCRIPT().getValue() + " " + ScriptConstansts::ATTRIBUTE_DESCRIPTION().getValue() +
            "=\"" + XmlText::escapeAttribute(name) + "\">" + s.NEWLINE;
    for (const auto& pair : pairs) text += createTestSet(pair);
    text += "</" + ScriptConstansts::ELEMENT_SCRIPT().getValue() + ">" + s.NEWLINE;

    // The file is written while the registry lock is held, so two threads cannot both write one
    // name. When the write fails, the error is logged, null is returned and nothing is registered,
    // so the next request tries again.
    auto script = std::make_shared<const ScriptFactory>(name);
    try {
        LOG().info("Created Script: \n" + text);
        AtomicFile::write(script->getScriptFile(), XmlText::toLatin1(text));
    } catch (const std::exception& e) {
        LOG().error(e.what());
        return nullptr;
    }
    s.scriptFactoryMap[name] = script;
    return script;
}

// Reads and parses the template on every call. Each <testType> whose name attribute matches the
// pair's type, ignoring case, adds one TestSetCreator per <testSet>. The result is the sets' XML,
// each set followed by a newline.
std::string ScriptFactory::createTestSet(const TestScriptDevicePair& pair) {
    const std::string& wanted = pair.getScriptConstantName().getValue();
    const fs::path templateFile = TEST_XML()->getScriptFile();
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(templateFile, ec);
    LOG().info("Test Script Location : " + (ec ? templateFile : canonical).string());

    pugi::xml_document document;
    try {
        // A template that cannot be read or parsed is logged and contributes no test set, so the
        // script gets no sets for this pair.
        if (auto failure = XmlFiles::parse(document, XmlFiles::read(templateFile), templateFile)) throw IOException(*failure);
    } catch (const IOException& e) {
        LOG().error(e.what());
        return "";
    }

    const std::string& testTypeElement = ScriptConstansts::ELEMENT_TESTTYPE().getValue();
    const std::string& testSetElement = ScriptConstansts::ELEMENT_TESTSET().getValue();
    const std::string& nameAttribute = ScriptConstansts::ATTRIBUTE_NAME().getValue();
    const std::string& capabilitiesAttribute = ScriptConstansts::ATTRIBUTE_DEVICETYPE().getValue();

    std::vector<TestSetCreator> sets;
    for (pugi::xml_node testType : document.document_element().children(testTypeElement.c_str())) {
        std::optional<std::string> t = XmlFiles::attribute(testType, nameAttribute.c_str());
        LOG().info("Script Element Section  = " + testTypeElement + ", " + nameAttribute + " = " + t.value_or("null"));
        // A missing name attribute raises IllegalArgumentException instead of being skipped. It
        // leaves getFileScript before any file is written.
        if (!t)
            throw IllegalArgumentException("The test-set template " + templateFile.string() + " has a <" + testTypeElement +
                                           "> without the attribute \"" + nameAttribute + "\".");
        if (!StringUtil::equalsIgnoreCase(*t, wanted)) {
            LOG().info("Skipping TestType script section: " + *t + ", looking for: " + wanted);
            continue;
        }
        // One module for all tests of a set: the last one named, carried over to a following set
        // of the same test type that names none.
        std::optional<std::string> module = std::string();
        // Each set gets the module value current after its own tests. A set without tests keeps
        // the value the previous set of the same type left.
        for (pugi::xml_node testSet : testType.children(testSetElement.c_str())) {
            std::optional<std::string> capabilities = XmlFiles::attribute(testSet, capabilitiesAttribute.c_str());
            LOG().info("Script Element Section  = " + testSetElement + ", " + capabilitiesAttribute + " = " +
                       capabilities.value_or("null"));
            std::vector<std::string> tests;
            std::vector<ScriptParameter> parameters;
            for (pugi::xml_node child : testSet.children()) {
                // Text and comment nodes are skipped. Element names are matched ignoring case, and
                // other elements are ignored.
                if (child.type() != pugi::node_element) continue;
                if (StringUtil::equalsIgnoreCase(child.name(), ScriptConstansts::ELEMENT_TEST().getValue())) {
                    std::optional<std::string> testName = XmlFiles::attribute(child, nameAttribute.c_str());
                    if (!testName)
                        throw IllegalArgumentException("The test-set template " + templateFile.string() + " has a <" +
                                                       child.name() + "> without the attribute \"" + nameAttribute + "\".");
                    tests.push_back(*testName);
                    // Each test replaces the module, so a last test without a module attribute
                    // leaves none.
                    module = XmlFiles::attribute(child, ScriptConstansts::ATTRIBUTE_MODULE().getValue().c_str());
                } else if (StringUtil::equalsIgnoreCase(child.name(), ScriptConstansts::ELEMENT_PARAMETER().getValue())) {
                    parameters.emplace_back(XmlFiles::attribute(child, ScriptConstansts::ATTRIBUTE_KEY().getValue().c_str()),
                                            XmlFiles::attribute(child, ScriptConstansts::ATTRIBUTE_VALUE().getValue().c_str()));
                }
            }
            sets.emplace_back(capabilities, std::move(tests), std::move(parameters), module, pair.getDevice());
        }
    }

    std::string result;
    for (const auto& set : sets) result += set.getXMLString() + state().NEWLINE;
    return result;
}

// Both sides are made absolute and normalised, then compared ignoring case, so
// "./scripts/System.xml" matches the system script's file.
bool ScriptFactory::isSystemOrMotherboardOrTestScript(const std::optional<fs::path>& file) {
    if (!file) return false;
    std::string path = absoluteText(*file);
    for (const auto* fixed : {&SYSTEM_SCRIPT(), &MOTHERBOARD_SCRIPT(), &TEST_XML()})
        if (StringUtil::equalsIgnoreCase(path, absoluteText((*fixed)->getScriptFile()))) return true;
    return false;
}

// Removes only files that exist and empties the registry, so a later getFileScript writes a file
// again. The device labels and the counter stay.
void ScriptFactory::deleteScripts() {
    FactoryState& s = state();
    std::lock_guard lock(s.mutex);
    for (const auto& [name, script] : s.scriptFactoryMap) {
        fs::path file = script->getScriptFile();
        std::error_code ec;
        if (!fs::exists(file, ec)) continue;
        LOG().info("Deleting script file: " + absoluteText(file));
        fs::remove(file, ec);
    }
    s.scriptFactoryMap.clear();
}

// Walks only the top level of the folder and keeps the three fixed files. A folder that cannot be
// opened is left alone.
void ScriptFactory::cleanScriptsDirectory() {
    std::error_code ec;
    fs::directory_iterator entries(state().scriptPath, ec);
    if (ec) return;
    for (const auto& entry : entries) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError) || isSystemOrMotherboardOrTestScript(entry.path())) continue;
        std::string path = absoluteText(entry.path());
        LOG().info("Deleting file: " + path);
        std::error_code removeError;
        fs::remove(entry.path(), removeError);
        // Only permission errors are logged. Every other removal error passes silently.
        if (removeError == std::errc::permission_denied || removeError == std::errc::operation_not_permitted)
            LOG().error("Couldn't delete file: " + path + ". " + removeError.message());
        // Each path is scheduled for deletion at exit, whether or not the removal above succeeded.
        ProcessExit::deleteOnExit(path);
    }
}

}  // namespace vntrinc
