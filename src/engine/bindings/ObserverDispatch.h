#pragma once
// Delivery of engine callbacks to the program's observer classes. The engine calls one C
// function per observer kind with the handler's name and arguments; the receiver set here turns
// them into calls of the observer class's static handlers. Exceptions never go back into the
// engine: a failing handler is logged.

#include <cstdint>
#include <functional>

#include "EngineCall.h"

namespace vntrinc::bindings {

using ObserverReceiver = std::function<void(const char* handler, const vntr_value* args, uint32_t nargs)>;

// Makes receiver the one receiver of an observer kind (VNTR_OBSERVER_ENUMERATION, _SCRIPT,
// _TESTRUN) of an engine, replacing an earlier one.
void setObserverReceiver(EngineRef& engine, int32_t kind, ObserverReceiver receiver);

// Argument readers for receivers (a missing or mistyped argument reads as 0 / "").
uint64_t handleArg(const vntr_value* args, uint32_t nargs, uint32_t i);
int64_t intArg(const vntr_value* args, uint32_t nargs, uint32_t i);
double doubleArg(const vntr_value* args, uint32_t nargs, uint32_t i);
std::string textArg(const vntr_value* args, uint32_t nargs, uint32_t i);

}  // namespace vntrinc::bindings
