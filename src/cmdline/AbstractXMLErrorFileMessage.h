#pragma once
// The results file of a run that could not start or ended with an error: status "Done", the error
// text as the title, the other headings and labels empty and no test line. It replaces
// results.xml like the run's message does; the front end shows whichever was written last.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "IXMLFileMessage.h"

namespace vntrinc {

class AbstractXMLErrorFileMessage : public IXMLFileMessage {
public:
    // NullPointerException naming "errorMsg" (checked first) or "fileScript".
    AbstractXMLErrorFileMessage(const std::filesystem::path& fileScript, const std::optional<std::string>& errorMsg);

    std::string getXMLMessage() final;
    std::string getPageTitle() final { return errorMsg; }
    std::string getOverallStatus() final { return DONE_STATUS; }
    std::string getCOL3() final { return ""; }
    int32_t getTimeOutValue() final { return 500; }
    // IOException when the file cannot be written; it then keeps its last content.
    std::filesystem::path createMessageFile(Write write) final;

private:
    std::string getScriptName() const { return scriptName(fileScript); }

    std::string errorMsg;
    std::filesystem::path fileScript;
};

class SorvexEngineToMCErrorMessageFactory final : public AbstractXMLErrorFileMessage {
public:
    SorvexEngineToMCErrorMessageFactory(const std::filesystem::path& fileScript, const std::optional<std::string>& errorMsg)
        : AbstractXMLErrorFileMessage(fileScript, errorMsg) {}
    // NullPointerException naming "fileScript" (checked first) or "errorMsg".
    static std::unique_ptr<SorvexEngineToMCErrorMessageFactory> get(const std::filesystem::path& fileScript,
                                                                     const std::optional<std::string>& errorMsg);
};

}  // namespace vntrinc
