#pragma once
// Where a test run's parameter value came from (engine value): NOTSET, SETTINGSFILE (the script
// or its test set) or CLIENT (set through TestParameter::setValue).

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"
#include "OpaqueHandles.h"

namespace vntrinc::omrelbind {

class ParameterSource : public ApiWrapper {
public:
    ParameterSource(uint64_t cPtr, bool cMemoryOwn);
    // New engine values, owned: NOTSET; of a constant's name (else EngineFailedException); a copy
    // of another's value; of an implementation object.
    ParameterSource();
    explicit ParameterSource(const std::string& name);
    ParameterSource(const ParameterSource& other);
    explicit ParameterSource(const std::shared_ptr<Handle_vnt__ParameterSourceImp>& imp);
    ~ParameterSource() override;
    void release() override;

    std::string toString() const;
    bool operatorEquals(const std::shared_ptr<ParameterSource>& other) const;
    bool operatorNotEquals(const std::shared_ptr<ParameterSource>& other) const;
    // The receiver's value takes the other's; a named constant refuses (EngineFailedException).
    std::shared_ptr<ParameterSource> operatorAssign(const std::shared_ptr<ParameterSource>& other);

    static std::shared_ptr<ParameterSource> NOTSET();
    static std::shared_ptr<ParameterSource> SETTINGSFILE();
    static std::shared_ptr<ParameterSource> CLIENT();

    static uint64_t getCPtr(const ParameterSource* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<ParameterSource>& p) { return getCPtr(p.get()); }

private:
    void wrap(uint64_t handle, bool owns);
    uint64_t cPtr = 0;
};

}  // namespace vntrinc::omrelbind
