/*
 * Copies a device's properties and, only when some node-naming property has a non-empty value,
 * looks up the machine tree the built-in tests read and rewrites each such value to that tree's
 * own entry. Failure to find the tree's root returns INTERNALERROR with the exception text. The
 * first value the tree lacks returns NODEVICE at once.
 */
#include "ModuleProperties.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "BuiltinTests.h"
#include "MachineSource.h"
#include "ScriptValues.h"

namespace vntr::omrel {

ModuleProperties modulePropertiesOf(const machine::DeviceDescription& device) {
    ModuleProperties out;
    out.properties = device.properties;
    const bool anyNode = std::any_of(out.properties.begin(), out.properties.end(), [](const auto& p) {
        return live::namesNode(p.key) && std::any_of(p.values.begin(), p.values.end(), [](const auto& v) { return !v.empty(); });
    });
    if (!anyNode) return out;
    std::filesystem::path root;
    try {
        // The machine the built-in tests read, checked as they check it (the whole tree, as root).
        root = live::environmentFor(machine::libraryFolder()).root;
    } catch (const std::exception& e) {
        out.result = engine::RESULT_INTERNALERROR;
        out.why = e.what();
        return out;
    }
    // A root of "/" leaves every value as given.
    if (root == "/") return out;
    for (auto& p : out.properties) {
        if (!live::namesNode(p.key)) continue;
        for (auto& value : p.values) {
            if (value.empty()) continue;
            int error = 0;
            // On failure nodeIn leaves the errno-style code in `error`, which the message spells
            // out with strerror.
            const auto own = live::nodeIn(root, value, error);
            if (!own) {
                out.result = engine::RESULT_NODEVICE;
                out.why = "Cannot find " + value + ", the device's " + p.key + ", in the machine tree \"" + root.string() +
                          "\": " + std::strerror(error) + ".";
                return out;
            }
            // Rewritten in place, so the returned properties carry the tree's path.
            value = own->string();
        }
    }
    return out;
}

}  // namespace vntr::omrel
