/*
 * Builds the shared pieces of the results.xml text: its path in the exchange folder, the header,
 * the script name and the RESULTS tags.
 */
#include "IXMLFileMessage.h"

#include "ExchangeFolder.h"
#include "MCXMLResultsConstantsEnum.h"
#include "MCXmlText.h"
#include "runtime/OperatingSystem.h"
#include "runtime/StringUtil.h"

namespace vntrinc {

std::filesystem::path IXMLFileMessage::resultsFile() { return ExchangeFolder::resolve(RESULTS_FILE_NAME); }

// With no separator from the operating system, "\n" is used.
std::string IXMLFileMessage::lineSeparator() { return OperatingSystem::getOSLineSeparator().value_or("\n"); }

std::string IXMLFileMessage::MESSAGE_HEADER() {
    const std::string ls = lineSeparator();
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>" + ls + "<!DOCTYPE RESULTS SYSTEM \"results.dtd\">" + ls;
}

std::string IXMLFileMessage::scriptName(const std::filesystem::path& scriptFile) {
    std::string name = scriptFile.filename().string();
    // Only one exact lower-case suffix is cut: "run.xml" gives "run", "a.xml.xml" gives "a.xml",
    // and "run.XML" stays as it is.
    if (StringUtil::endsWith(name, ".xml")) name.resize(name.size() - 4);
    return name;
}

std::string IXMLFileMessage::resultsStartTag(const std::array<std::string, 9>& values) {
    using E = MCXMLResultsConstantsEnum;
    // Nine names, matching the nine values by position. The order here is the attribute order in
    // the written tag.
    static const E* const names[] = {&E::ATTRIBUTE_TEST_NAME, &E::ATTRIBUTE_STATUS, &E::ATTRIBUTE_COL1,
                                     &E::ATTRIBUTE_COL2,      &E::ATTRIBUTE_COL3,   &E::ATTRIBUTE_LINE1,
                                     &E::ATTRIBUTE_LINE2,     &E::ATTRIBUTE_CANCEL_BTN, &E::ATTRIBUTE_TIMEOUT};
    std::string tag = "<" + E::ELEMENT_RESULTS.toString();
    for (size_t i = 0; i < values.size(); ++i)
        tag += " " + names[i]->toString() + "=\"" + MCXmlText::escape(values[i]) + "\"";
    return tag + ">";
}

std::string IXMLFileMessage::resultsEndTag() { return "</" + MCXMLResultsConstantsEnum::ELEMENT_RESULTS.toString() + ">"; }

}  // namespace vntrinc
