/*
 * Defines each results.xml name constant once with its literal text; the constructor rejects a
 * missing value. Because equality compares addresses, code refers to these objects themselves, as
 * the pointer table in IXMLFileMessage does, and never to copies. These are namespace-scope
 * statics of this file, so their text is set during this file's static initialisation. Reading
 * them from another file's static initialiser is not covered by that ordering.
 */
#include "MCXMLResultsConstantsEnum.h"

#include "runtime/NullChecker.h"

namespace vntrinc {

MCXMLResultsConstantsEnum::MCXMLResultsConstantsEnum(const std::optional<std::string>& v) {
    NullChecker::check("value", v);
    value = *v;
}

// The element that resultsStartTag and resultsEndTag wrap the file's content in.
const MCXMLResultsConstantsEnum MCXMLResultsConstantsEnum::ELEMENT_RESULTS{std::string("RESULTS")};
const MCXMLResultsConstantsEnum MCXMLResultsConstantsEnum::ELEMENT_TEST{std::string("TEST")};
// These nine, from TEST_NAME to TIMEOUT, are the attributes of the RESULTS start tag, in its
// written order.
const MCXMLResultsConstantsEnum MCXMLResultsConstantsEnum::ATTRIBUTE_TEST_NAME{std::string("TEST_NAME")};
const MCXMLResultsConstantsEnum MCXMLResultsConstantsEnum::ATTRIBUTE_STATUS{std::string("STATUS")};
const MCXMLResultsConstantsEnum MCXMLResultsConstantsEnum::ATTRIBUTE_COL1{std::string("COL1")};
const MCXMLResultsConstantsEnum MCXMLResultsConstantsEnum::ATTRIBUTE_COL2{std::string("COL2")};
const MCXMLResultsConstantsEnum MCXMLResultsConstantsEnum::ATTRIBUTE_COL3{std::string("COL3")};
const MCXMLResultsConstantsEnum MCXMLResultsConstantsEnum::ATTRIBUTE_LINE1{std::string("LINE1")};
const MCXMLResultsConstantsEnum MCXMLResultsConstantsEnum::ATTRIBUTE_LINE2{std::string("LINE2")};
// The written text is "CANCELBTN", without the underscore the constant's name has.
const MCXMLResultsConstantsEnum MCXMLResultsConstantsEnum::ATTRIBUTE_CANCEL_BTN{std::string("CANCELBTN")};
const MCXMLResultsConstantsEnum MCXMLResultsConstantsEnum::ATTRIBUTE_TIMEOUT{std::string("TIMEOUT")};
const MCXMLResultsConstantsEnum MCXMLResultsConstantsEnum::ATTRIBUTE_DESC{std::string("DESC")};
const MCXMLResultsConstantsEnum MCXMLResultsConstantsEnum::ATTRIBUTE_DEV{std::string("DEV")};
const MCXMLResultsConstantsEnum MCXMLResultsConstantsEnum::ATTRIBUTE_PERCENT{std::string("PERCENT")};
const MCXMLResultsConstantsEnum MCXMLResultsConstantsEnum::ATTRIBUTE_RESULT{std::string("RESULT")};
const MCXMLResultsConstantsEnum MCXMLResultsConstantsEnum::ATTRIBUTE_RESULT_ICON{std::string("RESULT_ICON")};
const MCXMLResultsConstantsEnum MCXMLResultsConstantsEnum::ATTRIBUTE_ERROR_CODE{std::string("ERROR_CODE")};

}  // namespace vntrinc
