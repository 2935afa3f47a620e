#include "Script.h"

#include "Device.h"
#include "Test.h"
#include "TestResult.h"
#include "TestRun.h"
#include "TestState.h"

namespace vntrinc::omrelbind {

using namespace bindings;

namespace {
std::shared_ptr<TestRun> keptRun(uint64_t h) { return h ? std::make_shared<TestRun>(h, false) : nullptr; }
}  // namespace

Script::~Script() { release(); }

void Script::release() { releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_Script")); }

std::shared_ptr<Script> Script::getInstance() {
    return std::make_shared<Script>(invoke(VNTR_OMREL_ENTRY("Script_getInstance")).handle(), false);
}

void Script::load(const std::string& path) { invoke(VNTR_OMREL_ENTRY("Script_load"), {H(cPtr), S(path)}); }

void Script::clear() { invoke(VNTR_OMREL_ENTRY("Script_clear"), {H(cPtr)}); }

std::shared_ptr<TestRun> Script::add(const std::shared_ptr<Test>& test, const std::shared_ptr<Device>& device,
                                     int64_t position, int64_t group) {
    return keptRun(invoke(VNTR_OMREL_ENTRY("Script_add"),
                          {H(cPtr), H(Test::getCPtr(test)), H(Device::getCPtr(device)), I(position), I(group)})
                       .handle());
}

std::shared_ptr<TestRun> Script::firstTestRun() { return keptRun(invoke(VNTR_OMREL_ENTRY("Script_firstTestRun"), {H(cPtr)}).handle()); }
std::shared_ptr<TestRun> Script::nextTestRun() { return keptRun(invoke(VNTR_OMREL_ENTRY("Script_nextTestRun"), {H(cPtr)}).handle()); }
std::shared_ptr<TestRun> Script::currentRunningTestRun() const {
    return keptRun(invoke(VNTR_OMREL_ENTRY("Script_currentRunningTestRun"), {H(cPtr)}).handle());
}

std::shared_ptr<Script> Script::run() {
    return std::make_shared<Script>(invoke(VNTR_OMREL_ENTRY("Script_run"), {H(cPtr)}).handle(), false);
}

void Script::abort() { invoke(VNTR_OMREL_ENTRY("Script_abort"), {H(cPtr)}); }

std::shared_ptr<TestState> Script::state() const {
    return std::make_shared<TestState>(invoke(VNTR_OMREL_ENTRY("Script_state"), {H(cPtr)}).handle(), false);
}
std::shared_ptr<TestResult> Script::result() const {
    return std::make_shared<TestResult>(invoke(VNTR_OMREL_ENTRY("Script_result"), {H(cPtr)}).handle(), false);
}
std::string Script::scriptStateStr() const { return invoke(VNTR_OMREL_ENTRY("Script_scriptStateStr"), {H(cPtr)}).str(); }
int32_t Script::percentComplete() const {
    return static_cast<int32_t>(invoke(VNTR_OMREL_ENTRY("Script_percentComplete"), {H(cPtr)}).integer());
}
int64_t Script::passes() const { return invoke(VNTR_OMREL_ENTRY("Script_passes"), {H(cPtr)}).integer(); }
void Script::setPasses(int64_t passes) { invoke(VNTR_OMREL_ENTRY("Script_setPasses"), {H(cPtr), I(passes)}); }
int64_t Script::maxTimePerPassInSeconds() const {
    return invoke(VNTR_OMREL_ENTRY("Script_maxTimePerPassInSeconds"), {H(cPtr)}).integer();
}
void Script::setMaxTimePerPassInSeconds(int64_t seconds) {
    invoke(VNTR_OMREL_ENTRY("Script_setMaxTimePerPassInSeconds"), {H(cPtr), I(seconds)});
}
int64_t Script::maxTimePerTestInSeconds() const {
    return invoke(VNTR_OMREL_ENTRY("Script_maxTimePerTestInSeconds"), {H(cPtr)}).integer();
}
void Script::setMaxTimePerTestInSeconds(int64_t seconds) {
    invoke(VNTR_OMREL_ENTRY("Script_setMaxTimePerTestInSeconds"), {H(cPtr), I(seconds)});
}

int64_t Script::AT_THE_END() { return invoke(VNTR_OMREL_ENTRY("Script_AT_THE_END")).integer(); }
int64_t Script::NOT_IN_PAR_GROUP() { return invoke(VNTR_OMREL_ENTRY("Script_NOT_IN_PAR_GROUP")).integer(); }
int64_t Script::NOT_SET_YET() { return invoke(VNTR_OMREL_ENTRY("Script_NOT_SET_YET")).integer(); }

}  // namespace vntrinc::omrelbind
