#pragma once
// The live Linux machine as a machine source: the collector over a tree reader rooted at "/" (or
// at a captured tree), with the live modules and tests of the installation's catalogue.

#include <mutex>

#include "Collector.h"
#include "MachineSource.h"

namespace vntr::live {

class LiveSource final : public machine::MachineSource {
public:
    // catalogueFile: Configuration/live-machine.xml; modulesFolder: Modules of the installation.
    // With checkEntries (a captured tree read as root), each enumeration reads the tree checking
    // every entry it goes through (TreeReader::checkEntries for root) and raises at a fault.
    LiveSource(std::filesystem::path root, std::filesystem::path installFolder, bool checkEntries = false);
    std::shared_ptr<const machine::MachineDescription> enumerate(bool detailed) override;
    std::string describe() const override { return "live machine " + reader_.root().string(); }
    std::vector<std::string> gaps() const override;

    TreeReader& reader() { return reader_; }

private:
    TreeReader reader_;
    std::filesystem::path installFolder_;
    bool checkEntries_;
    mutable std::mutex mutex_;
    std::vector<std::string> gaps_;
};

}  // namespace vntr::live
