#pragma once
// A parameter of a test run (kept by the engine): a view on the run's parameter of one key, read
// again at every call.

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"
#include "OpaqueHandles.h"

namespace vntrinc::omrelbind {

class DataType;
class ParameterSource;
class Value;

class TestParameter : public ApiWrapper {
public:
    TestParameter(uint64_t cPtr, bool cMemoryOwn);
    TestParameter() : TestParameter(0, false) {}  // no object
    // A new view, owned, on the same run's parameter as the one an implementation object names.
    explicit TestParameter(const std::shared_ptr<Handle_vnt__ParameterImp>& imp);
    ~TestParameter() override;
    void release() override;

    std::string key() const;
    std::string localizedName() const;         // the key: the engine has no parameter texts
    std::string localizedDescription() const;  // ""
    std::shared_ptr<DataType> type() const;     // owned: STRING, the values are texts
    std::shared_ptr<Value> value() const;       // owned, a text value
    std::shared_ptr<ParameterSource> valueSource() const;  // owned
    // The run takes the value's text; false (nothing changes) while the run executes. The flag is
    // not used.
    bool setValue(const std::shared_ptr<Value>& value, bool flag);
    std::shared_ptr<Handle_vnt__ParameterImp> getImp() const;
    std::string toString(int64_t detail, bool flag) const;  // "key=value"

    static uint64_t getCPtr(const TestParameter* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<TestParameter>& p) { return getCPtr(p.get()); }

private:
    uint64_t cPtr = 0;
};

}  // namespace vntrinc::omrelbind
