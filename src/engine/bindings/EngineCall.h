#pragma once
// How the bindings reach our engine libraries: each engine exports one table of C functions
// (vntr/engine_abi.h); an operation resolves its entry by name once and calls it with its
// arguments. Failures come back as statuses and are raised here as the program's failures.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>

#include "vntr/engine_abi.h"

namespace vntrinc::bindings {

// One engine: the table is looked up (by its exported symbol, in the libraries loaded so far)
// on first use. Not loaded yet: LinkageError naming the entry that was asked for.
class EngineRef {
public:
    EngineRef(const char* tableSymbol, const char* engineName) : symbol(tableSymbol), name(engineName) {}
    const vntr_engine_table& table(const char* entryForMessage);
    const char* engineName() const { return name; }

private:
    const char* symbol;
    const char* name;
    std::atomic<const vntr_engine_table*> cached{nullptr};
    std::mutex mutex;
};

EngineRef& omrelEngine();
EngineRef& pelgraEngine();

// Loads a shared library so that its symbols serve later look-ups; returns the loader's error
// text, empty on success.
std::string loadEngineLibrary(const std::string& path);

// One engine entry, resolved on first call.
class Entry {
public:
    Entry(EngineRef& e, const char* entryName) : engine(e), entryName(entryName) {}
    int32_t id(const vntr_engine_table& t);
    const char* name() const { return entryName; }
    EngineRef& engine;

private:
    const char* entryName;
    std::atomic<int32_t> resolved{-2};
};

// Argument makers. Texts point into the caller's strings, which live for the full expression.
inline vntr_value H(uint64_t h) { vntr_value v{}; v.kind = VNTR_HANDLE; v.u.h = h; return v; }
inline vntr_value I(int64_t i) { vntr_value v{}; v.kind = VNTR_INT; v.u.i = i; return v; }
inline vntr_value B(bool b) { vntr_value v{}; v.kind = VNTR_BOOL; v.u.i = b ? 1 : 0; return v; }
inline vntr_value D(double d) { vntr_value v{}; v.kind = VNTR_DOUBLE; v.u.d = d; return v; }
inline vntr_value S(const std::string& s) { vntr_value v{}; v.kind = VNTR_STRING; v.u.s = s.c_str(); return v; }
inline vntr_value S(const char* s) { vntr_value v{}; v.kind = VNTR_STRING; v.u.s = s; return v; }
inline vntr_value S(const std::optional<std::string>& s) { return s ? S(*s) : S(static_cast<const char*>(nullptr)); }

// Calls the entry; raises EngineFailedException, FileNotFoundException or a script exception.
// A text result is copied before the next call can overwrite it.
struct CallResult {
    vntr_value value{};
    std::optional<std::string> text;
    uint64_t handle() const { return value.kind == VNTR_HANDLE ? value.u.h : 0; }
    int64_t integer() const { return value.u.i; }
    bool boolean() const { return value.u.i != 0; }
    double real() const { return value.kind == VNTR_DOUBLE ? value.u.d : static_cast<double>(value.u.i); }
    std::string str() const& { return text.value_or(""); }
    std::string str() && { return text ? std::move(*text) : std::string(); }
};
CallResult invoke(Entry& entry, std::initializer_list<vntr_value> args = {});

}  // namespace vntrinc::bindings

// The entry of an operation, resolved once per call site.
#define VNTR_OMREL_ENTRY(entryName)                                                                    \
    (*([]() -> ::vntrinc::bindings::Entry* {                                                         \
        static ::vntrinc::bindings::Entry e(::vntrinc::bindings::omrelEngine(), entryName);          \
        return &e;                                                                                   \
    }()))
#define VNTR_PELGRA_ENTRY(entryName)                                                                   \
    (*([]() -> ::vntrinc::bindings::Entry* {                                                         \
        static ::vntrinc::bindings::Entry e(::vntrinc::bindings::pelgraEngine(), entryName);         \
        return &e;                                                                                   \
    }()))
