#pragma once
// The event-log text as the parser built it before it read each test run's names once per call: a
// message at a time, every name through the engine. Kept, not in the product, as the reference that
// the tests and the benchmark compare the parser's text with.

#include <string>

#include "engine/MessageEventGroupParser.h"

namespace vntrtest {

std::string referenceEventLogText(vntrinc::MessageEventGroupParser::EventArray& messageEvents, bool html);

}  // namespace vntrtest
