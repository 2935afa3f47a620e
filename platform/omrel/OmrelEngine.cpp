/*
 * Builds the one engine the process has. The base engine gets one name per tag, listed in the Tag
 * enum's order, so a tag's number picks its name. The constructor then registers every entry group
 * in a fixed order, with the script's definition entries after the script entries. instance makes
 * the engine on first use and never deletes it.
 */
#include "OmrelEngine.h"

#include <unordered_map>

namespace vntr::omrel {

namespace {
std::vector<std::string> tagNames() {
    return {"Device", "DeviceProperty", "PropertyCategory", "DeviceCapability", "DataType", "Module", "Test",
            "Value", "Version", "Language", "OmrelLocale", "Script", "TestRun", "TestResult", "TestState",
            "EventType", "MessageBox", "TestRunEvent", "TestParameter", "ParameterSource", "TestSet", "TestMatch",
            "TestMatchParameter", "TestAndParameters", "TestDeviceAndParameters", "ParameterArray", "ScriptObserver",
            "TestRunObserver", "EnumerationObserver", "DeviceMatch", "PropertyMatch", "StringArray", "TestRunArray",
            "TestSetArray", "TestDeviceAndParametersArray", "DeviceTable", "TestAndParametersTable"};
}

}  // namespace

Engine& Engine::instance() {
    static Engine* engine = new Engine();  // lives as long as the process; never destroyed under engine threads
    return *engine;
}

Engine::Engine() : EngineBase(tagNames()) {
    // The value-set entries are shared code, so they are told which two tags hold the capability
    // values and the category values.
    registerValueSetEntries(*this, TAG_DeviceCapability, TAG_PropertyCategory);
    registerDeviceEntries(*this);
    registerModuleEntries(*this);
    registerLanguageEntries(*this);
    registerMachineEntries(*this);
    registerScriptEntries(*this);
    registerScriptDefinitionEntries(*this);
    registerModuleHostEntries(*this);
    registerConnectionEntries(*this);
    registerObserverEntries(*this);
    registerMatchEntries(*this);
}

}  // namespace vntr::omrel

// The C interface of the library.
VNTR_ENGINE_TABLE(vntr_omrel_engine, vntr::omrel::Engine, "OmrelBind")
