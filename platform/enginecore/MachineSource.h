#pragma once
// Where an engine's machine comes from: a fixture file (tests, the bundled sample machine) or the
// live Linux machine. Both engines take their machine through this one interface.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MachineModel.h"

namespace vntr::machine {

class MachineSource {
public:
    virtual ~MachineSource() = default;
    // Reads the machine; detailed asks for the slower details too. Raises on failure.
    virtual std::shared_ptr<const MachineDescription> enumerate(bool detailed) = 0;
    virtual std::string describe() const = 0;
    // What the last enumeration could not read ("path: reason"), for the engine client's log.
    virtual std::vector<std::string> gaps() const { return {}; }
};

class FixtureSource final : public MachineSource {
public:
    explicit FixtureSource(std::filesystem::path file) : file_(std::move(file)) {}
    std::shared_ptr<const MachineDescription> enumerate(bool detailed) override;
    std::string describe() const override { return "fixture " + file_.string(); }

private:
    std::filesystem::path file_;
};

// The live machine read under a root folder ("/", or a captured tree); made by the live layer.
// With checkEntries every entry an enumeration reads in the tree must be root's alone (as
// checkTreeWithinOwnedBy asks, checked as it is read); otherwise the enumeration raises
// std::runtime_error naming the tree and the first fault.
std::unique_ptr<MachineSource> makeLiveSource(const std::filesystem::path& root, const std::filesystem::path& engineFolder,
                                              bool checkEntries);

// The machine an engine library uses: the environment variable VNTR_MACHINE when set (relative
// paths to the working folder), else "machine.source" of Configuration/engine.properties in the
// folder that holds the engine library (relative paths to that folder), else the live machine.
// Values: a fixture path, "live", or "live:<folder>" (a captured tree, for tests), made absolute.
// Run as root, a fixture or a tree must pass the whole-path check for root (base/TrustedPath.h);
// otherwise std::runtime_error names it and why. What is inside a tree is checked as it is read:
// by configuredSource's enumeration, or checkMachineTree.
std::string configuredMachine(const std::filesystem::path& engineFolder);
// The same with the engine's settings already read (engineSettings).
std::string configuredMachine(const std::filesystem::path& engineFolder, const std::map<std::string, std::string>& settings);

// Run as root, for a captured tree ("live:<folder>" as configuredMachine gives it): the whole-path
// check and every entry below by checkTreeWithinOwnedBy, for readers of the tree that check
// nothing themselves; raises as configuredMachine does. Nothing for other values or users.
void checkMachineTree(const std::string& value);

// The source of configuredMachine; raises as it does, its enumeration as makeLiveSource says.
std::unique_ptr<MachineSource> configuredSource(const std::filesystem::path& engineFolder);

// The folder of the shared library that contains this code.
std::filesystem::path libraryFolder();

// A setting of Configuration/engine.properties in the engine's folder; "" when absent.
std::string engineSetting(const std::filesystem::path& engineFolder, const std::string& key);
// All settings of that file ("key = value" lines, '#' comments; a later line wins); none when it
// cannot be read.
std::map<std::string, std::string> engineSettings(const std::filesystem::path& engineFolder);

}  // namespace vntr::machine
