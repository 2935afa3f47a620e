/*
 * Proxies engine DataType values. Every constructor ends in wrap, which asks the engine for the
 * object's ApiWrapper view, gives that view to the base with the same ownership flag, and keeps
 * the DataType handle itself. release frees the DataType handle first and then the base handle,
 * each only if owned. Comparison, assignment and the named constants are each a single engine call
 * on the kept handle.
 */
#include "DataType.h"

#include "ProxyResults.h"

namespace vntrinc::omrelbind {

using namespace bindings;

DataType::DataType(uint64_t handle, bool owns) { wrap(handle, owns); }
DataType::DataType(const std::string& name) { wrap(invoke(VNTR_OMREL_ENTRY("new_DataType_0"), {S(name)}).handle(), true); }
// ApiWrapper is default-constructed here, so the copy gets its own engine object from
// new_DataType_1 instead of sharing other's handles.
DataType::DataType(const DataType& other) : ApiWrapper() {
    wrap(invoke(VNTR_OMREL_ENTRY("new_DataType_1"), {H(other.cPtr)}).handle(), true);
}

void DataType::wrap(uint64_t handle, bool owns) {
    setBase(invoke(VNTR_OMREL_ENTRY("DataTypeToApiWrapper"), {H(handle)}).handle(), owns);
    cPtr = handle;
}

DataType::~DataType() { DataType::release(); }

void DataType::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_DataType"));
    ApiWrapper::release();
}

std::string DataType::toString() const { return invoke(VNTR_OMREL_ENTRY("DataType_toString"), {H(cPtr)}).str(); }
bool DataType::operatorEquals(const std::shared_ptr<DataType>& other) const {
    // A null other is passed to the engine as handle 0.
    return invoke(VNTR_OMREL_ENTRY("DataType_operatorEquals"), {H(cPtr), H(getCPtr(other))}).boolean();
}
bool DataType::operatorNotEquals(const std::shared_ptr<DataType>& other) const {
    return invoke(VNTR_OMREL_ENTRY("DataType_operatorNotEquals"), {H(cPtr), H(getCPtr(other))}).boolean();
}
std::shared_ptr<DataType> DataType::operatorAssign(const std::shared_ptr<DataType>& other) {
    return referenceResult<DataType>(invoke(VNTR_OMREL_ENTRY("DataType_operatorAssign"), {H(cPtr), H(getCPtr(other))}).handle());
}

// Each generated factory calls the entry DataType_<name> with no arguments; for example, INT32()
// calls DataType_INT32.
#define VNTR_DATA_TYPE(name) \
    std::shared_ptr<DataType> DataType::name() { return referenceResult<DataType>(invoke(VNTR_OMREL_ENTRY("DataType_" #name)).handle()); }
VNTR_DATA_TYPE(BOOLEAN)
VNTR_DATA_TYPE(DOUBLE)
VNTR_DATA_TYPE(INT32)
VNTR_DATA_TYPE(PERCENT)
VNTR_DATA_TYPE(STRING)
VNTR_DATA_TYPE(STRINGARRAY)
VNTR_DATA_TYPE(UINT32)
VNTR_DATA_TYPE(UINT32ARRAY)
VNTR_DATA_TYPE(UINT64)
#undef VNTR_DATA_TYPE

}  // namespace vntrinc::omrelbind
