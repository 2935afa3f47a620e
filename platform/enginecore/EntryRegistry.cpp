/*
 * Implements the engine entry registry and argument access for the C interface. Args reads each
 * argument by index with a kind check, allowing only truth value/integer interchange and
 * integer-to-double widening. call looks an id up in the registry and, when logging or faults are
 * on, records the call or answers with an injected fault. Otherwise it runs the function and
 * copies its Result into the caller's vntr_value, turning every exception into a status plus
 * thread-local error text and return value. Entries named with a leading "__" are the test
 * controls registered by the constructor; the call log and the faults skip them.
 */
#include "EntryRegistry.h"

#include <sstream>
#include <utility>

#include "base/Utf8Text.h"

namespace vntr::engine {

namespace {
// One buffer per thread: a text result's pointer stays valid only until the next text result on
// the same thread.
thread_local std::string resultText;
// These two are written only on failure, so after a successful call lastError still gives the text
// of the thread's previous failure.
thread_local std::string errorText;
thread_local int32_t errorReturnValue = 0;

const char* kindName(int32_t kind) {
    switch (kind) {
        case VNTR_NONE: return "none";
        case VNTR_BOOL: return "truth value";
        case VNTR_INT: return "integer";
        case VNTR_DOUBLE: return "double";
        case VNTR_STRING: return "text";
        case VNTR_HANDLE: return "handle";
        default: return "unknown";
    }
}
}  // namespace

// Accepted pairs: requested INT takes a BOOL, BOOL takes an INT, DOUBLE takes an INT; anything
// else, such as a DOUBLE read as an integer, fails with VNTR_BAD_ARGUMENTS. The message counts
// arguments from 1, so index 0 reads "argument 1".
const vntr_value& Args::at(uint32_t i, int32_t kind) const {
    if (i >= n)
        throw EngineFailure(VNTR_BAD_ARGUMENTS, VNTR_RV_BAD_ARGUMENT,
                            std::string(entry_) + ": argument " + std::to_string(i + 1) + " is missing");
    const vntr_value& x = v[i];
    bool ok = x.kind == kind || (kind == VNTR_INT && x.kind == VNTR_BOOL) || (kind == VNTR_BOOL && x.kind == VNTR_INT) ||
              (kind == VNTR_DOUBLE && x.kind == VNTR_INT);
    if (!ok)
        throw EngineFailure(VNTR_BAD_ARGUMENTS, VNTR_RV_BAD_ARGUMENT,
                            std::string(entry_) + ": argument " + std::to_string(i + 1) + " is a " + kindName(x.kind) +
                                ", not a " + kindName(kind));
    return x;
}

uint64_t Args::handle(uint32_t i) const { return at(i, VNTR_HANDLE).u.h; }
int64_t Args::integer(uint32_t i) const { return at(i, VNTR_INT).u.i; }
// Any non-zero integer reads as true, because an INT argument is accepted here.
bool Args::boolean(uint32_t i) const { return at(i, VNTR_BOOL).u.i != 0; }
double Args::real(uint32_t i) const {
    const vntr_value& x = at(i, VNTR_DOUBLE);
    // An accepted INT carries its value in u.i, not u.d, so it is converted rather than read from
    // the double member.
    return x.kind == VNTR_INT ? static_cast<double>(x.u.i) : x.u.d;
}
std::optional<std::string> Args::text(uint32_t i) const {
    const vntr_value& x = at(i, VNTR_STRING);
    // A null C string is kept apart from "", which str() then folds together.
    if (x.u.s == nullptr) return std::nullopt;
    return std::string(x.u.s);
}
std::string Args::str(uint32_t i) const { return text(i).value_or(""); }

std::string describeCall(const std::string& entry, const vntr_value* args, uint32_t nargs) {
    std::ostringstream s;
    s << entry << "(";
    for (uint32_t i = 0; i < nargs; ++i) {
        if (i) s << ", ";
        const vntr_value& a = args[i];
        switch (a.kind) {
            case VNTR_BOOL: s << (a.u.i ? "true" : "false"); break;
            case VNTR_INT: s << a.u.i; break;
            case VNTR_DOUBLE: s << a.u.d; break;
            case VNTR_STRING: s << (a.u.s ? "\"" + std::string(a.u.s) + "\"" : std::string("null")); break;
            // Only the low 32 bits are printed: handle 0x100000005 appears as "#5".
            case VNTR_HANDLE: s << (a.u.h ? "#" + std::to_string(a.u.h & 0xFFFFFFFFu) : std::string("#0")); break;
            default: s << "?"; break;
        }
    }
    s << ")";
    return s.str();
}

// add appends, so these control entries take ids 0 to 5 in this order. Their "__" prefix exempts
// them from logging and fault injection in call.
EntryRegistry::EntryRegistry() {
    add("__callLog_start", [this](const Args&) {
        startCallLog();
        return Result::none();
    });
    add("__callLog_take", [this](const Args&) {
        std::string joined;
        for (const auto& line : takeCallLog()) joined += line + "\n";
        return Result::text(joined);
    });
    add("__fault_fail", [this](const Args& a) {
        // Takes the entry name and the return value to report; the integer is narrowed to 32 bits.
        injectFailure(a.str(0), static_cast<int32_t>(a.integer(1)));
        return Result::none();
    });
    add("__fault_noObject", [this](const Args& a) {
        injectNoObject(a.str(0));
        return Result::none();
    });
    add("__fault_true", [this](const Args& a) {
        injectTrue(a.str(0));
        return Result::none();
    });
    add("__fault_clear", [this](const Args&) {
        clearFaults();
        return Result::none();
    });
}

void EntryRegistry::add(const std::string& name, EntryFn fn) {
    auto it = ids.find(name);
    if (it != ids.end()) {
        // A second add under the same name replaces the function but keeps its id, so ids already
        // resolved still reach the entry.
        entries[static_cast<size_t>(it->second)].second = std::move(fn);
        return;
    }
    ids.emplace(name, static_cast<int32_t>(entries.size()));
    entries.emplace_back(name, std::move(fn));
}

int32_t EntryRegistry::resolve(const char* name) const {
    // Null and unknown names both give -1, which call answers with VNTR_NO_SUCH_ENTRY.
    if (name == nullptr) return -1;
    auto it = ids.find(name);
    return it == ids.end() ? -1 : it->second;
}

int32_t EntryRegistry::call(int32_t id, const vntr_value* args, uint32_t nargs, vntr_value* result) {
    // The result is reset first, so on every failure path the caller sees a value-initialized
    // result rather than stale data.
    if (result != nullptr) *result = vntr_value{};
    if (id < 0 || static_cast<size_t>(id) >= entries.size()) {
        errorText = "no engine entry with id " + std::to_string(id);
        errorReturnValue = VNTR_RV_FAILED;
        return VNTR_NO_SUCH_ENTRY;
    }
    const auto& [name, fn] = entries[static_cast<size_t>(id)];
    bool controlEntry = name.compare(0, 2, "__") == 0;
    // Both flags are atomics read without the lock, so ordinary calls take the mutex only while a
    // test has logging or faults switched on.
    if (!controlEntry && (logging || anyFault)) {
        std::lock_guard lock(controlMutex);
        // The call is logged before any fault is applied, so calls answered by a fault appear in
        // the log too.
        if (logging) log.push_back(describeCall(name, args, nargs));
        auto f = faults.find(name);
        if (f != faults.end()) {
            // Precedence is no-object, then true, then failure. No-object answers a handle kind
            // whose value stays 0 from the reset above.
            if (f->second.noObject) {
                if (result) result->kind = VNTR_HANDLE;
                return VNTR_OK;
            }
            if (f->second.answerTrue) {
                if (result) {
                    result->kind = VNTR_BOOL;
                    result->u.i = 1;
                }
                return VNTR_OK;
            }
            errorText = "injected failure of " + name;
            errorReturnValue = f->second.returnValue;
            // A fault set by injectFailure reports VNTR_ENGINE_FAILED with the injected return
            // value and never runs the entry.
            return VNTR_ENGINE_FAILED;
        }
    }
    try {
        Result r = fn(Args(name.c_str(), args, nargs));
        if (result != nullptr) {
            result->kind = r.kind;
            switch (r.kind) {
                case VNTR_BOOL:
                case VNTR_INT: result->u.i = r.i; break;
                case VNTR_DOUBLE: result->u.d = r.d; break;
                case VNTR_HANDLE: result->u.h = r.h; break;
                case VNTR_STRING:
                    // A missing text crosses as a null pointer, distinct from an empty string.
                    if (r.s) {
                        // The text crosses as a C string: a NUL inside it would cut it there, and a
                        // module's event that starts with one would read as empty.
                        resultText = r.s->find('\0') == std::string::npos ? std::move(*r.s) : vntr::base::withoutNul(*r.s);
                        result->u.s = resultText.c_str();
                    } else {
                        result->u.s = nullptr;
                    }
                    break;
                default: break;
            }
        }
        return VNTR_OK;
    } catch (const EngineFailure& e) {
        errorText = e.what();
        errorReturnValue = e.returnValue();
        return e.status();
    } catch (const std::exception& e) {
        errorText = name + ": " + e.what();
        errorReturnValue = VNTR_RV_INTERNAL;
        return VNTR_INTERNAL_ERROR;
    } catch (...) {
        errorText = name + ": unknown failure";
        errorReturnValue = VNTR_RV_INTERNAL;
        return VNTR_INTERNAL_ERROR;
    }
}

// Static and thread-local: each thread reads the failure of its own last failed call.
const char* EntryRegistry::lastError() { return errorText.c_str(); }
int32_t EntryRegistry::lastReturnValue() { return errorReturnValue; }

void EntryRegistry::startCallLog() {
    std::lock_guard lock(controlMutex);
    // Starting again discards whatever an earlier log had collected.
    log.clear();
    logging = true;
}

std::vector<std::string> EntryRegistry::takeCallLog() {
    std::lock_guard lock(controlMutex);
    logging = false;
    // Stops logging and hands the lines over, leaving the log empty for the next start.
    return std::exchange(log, {});
}

void EntryRegistry::injectFailure(const std::string& entry, int32_t returnValue) {
    std::lock_guard lock(controlMutex);
    // One fault per entry name; a later injection replaces the earlier one. The name is not
    // checked against the registered entries.
    faults[entry] = Fault{false, returnValue};
    anyFault = true;
}

void EntryRegistry::injectNoObject(const std::string& entry) {
    std::lock_guard lock(controlMutex);
    faults[entry] = Fault{true, 0};
    anyFault = true;
}

void EntryRegistry::injectTrue(const std::string& entry) {
    std::lock_guard lock(controlMutex);
    Fault fault;
    fault.answerTrue = true;
    // noObject stays false, so this fault reaches the answerTrue branch in call.
    faults[entry] = fault;
    anyFault = true;
}

void EntryRegistry::clearFaults() {
    std::lock_guard lock(controlMutex);
    faults.clear();
    // Clearing the flag lets call skip the lock again.
    anyFault = false;
}

}  // namespace vntr::engine
