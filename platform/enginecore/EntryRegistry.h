#pragma once
// The entries of one engine: named functions resolved once to ids and called through the C
// interface. The registry turns every failure into a status (no exception leaves it), keeps a
// call log and injects faults for tests.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "EngineFailure.h"
#include "vntr/engine_abi.h"

namespace vntr::engine {

// The arguments of one call, read with checks.
class Args {
public:
    Args(const char* entry, const vntr_value* values, uint32_t count) : entry_(entry), v(values), n(count) {}
    uint32_t size() const { return n; }
    uint64_t handle(uint32_t i) const;  // 0 for no object
    int64_t integer(uint32_t i) const;
    bool boolean(uint32_t i) const;
    double real(uint32_t i) const;
    std::optional<std::string> text(uint32_t i) const;  // none for a missing text
    std::string str(uint32_t i) const;                 // a missing text reads as ""
    const char* entry() const { return entry_; }

private:
    const vntr_value& at(uint32_t i, int32_t kind) const;
    const char* entry_;
    const vntr_value* v;
    uint32_t n;
};

// What an entry gives back.
struct Result {
    int32_t kind = VNTR_NONE;
    int64_t i = 0;
    uint64_t h = 0;
    double d = 0;
    std::optional<std::string> s;

    static Result none() { return {}; }
    static Result boolean(bool b) { Result r; r.kind = VNTR_BOOL; r.i = b ? 1 : 0; return r; }
    static Result integer(int64_t x) { Result r; r.kind = VNTR_INT; r.i = x; return r; }
    static Result real(double x) { Result r; r.kind = VNTR_DOUBLE; r.d = x; return r; }
    static Result text(std::string t) { Result r; r.kind = VNTR_STRING; r.s = std::move(t); return r; }
    static Result textOrMissing(std::optional<std::string> t) { Result r; r.kind = VNTR_STRING; r.s = std::move(t); return r; }
    static Result handle(uint64_t x) { Result r; r.kind = VNTR_HANDLE; r.h = x; return r; }
};

using EntryFn = std::function<Result(const Args&)>;

class EntryRegistry {
public:
    EntryRegistry();
    void add(const std::string& name, EntryFn fn);

    // The C interface.
    int32_t resolve(const char* name) const;
    int32_t call(int32_t id, const vntr_value* args, uint32_t nargs, vntr_value* result);
    static const char* lastError();
    static int32_t lastReturnValue();

    // Test controls, also reachable as the entries "__callLog_start", "__callLog_take",
    // "__fault_fail" (entry, return value), "__fault_noObject" (entry), "__fault_true" (entry),
    // "__fault_clear".
    void startCallLog();
    std::vector<std::string> takeCallLog();
    void injectFailure(const std::string& entry, int32_t returnValue);
    void injectNoObject(const std::string& entry);
    // The entry answers true without doing anything (an engine that claims success it did not have).
    void injectTrue(const std::string& entry);
    void clearFaults();

private:
    struct Fault {
        bool noObject = false;
        int32_t returnValue = 0;
        bool answerTrue = false;
    };
    std::vector<std::pair<std::string, EntryFn>> entries;
    std::unordered_map<std::string, int32_t> ids;

    std::mutex controlMutex;  // guards the log and the faults
    std::atomic<bool> logging{false};
    std::vector<std::string> log;
    std::unordered_map<std::string, Fault> faults;
    std::atomic<bool> anyFault{false};  // read without the lock on the fast path
};

// The text of a call for the call log: Entry(arg, arg, ...).
std::string describeCall(const std::string& entry, const vntr_value* args, uint32_t nargs);

}  // namespace vntr::engine
