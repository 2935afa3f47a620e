/*
 * Serves the engine's named constants from one macro list, expanded three times in the same order:
 * an index enum, a name table, and one getter per constant. Every getter and byName read the
 * single cached array that values() fills.
 */
#include "OmrelbindConstants.h"

#include <array>
#include <cstring>
#include <mutex>

#include "BindingExceptions.h"
#include "EngineCall.h"

namespace vntrinc::omrelbind {

using namespace bindings;

namespace {
enum ConstantIndex : unsigned {
#define VNTR_OMREL_CONSTANT(name) C_##name,
#include "vntr/omrel_constants.def"
    CONSTANT_COUNT
};
const char* const NAMES[] = {
#define VNTR_OMREL_CONSTANT(name) #name,
#include "vntr/omrel_constants.def"
};

// Asked of the engine once; a failed pass (engine not loaded) is tried again at the next use.
const std::array<int32_t, CONSTANT_COUNT>& values() {
    static std::once_flag once;
    static std::array<int32_t, CONSTANT_COUNT> v{};
    std::call_once(once, [] {
        // The reads go into a local copy that is assigned to v only after every read succeeds. A
        // throw partway leaves v untouched, and the whole pass repeats at the next use.
        std::array<int32_t, CONSTANT_COUNT> read{};
        unsigned i = 0;
#define VNTR_OMREL_CONSTANT(name) read[i++] = static_cast<int32_t>(invoke(VNTR_OMREL_ENTRY("get_" #name)).integer());
#include "vntr/omrel_constants.def"
        v = read;
    });
    return v;
}
}  // namespace

#define VNTR_OMREL_CONSTANT(name) \
    int32_t omrelbindConstants::name() { return values()[C_##name]; }
#include "vntr/omrel_constants.def"

// This is a linear, case-sensitive search in list order. A miss throws without asking the engine
// for any value.
int32_t omrelbindConstants::byName(const std::string& name) {
    for (unsigned i = 0; i < CONSTANT_COUNT; ++i)
        if (name == NAMES[i]) return values()[i];
    throw NoSuchFieldException("omrelbindConstants has no constant " + name);
}

}  // namespace vntrinc::omrelbind
