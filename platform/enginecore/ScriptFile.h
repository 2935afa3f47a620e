#pragma once
// Script files as the engine loads them: the format the program's script factory writes.
//
//   <script description="..." passes="2">       (passes optional, 1 when absent)
//     <testSet>
//       <device capabilities="HardDrive|IDE" hwLocator="PCI\VEN_8086... or *"/>
//       <test key="smartstatus" module="vntrsmart"/>     (module optional)
//       <parameter key="Passes" value="2"/>
//     </testSet>
//   </script>
//
// Names are matched exactly. A test set has exactly one device and any number of tests and
// parameters. Nothing else is accepted.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vntr::machine {

// A rejected script file; status is VNTR_FILE_NOT_FOUND, VNTR_MALFORMED_XML, VNTR_BAD_XML_NODE
// or VNTR_BAD_XML_ATTRIBUTE.
class ScriptFileError : public std::runtime_error {
public:
    ScriptFileError(int32_t status, const std::string& text) : std::runtime_error(text), status_(status) {}
    int32_t status() const { return status_; }

private:
    int32_t status_;
};

struct ScriptDeviceItem {
    std::vector<std::string> capabilities;  // every one must be among the device's
    std::string hwLocator;                  // "*" for any
    std::string text;                       // the element as written, for reports
};

struct ScriptTestItem {
    std::string key;     // the test's key in its module, or its guid
    std::string module;  // empty: any module
    std::string text;
};

struct ScriptTestSet {
    ScriptDeviceItem device;
    std::vector<ScriptTestItem> tests;
    std::vector<std::pair<std::string, std::string>> parameters;
};

struct ScriptDefinition {
    std::string description;
    int64_t passes = 1;  // how often the whole script runs
    std::vector<ScriptTestSet> testSets;
};

ScriptDefinition readScriptFile(const std::filesystem::path& file);
ScriptDefinition readScriptText(const std::string& xml, const std::string& origin);
// The text of a script file that reads back as the same definition.
std::string writeScriptText(const ScriptDefinition& def);

}  // namespace vntr::machine
