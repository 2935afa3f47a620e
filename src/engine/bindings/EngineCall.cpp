/*
 * Finds each engine's function table and calls its entries. table uses double-checked locking: an
 * acquire load serves every call after the first, and only the first callers take the mutex, look
 * up the exported symbol among the loaded libraries and check the ABI version before publishing
 * the table. Entry ids are cached the same way, without a lock. invoke turns a failing status into
 * an exception chosen by that status, carrying the engine's last error text.
 */
#include "EngineCall.h"

#include <dlfcn.h>

#include "BindingExceptions.h"
#include "base/TrustedLibrary.h"
#include "runtime/Exceptions.h"

namespace vntrinc::bindings {

// Function-local statics, created on first use, so every Entry of one engine shares one cached
// table.
EngineRef& omrelEngine() {
    static EngineRef e("vntr_omrel_engine", "diagnostic engine");
    return e;
}

EngineRef& pelgraEngine() {
    static EngineRef e("vntr_pelgra_engine", "system-information engine");
    return e;
}

std::string loadEngineLibrary(const std::string& path) {
    // Run as root, an engine given by path is loaded only when root alone can change it.
    std::string why;
    return vntr::base::openTrustedLibrary(path, RTLD_NOW | RTLD_GLOBAL, why) != nullptr ? std::string() : why;
}

const vntr_engine_table& EngineRef::table(const char* entryForMessage) {
    if (const vntr_engine_table* t = cached.load(std::memory_order_acquire)) return *t;
    std::lock_guard lock(mutex);
    // Checked again under the lock, so a thread that waited does not repeat the lookup.
    if (const vntr_engine_table* t = cached.load(std::memory_order_acquire)) return *t;
    auto fn = reinterpret_cast<vntr_engine_table_fn>(::dlsym(RTLD_DEFAULT, symbol));
    if (fn == nullptr)
        throw LinkageError(std::string("The ") + name + " is not loaded: its library was not found, so the entry " +
                           entryForMessage + " cannot be called.");
    const vntr_engine_table* t = fn();
    if (t == nullptr || t->abi_version != VNTR_ENGINE_ABI_VERSION)
        throw LinkageError(std::string("The ") + name + " library has an incompatible interface version.");
    cached.store(t, std::memory_order_release);
    return *t;
}

// resolved starts at -2, and any negative value means not yet resolved. A negative answer from
// resolve throws, so it is never cached.
int32_t Entry::id(const vntr_engine_table& t) {
    int32_t v = resolved.load(std::memory_order_acquire);
    if (v >= 0) return v;
    // Without a lock, concurrent first calls may each resolve the name before either stores the
    // result.
    v = t.resolve(entryName);
    if (v < 0)
        throw LinkageError(std::string("The ") + engine.engineName() + " has no entry " + entryName + ".");
    resolved.store(v, std::memory_order_release);
    return v;
}

CallResult invoke(Entry& entry, std::initializer_list<vntr_value> args) {
    const vntr_engine_table& t = entry.engine.table(entry.name());
    CallResult r;
    int32_t status = t.call(entry.id(t), args.begin(), static_cast<uint32_t>(args.size()), &r.value);
    if (status == VNTR_OK) {
        // A null text result leaves text empty, so str() returns "" for it.
        if (r.value.kind == VNTR_STRING && r.value.u.s != nullptr) r.text = std::string(r.value.u.s);
        return r;
    }
    // The error text is read right after the failing call, before anything else reaches the
    // engine.
    std::string text = t.last_error();
    switch (status) {
        case VNTR_FILE_NOT_FOUND: throw FileNotFoundException(text);
        case VNTR_BAD_XML_NODE: throw omrelbind::BadXmlNode(text);
        case VNTR_BAD_XML_ATTRIBUTE: throw omrelbind::BadXmlAttribute(text);
        case VNTR_MALFORMED_XML: throw omrelbind::MalformedXmlDocument(text);
        // Any other status becomes EngineFailedException with the engine's last return value; for
        // example, -1 is reported as ffffffff.
        default: throw EngineFailedException(entry.name(), t.last_return_value(), text);
    }
}

}  // namespace vntrinc::bindings
