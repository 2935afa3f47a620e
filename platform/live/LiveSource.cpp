#include "LiveSource.h"

namespace vntr::live {

LiveSource::LiveSource(std::filesystem::path root, std::filesystem::path installFolder)
    : reader_(std::move(root)), installFolder_(std::move(installFolder)) {}

std::shared_ptr<const machine::MachineDescription> LiveSource::enumerate(bool detailed) {
    LiveCatalogue catalogue = readCatalogue(installFolder_ / "Configuration/live-machine.xml", installFolder_ / "Modules");
    // The product reads the system's database; a captured tree brings its own ids files, or none.
    std::unique_ptr<NameLookup> own;
    NameLookup* names = &systemLookup();
    if (reader_.root() != "/") {
        own = idsLookup(reader_.real("/usr/share/misc/pci.ids"), reader_.real("/usr/share/misc/usb.ids"));
        names = own.get();
    }
    Collection c = collect(reader_, *names, catalogue, detailed);
    std::vector<std::string> texts;
    for (const auto& g : c.gaps) texts.push_back(g.path + ": " + g.reason);
    {
        std::lock_guard lock(mutex_);
        gaps_ = std::move(texts);
    }
    return std::make_shared<const machine::MachineDescription>(std::move(c.machine));
}

std::vector<std::string> LiveSource::gaps() const {
    std::lock_guard lock(mutex_);
    return gaps_;
}

}  // namespace vntr::live

namespace vntr::machine {
std::unique_ptr<MachineSource> makeLiveSource(const std::filesystem::path& root, const std::filesystem::path& engineFolder) {
    return std::make_unique<live::LiveSource>(root, engineFolder);
}
}  // namespace vntr::machine
