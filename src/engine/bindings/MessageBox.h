#pragma once
// A question that a running test asks (kept by the engine). The listener that shows it answers
// through the box itself: setInput for an input box, then sendReturn with an answer code. The
// engine takes the answer only while the box is pending; a late one is ignored.

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"
#include "OpaqueHandles.h"

namespace vntrinc::omrelbind {

class MessageBox : public ApiWrapper {
public:
    MessageBox(uint64_t cPtr, bool cMemoryOwn);
    MessageBox() : MessageBox(0, false) {}  // no object
    // A new engine box, owned: a copy of the question an implementation object names, which no
    // test waits for (answers to it are not taken).
    explicit MessageBox(const std::shared_ptr<Handle_vnt__MessageBoxImp>& imp);
    ~MessageBox() override;
    void release() override;

    int32_t type() const;         // CONFIRM or INPUT
    int32_t option() const;       // the buttons: OK ... YES_NO_RETRY
    int32_t lookAndFeel() const;  // LF_...
    std::string title() const;
    std::string message() const;
    std::string toString() const;
    void setInput(const std::string& text);
    void sendReturn(int32_t code);
    int32_t getReturn() const;  // the answer taken, RET_NOT_SET while there is none
    std::string input() const;
    // Milliseconds until the box is withdrawn, INFINITE_TIMEOUT() for never.
    int64_t timeout() const;
    bool modal() const;
    std::string getHostGuid() const;  // the guid of the run that asks
    // Shows the box on the engine's console and waits for an answer line (a button's name, first
    // letter or number; an input box's text); returns once the box is answered, withdrawn or
    // quit. The quit, from another thread, ends such a wait without an answer.
    void startPopupConsoleMsgBox();
    void quitConsoleMessageBox();

    static std::string NO_INPUT_YET();  // input() before any input
    static int64_t INFINITE_TIMEOUT();

    static uint64_t getCPtr(const MessageBox* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<MessageBox>& p) { return getCPtr(p.get()); }

    // The 24 class constants, all asked of the engine at the first use of the class.
#define VNTR_MESSAGE_BOX(name, number) static int32_t name();
#include "vntr/message_box.def"

private:
    uint64_t cPtr = 0;
};

}  // namespace vntrinc::omrelbind
