/*
 * Implements the module proxy: construction stores the base view, release drops the module handle
 * and then the base handle, and the three text getters read through engine entries.
 */
#include "Module.h"

namespace vntrinc::pelgrabind {

using namespace bindings;

Module::Module(uint64_t handle, bool owns) {
    setBase(baseView(VNTR_PELGRA_ENTRY("ModuleToApiWrapper"), handle), owns);
    cPtr = handle;
}

Module::~Module() { Module::release(); }

void Module::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_PELGRA_ENTRY("delete_Module"));
    ApiWrapper::release();
}

std::string Module::guid() const { return invoke(VNTR_PELGRA_ENTRY("Module_guid"), {H(cPtr)}).str(); }
std::string Module::localizedName() const { return invoke(VNTR_PELGRA_ENTRY("Module_localizedName"), {H(cPtr)}).str(); }
std::string Module::localizedDescription() const {
    return invoke(VNTR_PELGRA_ENTRY("Module_localizedDescription"), {H(cPtr)}).str();
}

}  // namespace vntrinc::pelgrabind
