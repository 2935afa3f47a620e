/*
 * Builds and writes the results file of a run that failed. The constructor checks and keeps the
 * error text and the script path, and getXMLMessage puts them in one results element with the
 * script name, the Done status and the error text, with no line for any test. createMessageFile
 * writes that text whole into the exchange folder under the results name, and syncs it only for
 * the last write. The factory's get runs the same two checks in the opposite order before it
 * constructs.
 */
#include "AbstractXMLErrorFileMessage.h"

#include "ExchangeFolder.h"
#include "runtime/NullChecker.h"

namespace vntrinc {

AbstractXMLErrorFileMessage::AbstractXMLErrorFileMessage(const std::filesystem::path& file,
                                                         const std::optional<std::string>& message) {
    NullChecker::check("errorMsg", message);
    if (file.empty()) NullChecker::fail("fileScript");
    errorMsg = *message;
    fileScript = file;
}

std::string AbstractXMLErrorFileMessage::getXMLMessage() {
    return MESSAGE_HEADER() + resultsStartTag({getScriptName(), DONE_STATUS, "", "", "", errorMsg, "", "", "500"}) +
           lineSeparator() + resultsEndTag();
}

std::filesystem::path AbstractXMLErrorFileMessage::createMessageFile(Write write) {
    const std::filesystem::path file = resultsFile();
    // Unlike the running script's message, a write failure is not caught here, so the IOException
    // reaches the caller and the file keeps its last content.
    ExchangeFolder::writeWhole(RESULTS_FILE_NAME, getXMLMessage(),
                               write == Write::Last ? ExchangeFolder::Durable::Yes : ExchangeFolder::Durable::No);
    return file;
}

std::unique_ptr<SorvexEngineToMCErrorMessageFactory> SorvexEngineToMCErrorMessageFactory::get(
    const std::filesystem::path& fileScript, const std::optional<std::string>& errorMsg) {
    if (fileScript.empty()) NullChecker::fail("fileScript");
    NullChecker::check("errorMsg", errorMsg);
    return std::make_unique<SorvexEngineToMCErrorMessageFactory>(fileScript, errorMsg);
}

}  // namespace vntrinc
