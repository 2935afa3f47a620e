#pragma once
// Our diagnostic engine: the engine objects, their handles, the entries the binding calls and the
// observers the engine calls back. One engine per process (the library's global state).

#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EngineBase.h"
#include "ValueSets.h"
#include "MachineModel.h"
#include "MachineSource.h"

namespace vntr::omrel {

using engine::Args;
using engine::EngineFailure;
using engine::Lifetime;
using engine::Result;

// Type tags of the engine's objects; the order gives the class names of the live counts.
enum Tag : uint8_t {
    TAG_Device, TAG_DeviceProperty, TAG_PropertyCategory, TAG_DeviceCapability, TAG_DataType, TAG_Module,
    TAG_Test, TAG_Value, TAG_Version, TAG_Language, TAG_OmrelLocale, TAG_Script, TAG_TestRun, TAG_TestResult,
    TAG_TestState, TAG_EventType, TAG_MessageBox, TAG_TestRunEvent, TAG_TestParameter, TAG_ParameterSource,
    TAG_TestSet, TAG_TestMatch, TAG_TestMatchParameter, TAG_TestAndParameters,
    TAG_TestDeviceAndParameters, TAG_ParameterArray, TAG_ScriptObserver, TAG_TestRunObserver,
    TAG_EnumerationObserver, TAG_DeviceMatch, TAG_PropertyMatch, TAG_StringArray, TAG_TestRunArray,
    TAG_TestSetArray, TAG_PairArray, TAG_DeviceTable, TAG_TestTable, TAG_COUNT
};

using engine::CapabilitySet;
using engine::CapabilityValue;
using engine::CategoryValue;
using engine::allCapabilities;
using engine::allCategories;
using engine::capabilitiesOf;
using engine::capabilityName;
using engine::capabilityText;
using engine::categoriesOf;
using engine::categoryName;
using engine::categoryText;
using namespace engine;  // the capability and category indexes (CAP_*, CAT_*)

class Engine : public engine::EngineBase {
public:
    static Engine& instance();

private:
    Engine();
};

// Entry groups, each in its own file, registered when the engine is created.
void registerDeviceEntries(Engine& e);
void registerModuleEntries(Engine& e);
void registerLanguageEntries(Engine& e);
void registerMachineEntries(Engine& e);
void registerScriptEntries(Engine& e);
// The script's definition objects and the rest of its interface; after registerScriptEntries.
void registerScriptDefinitionEntries(Engine& e);
void registerModuleHostEntries(Engine& e);
// Observer objects, stopping runs, console questions, data types (ObserverEntries.cpp); device
// matches, the engine's arrays and tables, and test sets made from pairs (MatchEntries.cpp).
void registerObserverEntries(Engine& e);
void registerMatchEntries(Engine& e);
// The rest of the module-level functions (ConnectionEntries.cpp).
void registerConnectionEntries(Engine& e);
// Set while stopEngine runs, up to and with the shutdown notice.
bool engineIsShuttingDown();
void setEngineShuttingDown(bool on);
void forgetModuleLevelWalks();

}  // namespace vntr::omrel
