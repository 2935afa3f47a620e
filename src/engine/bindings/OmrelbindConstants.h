#pragma once
// The diagnostic engine's 153 named constants. Their values come from the engine, all in one pass
// in list order, the first time any of them is needed (the engine must be loaded by then).

#include <cstdint>
#include <string>

namespace vntrinc::omrelbind {

class omrelbindConstants {
public:
    omrelbindConstants() = delete;

#define VNTR_OMREL_CONSTANT(name) static int32_t name();
#include "vntr/omrel_constants.def"

    // The constant of exactly that name ("EN"); NoSuchFieldException when there is none ("ZT", "en").
    static int32_t byName(const std::string& name);
};

}  // namespace vntrinc::omrelbind
