/*
 * Builds every ScriptConstansts value from the bundle at the first call of any accessor. Each
 * accessor maps to one position of the Index enum, which is also the position of its key in KEYS.
 * The Index enum and KEYS must therefore stay in the same order: ELEMENT_TEST reads KEYS[E_TEST],
 * the bundle text of "ScriptFactory.element.test". COUNT, the last enumerator, sizes both arrays.
 * The accessors return references into a static array that lives until the process exits.
 */
#include "ScriptConstansts.h"

#include <array>
#include <utility>

#include "runtime/Msg.h"

namespace vntrinc {

namespace {

// Each enumerator is the position of its key in KEYS. A new constant needs an enumerator before
// COUNT and a key at the same position.
enum Index {
    CDDATA, CDMUSIC, CDRW, DVD, DVDRAM, DVDPLUSRW, DVDMINUSRW, SERIALPORTLOOPBACK, SERIALPORTNOLOOPBACK,
    SHORTHARDDRIVE, LONGHARDDRIVE, E_TESTTYPE, E_TESTSET, E_TEST, E_PARAMETER, E_DEVICE, E_SCRIPT, A_TYPE,
    A_NAME, A_DEVICETYPE, A_KEY, A_VALUE, A_DESCRIPTION, A_MODULE, A_HWLOCATOR, COUNT
};

// The order follows Index, one string per enumerator. A_DEVICETYPE reads the key ending in
// "capabilities", which createTestSet uses as the test set's capabilities attribute.
constexpr std::array<const char*, COUNT> KEYS = {
    "ScriptFactory.testType.cddata",
    "ScriptFactory.testType.cdmusic",
    "ScriptFactory.testType.cdrw",
    "ScriptFactory.testType.dvd",
    "ScriptFactory.testType.dvdram",
    "ScriptFactory.testType.dvdplusrw",
    "ScriptFactory.testType.dvdminusrw",
    "ScriptFactory.testType.serialportloopback",
    "ScriptFactory.testType.serialportnoloopback",
    "ScriptFactory.testType.shortharddrive",
    "ScriptFactory.testType.longharddrive",
    "ScriptFactory.element.testType",
    "ScriptFactory.element.testSet",
    "ScriptFactory.element.test",
    "ScriptFactory.element.parameter",
    "ScriptFactory.element.device",
    "ScriptFactory.element.script",
    "ScriptFactory.attribute.type",
    "ScriptFactory.attribute.name",
    "ScriptFactory.attribute.capabilities",
    "ScriptFactory.attribute.key",
    "ScriptFactory.attribute.value",
    "ScriptFactory.attribute.description",
    "ScriptFactory.attribute.module",
    "ScriptFactory.attribute.hwLocator",
};

// ScriptConstansts has no default constructor, so the array cannot be filled by a loop. The index
// sequence instead expands to one constructor call per key, making COUNT elements in index order.
// The static local is initialised once and safely across threads, which reads Msg at that moment.
// Later bundle changes are not seen.
const ScriptConstansts& constant(Index i) {
    static const std::array<ScriptConstansts, COUNT> all = [] {
        return [&]<size_t... I>(std::index_sequence<I...>) {
            return std::array<ScriptConstansts, COUNT>{ScriptConstansts(Msg::getString(KEYS[I]))...};
        }(std::make_index_sequence<COUNT>());
    }();
    return all[i];
}

}  // namespace

// The value is taken as given, and an empty bundle text is kept as is.
ScriptConstansts::ScriptConstansts(std::string v) : value(std::move(v)) {}

const ScriptConstansts& ScriptConstansts::TESTTYPE_VALUE_CDDATA() { return constant(CDDATA); }
const ScriptConstansts& ScriptConstansts::TESTTYPE_VALUE_CDMUSIC() { return constant(CDMUSIC); }
const ScriptConstansts& ScriptConstansts::TESTTYPE_VALUE_CDRW() { return constant(CDRW); }
const ScriptConstansts& ScriptConstansts::TESTTYPE_VALUE_DVD() { return constant(DVD); }
const ScriptConstansts& ScriptConstansts::TESTTYPE_VALUE_DVDRAM() { return constant(DVDRAM); }
const ScriptConstansts& ScriptConstansts::TESTTYPE_VALUE_DVDPLUSRW() { return constant(DVDPLUSRW); }
const ScriptConstansts& ScriptConstansts::TESTTYPE_VALUE_DVDMINUSRW() { return constant(DVDMINUSRW); }
const ScriptConstansts& ScriptConstansts::TESTTYPE_VALUE_SERIALPORTLOOPBACK() { return constant(SERIALPORTLOOPBACK); }
const ScriptConstansts& ScriptConstansts::TESTTYPE_VALUE_SERIALPORTNOLOOPBACK() { return constant(SERIALPORTNOLOOPBACK); }
const ScriptConstansts& ScriptConstansts::TESTTYPE_VALUE_SHORTHARDDRIVE() { return constant(SHORTHARDDRIVE); }
const ScriptConstansts& ScriptConstansts::TESTTYPE_VALUE_LONGHARDDRIVE() { return constant(LONGHARDDRIVE); }
const ScriptConstansts& ScriptConstansts::ELEMENT_TESTTYPE() { return constant(E_TESTTYPE); }
const ScriptConstansts& ScriptConstansts::ELEMENT_TESTSET() { return constant(E_TESTSET); }
const ScriptConstansts& ScriptConstansts::ELEMENT_TEST() { return constant(E_TEST); }
const ScriptConstansts& ScriptConstansts::ELEMENT_PARAMETER() { return constant(E_PARAMETER); }
const ScriptConstansts& ScriptConstansts::ELEMENT_DEVICE() { return constant(E_DEVICE); }
const ScriptConstansts& ScriptConstansts::ELEMENT_SCRIPT() { return constant(E_SCRIPT); }
const ScriptConstansts& ScriptConstansts::ATTRIBUTE_TYPE() { return constant(A_TYPE); }
const ScriptConstansts& ScriptConstansts::ATTRIBUTE_NAME() { return constant(A_NAME); }
const ScriptConstansts& ScriptConstansts::ATTRIBUTE_DEVICETYPE() { return constant(A_DEVICETYPE); }
const ScriptConstansts& ScriptConstansts::ATTRIBUTE_KEY() { return constant(A_KEY); }
const ScriptConstansts& ScriptConstansts::ATTRIBUTE_VALUE() { return constant(A_VALUE); }
const ScriptConstansts& ScriptConstansts::ATTRIBUTE_DESCRIPTION() { return constant(A_DESCRIPTION); }
const ScriptConstansts& ScriptConstansts::ATTRIBUTE_MODULE() { return constant(A_MODULE); }
const ScriptConstansts& ScriptConstansts::ATTRIBUTE_HWLOCATOR() { return constant(A_HWLOCATOR); }

}  // namespace vntrinc
