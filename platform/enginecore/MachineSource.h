#pragma once
// Where an engine's machine comes from: a fixture file (tests, the bundled sample machine) or the
// live Linux machine. Both engines take their machine through this one interface.

#include <filesystem>
#include <memory>
#include <string>

#include "MachineModel.h"

namespace vntr::machine {

class MachineSource {
public:
    virtual ~MachineSource() = default;
    // Reads the machine; detailed asks for the slower details too. Raises on failure.
    virtual std::shared_ptr<const MachineDescription> enumerate(bool detailed) = 0;
    virtual std::string describe() const = 0;
};

class FixtureSource final : public MachineSource {
public:
    explicit FixtureSource(std::filesystem::path file) : file_(std::move(file)) {}
    std::shared_ptr<const MachineDescription> enumerate(bool detailed) override;
    std::string describe() const override { return "fixture " + file_.string(); }

private:
    std::filesystem::path file_;
};

// The source an engine library uses: the environment variable VNTR_MACHINE ("live" or a fixture
// path) when set, else "machine.source" of Configuration/engine.properties in the folder that
// holds the engine library (a path relative to that folder, or "live").
std::unique_ptr<MachineSource> configuredSource(const std::filesystem::path& engineFolder);

// The folder of the shared library that contains this code.
std::filesystem::path libraryFolder();

}  // namespace vntr::machine
