#pragma once
// Four stacked bundles: customer, language, default, new; the first that has a key answers.

#include <memory>
#include <string>
#include <string_view>

#include "Logger.h"
#include "ResourceBundle.h"
#include "VntrCategory.h"

namespace vntrinc {

class MultipleResourceBundle {
public:
    using Bundle = std::shared_ptr<const ResourceBundle>;
    // defaultBundle is required; the others may be null.
    MultipleResourceBundle(Bundle defaultBundle, Bundle languageBundle, Bundle overrideBundle, Bundle newBundle);

    // A key found nowhere gives "<key=\"KEY\"/>" and a warning line.
    std::string getString(const std::optional<std::string>& key) const;

private:
    VNTR_CLASS_LOGGER("com.vntrinc.common.utility.MultipleResourceBundle")
    Bundle defaultBundle;
    Bundle languageBundle;
    Bundle overrideBundle;
    Bundle newBundle;
};

}  // namespace vntrinc
