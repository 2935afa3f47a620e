/*
 * Looks up a key in up to four bundles, in the order override, language, default, new. The first
 * bundle that holds the key answers, and a key found in none gives a visible placeholder and a
 * warning.
 */
#include "MultipleResourceBundle.h"

#include "NullChecker.h"

namespace vntrinc {

MultipleResourceBundle::MultipleResourceBundle(Bundle d, Bundle l, Bundle o, Bundle n)
    : defaultBundle(std::move(d)), languageBundle(std::move(l)), overrideBundle(std::move(o)), newBundle(std::move(n)) {
    // Only the default bundle is required. The other three may be null, and null ones are skipped
    // during lookup.
    NullChecker::check("defaultBundle", defaultBundle);
}

std::string MultipleResourceBundle::getString(const std::optional<std::string>& key) const {
    NullChecker::check("key", key);
    for (const Bundle* b : {&overrideBundle, &languageBundle, &defaultBundle, &newBundle}) {
        if (!*b) continue;
        if (auto v = (*b)->getString(*key)) return *v;
    }
    LOG().warn("The key \"" + *key + "\" could not be found in any resource bundle.");
    // For key "A.b" the text is <key="A.b"/>.
    return "<key=\"" + *key + "\"/>";
}

}  // namespace vntrinc
