#include "LiveSource.h"

#include <stdexcept>

namespace vntr::live {

LiveSource::LiveSource(std::filesystem::path root, std::filesystem::path installFolder, bool checkEntries)
    : reader_(std::move(root)), installFolder_(std::move(installFolder)), checkEntries_(checkEntries) {}

std::shared_ptr<const machine::MachineDescription> LiveSource::enumerate(bool detailed) {
    LiveCatalogue catalogue = readCatalogue(installFolder_ / "Configuration/live-machine.xml", installFolder_ / "Modules");
    // The tree is checked as it is read, afresh for each enumeration: no walk of its own before.
    TreeReader reader = reader_;
    if (checkEntries_) reader.checkEntries(0);
    auto refuseAFault = [&] {
        if (auto why = reader.fault())
            throw std::runtime_error("The machine tree \"" + reader.root().string() + "\" cannot be used: " + *why);
    };
    // The product reads the system's database; a captured tree brings its own ids files, or none.
    std::unique_ptr<NameLookup> own;
    NameLookup* names = &systemLookup();
    if (reader.root() != "/") {
        auto pciIds = reader.real("/usr/share/misc/pci.ids"), usbIds = reader.real("/usr/share/misc/usb.ids");
        refuseAFault();
        own = idsLookup(pciIds, usbIds);
        names = own.get();
    }
    Collection c = collect(reader, *names, catalogue, detailed);
    refuseAFault();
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
std::unique_ptr<MachineSource> makeLiveSource(const std::filesystem::path& root, const std::filesystem::path& engineFolder,
                                              bool checkEntries) {
    return std::make_unique<live::LiveSource>(root, engineFolder, checkEntries);
}
}  // namespace vntr::machine
