#pragma once
// A description of a machine as both our engines see it: devices (a tree), their properties,
// the test modules and their tests. Filled by a machine source (a fixture file, or the live
// machine) and read-only afterwards.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vntr::machine {

// A text in several languages.
class LocalizedText {
public:
    void set(const std::string& language, std::string text) { texts[language] = std::move(text); }
    // The text for a language code ("de", "zh-tw"): exact, then the part before "-" or "_", then
    // "en", then the first one; "" when there is none.
    std::string get(const std::string& language) const;
    bool empty() const { return texts.empty(); }
    const std::map<std::string, std::string>& all() const { return texts; }

private:
    std::map<std::string, std::string> texts;
};

// A generic element of a scripted behaviour: the runner gives the names their meaning.
struct BehaviourNode {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::vector<BehaviourNode> children;
    std::optional<std::string> attribute(const std::string& key) const;
};

struct PropertyDescription {
    std::string key;
    std::vector<std::string> categories;  // property category names ("SysInfo", "Tier1")
    std::string dataType = "STRING";      // BOOLEAN, DOUBLE, INT32, PERCENT, STRING, STRINGARRAY, UINT32, UINT32ARRAY, UINT64
    std::vector<std::string> values;      // one value, or the elements of an array value
    LocalizedText name;
    LocalizedText description;
    std::string sourceModule;             // module guid, may be empty
};

struct ModuleDescription {
    std::string guid;
    LocalizedText name;
    LocalizedText description;
    std::string version = "1.0.0";  // major.minor.revision[.buildid]
    std::string type = "DIAG";      // DIAG or SYSINFO
    std::string company;
    std::string copyright;
    std::string buildDate;
    std::vector<std::string> capabilities;
    std::string program;  // module program started for its tests (empty: behaviours are scripted)
    std::vector<std::pair<std::string, std::string>> settings;  // start-up settings of the program
    // Enumeration reports of this module: empty means completed.
    std::string deviceEnumerationFailure;
    std::string testEnumerationFailure;
};

struct TestDescription {
    std::string guid;
    std::string module;  // module guid
    std::string key;     // key in the module
    LocalizedText name;
    LocalizedText description;
    bool interactive = false;
    bool destructive = false;
    bool risky = false;
    bool parallel = false;
    std::vector<std::string> capabilities;
    BehaviourNode behaviour;  // name "behaviour"; empty name when the test has none
    // A built-in test function ("module/key") that the runner calls instead of a behaviour; set
    // by the live machine source only.
    std::string builtin;
};

struct DeviceDescription {
    std::string guid;
    LocalizedText name;
    LocalizedText description;
    std::string type = "NIL";              // one capability name
    std::vector<std::string> capabilities;  // includes the type
    std::string hwLocator;
    std::string osLocator;
    std::string serial;  // part of the device's stable identity, may be empty
    std::vector<PropertyDescription> properties;
    std::vector<std::string> tests;    // test guids, in order
    std::vector<std::string> modules;  // module guids serving the device, in order
    std::vector<DeviceDescription> children;
};

struct MachineDescription {
    std::string name;
    std::vector<ModuleDescription> modules;
    std::vector<TestDescription> tests;
    std::vector<DeviceDescription> devices;  // top level, in order

    const ModuleDescription* module(const std::string& guid) const;
    const TestDescription* test(const std::string& guid) const;
    // Every device in pre-order (parent before its children).
    std::vector<const DeviceDescription*> allDevices() const;
};

}  // namespace vntr::machine
