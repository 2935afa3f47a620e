/*
 * Binds the engine's message boxes. A file-local struct holds one int32_t per entry of the
 * message-box definition list. constants() fills it once by asking the engine for each value, and
 * each static accessor returns its field. The constructor touches constants() so the values are
 * fetched at the first use of the class. The other methods forward cPtr to named engine entries
 * and narrow integer results to int32_t. The answering path is setInput, then sendReturn, with
 * getReturn and input reading back what the engine took.
 */
#include "MessageBox.h"

#include <mutex>

namespace vntrinc::omrelbind {

using namespace bindings;

namespace {
// Each field starts at 0 and is overwritten by the one-time fetch.
struct BoxConstants {
#define VNTR_MESSAGE_BOX(name, number) int32_t name = 0;
#include "vntr/message_box.def"
};

const BoxConstants& constants() {
    static std::once_flag once;
    static BoxConstants c;
    // call_once makes concurrent first callers wait for a single fetch. If an engine call throws,
    // the flag stays unset and the next caller runs the whole fetch again.
    std::call_once(once, [] {
#define VNTR_MESSAGE_BOX(name, number) \
    c.name = static_cast<int32_t>(invoke(VNTR_OMREL_ENTRY("get_MessageBox_" #name)).integer());
#include "vntr/message_box.def"
    });
    return c;
}
}  // namespace

// Each constant becomes a static accessor reading the cached field, so only the first use crosses
// into the engine.
#define VNTR_MESSAGE_BOX(name, number) \
    int32_t MessageBox::name() { return constants().name; }
#include "vntr/message_box.def"

MessageBox::MessageBox(uint64_t handle, bool owns) {
    constants();  // the first use of the class fetches them
    setBase(invoke(VNTR_OMREL_ENTRY("MessageBoxToApiWrapper"), {H(handle)}).handle(), owns);
    cPtr = handle;
}

// Delegates to the handle constructor with ownership, so the copy made by new_MessageBox_0 is
// deleted on release.
MessageBox::MessageBox(const std::shared_ptr<Handle_vnt__MessageBoxImp>& imp)
    : MessageBox(invoke(VNTR_OMREL_ENTRY("new_MessageBox_0"), {H(Handle_vnt__MessageBoxImp::getCPtr(imp))}).handle(), true) {}

MessageBox::~MessageBox() { MessageBox::release(); }

// Frees the MessageBox handle first, then the base wrapper's part.
void MessageBox::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_MessageBox"));
    ApiWrapper::release();
}

// Engine integers come back 64-bit and are narrowed to int32_t, the type of the class constants
// they are compared with.
int32_t MessageBox::type() const { return static_cast<int32_t>(invoke(VNTR_OMREL_ENTRY("MessageBox_type"), {H(cPtr)}).integer()); }
int32_t MessageBox::option() const {
    return static_cast<int32_t>(invoke(VNTR_OMREL_ENTRY("MessageBox_option"), {H(cPtr)}).integer());
}
int32_t MessageBox::lookAndFeel() const {
    return static_cast<int32_t>(invoke(VNTR_OMREL_ENTRY("MessageBox_lookAndFeel"), {H(cPtr)}).integer());
}
std::string MessageBox::title() const { return invoke(VNTR_OMREL_ENTRY("MessageBox_title"), {H(cPtr)}).str(); }
std::string MessageBox::message() const { return invoke(VNTR_OMREL_ENTRY("MessageBox_message"), {H(cPtr)}).str(); }
std::string MessageBox::toString() const { return invoke(VNTR_OMREL_ENTRY("MessageBox_toString"), {H(cPtr)}).str(); }
void MessageBox::setInput(const std::string& text) { invoke(VNTR_OMREL_ENTRY("MessageBox_setInput"), {H(cPtr), S(text)}); }
void MessageBox::sendReturn(int32_t code) { invoke(VNTR_OMREL_ENTRY("MessageBox_sendReturn"), {H(cPtr), I(code)}); }
int32_t MessageBox::getReturn() const {
    return static_cast<int32_t>(invoke(VNTR_OMREL_ENTRY("MessageBox_getReturn"), {H(cPtr)}).integer());
}
std::string MessageBox::input() const { return invoke(VNTR_OMREL_ENTRY("MessageBox_input"), {H(cPtr)}).str(); }

// timeout stays 64-bit, so it compares directly with INFINITE_TIMEOUT().
int64_t MessageBox::timeout() const { return invoke(VNTR_OMREL_ENTRY("MessageBox_timeout"), {H(cPtr)}).integer(); }
bool MessageBox::modal() const { return invoke(VNTR_OMREL_ENTRY("MessageBox_modal"), {H(cPtr)}).boolean(); }
std::string MessageBox::getHostGuid() const { return invoke(VNTR_OMREL_ENTRY("MessageBox_getHostGuid"), {H(cPtr)}).str(); }
void MessageBox::startPopupConsoleMsgBox() { invoke(VNTR_OMREL_ENTRY("MessageBox_startPopupConsoleMsgBox"), {H(cPtr)}); }
void MessageBox::quitConsoleMessageBox() { invoke(VNTR_OMREL_ENTRY("MessageBox_quitConsoleMessageBox"), {H(cPtr)}); }
// These static entries take no handle and ask the engine on every call, unlike the cached class
// constants.
std::string MessageBox::NO_INPUT_YET() { return invoke(VNTR_OMREL_ENTRY("MessageBox_NO_INPUT_YET")).str(); }
int64_t MessageBox::INFINITE_TIMEOUT() { return invoke(VNTR_OMREL_ENTRY("MessageBox_INFINITE_TIMEOUT")).integer(); }

}  // namespace vntrinc::omrelbind
