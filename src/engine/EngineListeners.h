#pragma once
// The listener interfaces of the engine client. They are called synchronously on the thread that
// delivers the engine callback or runs the enumeration; listeners that touch the user interface
// hand the work to the UI thread themselves.

#include <memory>

#include "EngineEvents.h"
#include "ITestMessageEvent.h"

namespace vntrinc {

// The common base of every listener interface.
class EventListener {
public:
    virtual ~EventListener() = default;
};

class StateChangeListener : public EventListener {
public:
    virtual void stateChanged(const StateChangeEvent& event) = 0;
};

class PercentChangeListener : public EventListener {
public:
    virtual void percentChanged(const PercentChangeEvent& event) = 0;
};

class ProgressMessageEventListener : public EventListener {
public:
    virtual void progressChanged(const ProgressMessageEvent& event) = 0;
};

// Receives each test message; implementations only keep the event (it keeps its test run alive).
class MessageEventListener : public EventListener {
public:
    virtual void handleMessageEvent(const std::shared_ptr<ITestMessageEvent>& event) = 0;
};

class MessageBoxListener : public EventListener {
public:
    // The engine's thread waits inside this call; the answer goes back through the box.
    virtual void showMessageBox(const MessageBoxEvent& event) = 0;
    // The engine withdrew the pending question.
    virtual void abortMessageBox() = 0;
};

class TestResultListener : public EventListener {
public:
    virtual void testResultChanged(const TestResultEvent& event) = 0;
};

// Progress texts of the hardware enumeration.
class EngineMsgEventListener : public EventListener {
public:
    virtual void handleEvent(const EngineMsgEvent& event) = 0;
};

}  // namespace vntrinc
