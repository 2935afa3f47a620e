#pragma once
// The type of an engine value (an engine value class): BOOLEAN, DOUBLE, INT32, PERCENT, STRING,
// STRINGARRAY, UINT32, UINT32ARRAY or UINT64.

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"

namespace vntrinc::omrelbind {

class DataType : public ApiWrapper {
public:
    DataType(uint64_t cPtr, bool cMemoryOwn);
    // New engine values, owned: of a constant's name (else EngineFailedException); a copy.
    explicit DataType(const std::string& name);
    DataType(const DataType& other);
    ~DataType() override;
    void release() override;

    std::string toString() const;
    bool operatorEquals(const std::shared_ptr<DataType>& other) const;
    bool operatorNotEquals(const std::shared_ptr<DataType>& other) const;
    // The receiver's value takes the other's; a named constant refuses (EngineFailedException).
    std::shared_ptr<DataType> operatorAssign(const std::shared_ptr<DataType>& other);

    static std::shared_ptr<DataType> BOOLEAN();
    static std::shared_ptr<DataType> DOUBLE();
    static std::shared_ptr<DataType> INT32();
    static std::shared_ptr<DataType> PERCENT();
    static std::shared_ptr<DataType> STRING();
    static std::shared_ptr<DataType> STRINGARRAY();
    static std::shared_ptr<DataType> UINT32();
    static std::shared_ptr<DataType> UINT32ARRAY();
    static std::shared_ptr<DataType> UINT64();

    static uint64_t getCPtr(const DataType* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<DataType>& p) { return getCPtr(p.get()); }

private:
    void wrap(uint64_t handle, bool owns);
    uint64_t cPtr = 0;
};

}  // namespace vntrinc::omrelbind
