/*
 * Routes engine callbacks to program-side receivers. Each engine and observer kind has a
 * process-lifetime Slot holding a receiver guarded by a mutex. setObserverReceiver stores the
 * receiver and registers the C function deliver, with the slot's address as its context. deliver
 * copies the receiver under the lock, calls it outside the lock, and logs any exception instead of
 * letting it reach the engine.
 */
#include "ObserverDispatch.h"

#include <memory>
#include <mutex>
#include <string>

#include "runtime/VntrCategory.h"

namespace vntrinc::bindings {

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.engine.omrel.omrelbind.ObserverDispatch")

struct Slot {
    std::mutex mutex;
    // Held through shared_ptr so deliver keeps a receiver alive even if it is replaced meanwhile.
    std::shared_ptr<const ObserverReceiver> receiver;
};

// Slots live for the process: the engine keeps a pointer to them as its callback context.
Slot& slotFor(EngineRef& engine, int32_t kind) {
    // Row 1 is the pelgra engine and row 0 any other engine. kind & 3 picks the column; for
    // example, kind 5 shares column 1 with kind 1.
    static Slot slots[2][4];
    return slots[&engine == &pelgraEngine() ? 1 : 0][kind & 3];
}

extern "C" void deliver(void* context, const char* handler, const vntr_value* args, uint32_t nargs) {
    auto* slot = static_cast<Slot*>(context);
    std::shared_ptr<const ObserverReceiver> receiver;
    {
        std::lock_guard lock(slot->mutex);
        // The receiver is copied under the lock and called outside it, so a handler may run long
        // or replace the receiver without deadlocking.
        receiver = slot->receiver;
    }
    // A slot with no receiver yet ignores the callback.
    if (!receiver) return;
    try {
        (*receiver)(handler, args, nargs);
    } catch (const std::exception& e) {
        LOG().error(std::string("An exception occurred in the engine callback ") + (handler ? handler : "?") + ".", e);
    } catch (...) {
        LOG().error(std::string("An unknown failure occurred in the engine callback ") + (handler ? handler : "?") + ".");
    }
}
}  // namespace

void setObserverReceiver(EngineRef& engine, int32_t kind, ObserverReceiver receiver) {
    Slot& slot = slotFor(engine, kind);
    {
        std::lock_guard lock(slot.mutex);
        slot.receiver = std::make_shared<const ObserverReceiver>(std::move(receiver));
    }
    // The engine is registered after the receiver is stored, so the first callback finds it.
    engine.table("set_observer").set_observer(kind, &deliver, &slot);
}

uint64_t handleArg(const vntr_value* args, uint32_t nargs, uint32_t i) {
    return (i < nargs && args[i].kind == VNTR_HANDLE) ? args[i].u.h : 0;
}
int64_t intArg(const vntr_value* args, uint32_t nargs, uint32_t i) {
    // A boolean argument is read through the same integer field.
    return (i < nargs && (args[i].kind == VNTR_INT || args[i].kind == VNTR_BOOL)) ? args[i].u.i : 0;
}
double doubleArg(const vntr_value* args, uint32_t nargs, uint32_t i) {
    if (i >= nargs) return 0;
    if (args[i].kind == VNTR_DOUBLE) return args[i].u.d;
    // An integer argument widens to double; other kinds read as 0.
    if (args[i].kind == VNTR_INT) return static_cast<double>(args[i].u.i);
    return 0;
}
std::string textArg(const vntr_value* args, uint32_t nargs, uint32_t i) {
    // A null string pointer also reads as empty.
    return (i < nargs && args[i].kind == VNTR_STRING && args[i].u.s) ? std::string(args[i].u.s) : std::string();
}

}  // namespace vntrinc::bindings
