/*
 * Lookup helpers for the machine description: language fallback for localized texts, attribute
 * lookup on behaviour nodes, linear searches by guid over modules and tests, and a pre-order
 * flattening of the device tree. The pointers returned point into the description's vectors.
 */
#include "MachineModel.h"

#include <functional>

namespace vntr::machine {

// Example: with "de" and "en" present, "de-AT" finds "de" through the cut and "fr" falls to "en".
// texts.begin() is the alphabetically first language code.
std::string LocalizedText::get(const std::string& language) const {
    if (texts.empty()) return "";
    if (texts.size() == 1) return texts.begin()->second;  // one language: nothing to choose
    auto it = texts.find(language);
    if (it != texts.end()) return it->second;
    auto cut = language.find_first_of("-_");
    if (cut != std::string::npos) {
        it = texts.find(language.substr(0, cut));
        if (it != texts.end()) return it->second;
    }
    it = texts.find("en");
    if (it != texts.end()) return it->second;
    return texts.begin()->second;
}

// With duplicate keys, the first one wins.
std::optional<std::string> BehaviourNode::attribute(const std::string& key) const {
    for (const auto& [k, v] : attributes)
        if (k == key) return v;
    return std::nullopt;
}

const ModuleDescription* MachineDescription::module(const std::string& guid) const {
    for (const auto& m : modules)
        if (m.guid == guid) return &m;
    return nullptr;
}

const TestDescription* MachineDescription::test(const std::string& guid) const {
    for (const auto& t : tests)
        if (t.guid == guid) return &t;
    return nullptr;
}

std::vector<const DeviceDescription*> MachineDescription::allDevices() const {
    std::vector<const DeviceDescription*> all;
    // A std::function lets the lambda call itself for each child.
    std::function<void(const DeviceDescription&)> walk = [&](const DeviceDescription& d) {
        all.push_back(&d);
        for (const auto& c : d.children) walk(c);
    };
    for (const auto& d : devices) walk(d);
    return all;
}

}  // namespace vntr::machine
