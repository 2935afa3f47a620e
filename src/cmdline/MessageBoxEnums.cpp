/*
 * Maps a message box to the icon word and the ordered buttons that its request file shows. Each
 * lookup tests the box's value against the engine's constants in turn. A value matching none of
 * them falls back to a default and is logged with the whole box. Icon constants are built at
 * static initialization from fixed words. Button constants are built inside their accessor
 * functions from localized labels. Both are single instances that are compared by address, so
 * callers keep references or pointers and never copies.
 */
#include "MessageBoxEnums.h"

#include "MessageBox.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

using omrelbind::MessageBox;

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.mc.MessageBoxCreator")
}

const MessageBoxIconEnum MessageBoxIconEnum::INFO("info");
const MessageBoxIconEnum MessageBoxIconEnum::WARNING("warning");
const MessageBoxIconEnum MessageBoxIconEnum::ERROR("error");
const MessageBoxIconEnum MessageBoxIconEnum::QUESTION("question");
const MessageBoxIconEnum MessageBoxIconEnum::PLAIN("plain");

const MessageBoxIconEnum& MessageBoxIconEnum::getIcon(const MessageBox* box) {
    NullChecker::check("box", box);
    int32_t look = box->lookAndFeel();
    if (look == MessageBox::LF_ERROR()) return ERROR;
    if (look == MessageBox::LF_QUESTION()) return QUESTION;
    if (look == MessageBox::LF_WARNING()) return WARNING;
    if (look == MessageBox::LF_INFO()) return INFO;
    // An unknown look still gives a usable icon, so the request can be written; the log line
    // carries the box's own text for diagnosis.
    LOG().error("Unhandled icontype: " + std::to_string(look) + ", " + box->toString());
    return PLAIN;
}

MessageBoxButtonTypeEnum::MessageBoxButtonTypeEnum(const char* key) : internalType(Msg::getString(key)) {}

// Made at the first use, once the user's language is settled.
const MessageBoxButtonTypeEnum& MessageBoxButtonTypeEnum::OK() {
    static const MessageBoxButtonTypeEnum b("MessageBox.OK");
    return b;
}
const MessageBoxButtonTypeEnum& MessageBoxButtonTypeEnum::CANCEL() {
    static const MessageBoxButtonTypeEnum b("MessageBox.CANCEL");
    return b;
}
const MessageBoxButtonTypeEnum& MessageBoxButtonTypeEnum::YES() {
    static const MessageBoxButtonTypeEnum b("MessageBox.YES");
    return b;
}
const MessageBoxButtonTypeEnum& MessageBoxButtonTypeEnum::NO() {
    static const MessageBoxButtonTypeEnum b("MessageBox.NO");
    return b;
}
const MessageBoxButtonTypeEnum& MessageBoxButtonTypeEnum::RETRY() {
    static const MessageBoxButtonTypeEnum b("MessageBox.RETRY");
    return b;
}

// The vector's order is the button index that the front end sends back: for YES_NO_CANCEL, index 0
// is YES, 1 is NO and 2 is CANCEL.
std::vector<const MessageBoxButtonTypeEnum*> MessageBoxButtonTypeEnum::getButtons(const MessageBox* box) {
    NullChecker::check("box", box);
    int32_t option = box->option();
    if (option == MessageBox::OK()) return {&OK()};
    if (option == MessageBox::OK_CANCEL()) return {&OK(), &CANCEL()};
    if (option == MessageBox::YES_NO()) return {&YES(), &NO()};
    if (option == MessageBox::YES_NO_CANCEL()) return {&YES(), &NO(), &CANCEL()};
    if (option == MessageBox::YES_NO_RETRY()) return {&YES(), &NO(), &RETRY()};
    // Unlike an unknown icon, this is logged at info level; the box is still shown, with a single
    // OK button at index 0.
    LOG().info("Unhandled message box option: " + std::to_string(option) + " toString: " + box->toString());
    return {&OK()};
}

}  // namespace vntrinc
