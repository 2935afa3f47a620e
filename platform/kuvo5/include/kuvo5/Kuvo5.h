#pragma once
// The test-module API: what a module program uses to register its tests and to report to the
// diagnostic engine that started it (docs/test-modules.md). All of it lives in libkuvo5.so, so a
// module and a library it loads share one instance.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vnt/Common.h"

namespace kuvo5 {

// Tests of code that reads devices and parameters build them through it (kuvo5/TestAccess.h).
struct TestAccess;

class KuvoString {
public:
    KuvoString() = default;
    KuvoString(const char* text) : text_(text) {}
    KuvoString(const vnt::String& text) : text_(text) {}
    KuvoString(const std::string& text) : text_(text) {}
    const vnt::String& vntString() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    bool operator==(const KuvoString& o) const { return text_ == o.text_; }

private:
    vnt::String text_;
};

// A value: one text, or several for a text array.
class VNT_API Value {
public:
    Value() = default;
    Value(const char* text) : texts_{text ? text : ""} {}
    Value(int v) : texts_{std::to_string(v)} {}
    Value(unsigned v) : texts_{std::to_string(v)} {}
    Value(long v) : texts_{std::to_string(v)} {}
    Value(unsigned long v) : texts_{std::to_string(v)} {}
    Value(const KuvoString& v) : texts_{v.vntString()} {}
    Value(const vnt::String& v) : texts_{v} {}
    explicit Value(std::vector<KuvoString> list) : texts_(std::move(list)) {}

    // Decimal or "0x" hexadecimal; 0 when it is neither.
    uint32_t valueUint32() const;
    bool valueBool() const;  // "true" (case ignored) or "1"
    KuvoString valueString() const;  // the first text, or the texts joined with ", "
    // Walks the texts; nullptr after the last.
    const KuvoString* firstString() const;
    const KuvoString* nextString() const;
    const std::vector<KuvoString>& strings() const { return texts_; }

private:
    std::vector<KuvoString> texts_;
    mutable size_t cursor_ = 0;
};

class VNT_API DataType {
public:
    static const DataType& UINT32();
    static const DataType& BOOLEAN();
    static const DataType& STRING();
    static const DataType& STRINGARRAY();
    const char* name() const { return name_; }
    bool operator==(const DataType& o) const { return this == &o; }

private:
    explicit DataType(const char* name) : name_(name) {}
    const char* name_;
};

// A device capability, by the engine's capability name.
class VNT_API DeviceCapability {
public:
    explicit DeviceCapability(const char* name) : name_(name) {}
    static const DeviceCapability& VideoMemoryTest();
    static const DeviceCapability& FixedPipelineTest();
    static const DeviceCapability& DVDRAM();
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

class VNT_API ParameterSource {
public:
    static const ParameterSource& NOTSET();
    static const ParameterSource& SCRIPT();
    bool operator==(const ParameterSource& o) const { return this == &o; }
    bool operator!=(const ParameterSource& o) const { return this != &o; }

private:
    ParameterSource() = default;
};

// A test parameter. text: a description of it for the log; advanced and hidden are kept and
// reported at registration, nothing else depends on them.
class VNT_API Parameter {
public:
    const std::string& name() const { return name_; }
    const DataType& type() const { return *type_; }
    const std::string& text() const { return text_; }
    // The run's value, else the default of the module's settings file, else 0, false or "".
    const Value& value() const;
    const ParameterSource& valueSource() const;

private:
    friend class DiagModule;
    friend struct ModuleState;
    friend struct TestAccess;
    std::string name_;
    const DataType* type_ = nullptr;
    std::string text_;
    bool advanced_ = false;
    bool hidden_ = false;
    Value default_;
    Value given_;
    bool isGiven_ = false;
};

class VNT_API DeviceProperty {
public:
    DeviceProperty(std::string name, Value value) : name_(std::move(name)), value_(std::move(value)) {}
    const std::string& name() const { return name_; }
    const Value& value() const { return value_; }

private:
    std::string name_;
    Value value_;
};

class VNT_API DiagDevice {
public:
    const DeviceProperty* property(const KuvoString& name) const;
    KuvoString description() const { return description_; }

private:
    friend struct ModuleState;
    friend struct TestAccess;
    vnt::String description_;
    std::vector<DeviceProperty> properties_;
};

// Results carry the engine's numbers.
class VNT_API TestResult {
public:
    static const TestResult& PASS();
    static const TestResult& FAIL();
    static const TestResult& INTERNALERROR();
    static const TestResult& NOTSUPPORTED();
    static const TestResult& CANNOTRUN();
    static const TestResult& USERABORTED();
    static const TestResult& NOMEDIA();
    static const TestResult& EXITEDABNORMALLY();
    static const TestResult& BADPARAMS();
    int value() const { return value_; }
    KuvoString toString() const;
    bool operator==(const TestResult& o) const { return value_ == o.value_; }
    bool operator!=(const TestResult& o) const { return value_ != o.value_; }

private:
    explicit TestResult(int value) : value_(value) {}
    int value_;
};

using TestFunction = const TestResult& (*)(DiagDevice& device);

class VNT_API Test {
public:
    const std::string& name() const { return name_; }
    void setDestructive(bool destructive) { destructive_ = destructive; }
    bool destructive() const { return destructive_; }
    void addParameter(Parameter& parameter) { parameters_.push_back(&parameter); }

private:
    friend class DiagModule;
    friend struct ModuleState;
    std::string name_;
    std::string capability_;
    TestFunction function_ = nullptr;
    bool destructive_ = false;
    std::vector<Parameter*> parameters_;
};

// A text with {variable} places, rendered from the module's resource file in the engine's language.
class VNT_API LocalizedString {
public:
    const std::string& name() const { return name_; }
    void setVariable(const KuvoString& name, const Value& value);
    KuvoString localizedString() const;

private:
    friend class DiagModule;
    friend struct ModuleState;
    std::string name_;
    std::vector<std::pair<std::string, std::string>> variables_;
};

class VNT_API Event {
public:
    const std::string& name() const { return name_; }
    void setVariable(const KuvoString& name, const Value& value);

private:
    friend class DiagModule;
    friend struct ModuleState;
    std::string name_;
    std::vector<std::pair<std::string, std::string>> variables_;
};

enum MsgBoxType { CONFIRM = 10, INPUT = 20 };
enum MsgBoxOption { OK = 30, OK_CANCEL = 40, YES_NO = 50, YES_NO_CANCEL = 60, YES_NO_RETRY = 65 };
enum LookAndFeel { LF_INFO = 70, LF_WARNING = 80, LF_ERROR = 90, LF_QUESTION = 100, LF_PLAIN = 110 };
enum MsgBoxReturn {
    RET_OK = 120, RET_YES = 130, RET_NO = 140, RET_CANCEL = 150, RET_CLOSE = 150, RET_RETRY = 160,
    RET_REMOTE_CALLBACK_MET = 185, RET_USER_ABORTED_TEST = 190, RET_TIMEOUT = 190, RET_REMOTE_ABORTED = 190,
    RET_NOT_SET = 199, RET_SETUPERROR = 199,
};
// The box's time limit is the module settings file's "messageBox.timeout" (seconds; none when 0 or absent).
VNT_API unsigned FROM_SETTINGS_FILE();

// A box's callback: true withdraws the box (RET_REMOTE_CALLBACK_MET).
using MsgBoxCallback = bool (*)(DiagDevice& device, void* context);

class VNT_API DiagModule {
public:
    // Leading "-Dname=value" settings, then the descriptor of the engine's socket.
    static void setCmdLineArgs(int argc, char** argv);
    static void setVersion(unsigned major, unsigned minor, const KuvoString& build);
    static void setModuleInitCallback(void (*callback)());
    // Runs the callback, registers with the engine and serves its runs until it says quit or
    // goes away; the value is the exit value.
    static int start();

    static Test& createTest(const KuvoString& name, const DeviceCapability& capability, TestFunction function);
    static Parameter& createParameter(const KuvoString& name, const DataType& type, const KuvoString& text,
                                      bool advanced, bool hidden);
    // A name that exists gives the existing handle.
    static Event& createEvent(const KuvoString& name);
    static LocalizedString& createLocalizedString(const KuvoString& name);

    static void error(Event& event, const char* file, int line);
    static void warning(Event& event, const char* file, int line);
    static void informative(Event& event, const char* file, int line);
    static void percentDone(int percent);
    static void progress(const LocalizedString& text);
    // True once the engine asked the running test to stop (or went away). Cheap, never blocks.
    static bool checkForStop();

    // Blocks until the box ends. timeoutSeconds: FROM_SETTINGS_FILE(), 0 for none, or seconds;
    // intervalMs: how often the callback is asked; remote: accepted, the engine always shows it.
    static MsgBoxReturn createMessageBox(MsgBoxType type, const KuvoString& message, const KuvoString& title,
                                         MsgBoxOption option, LookAndFeel look, KuvoString* input,
                                         MsgBoxCallback callback, void* context, unsigned timeoutSeconds,
                                         unsigned intervalMs, bool remote);

    // One log file per name in the log folder the engine names.
    static vnt::Logger& getStaticLogger(const char* name);

    // Start-up settings ("-Dname=value") and the module's settings file.
    static std::string setting(const std::string& name, const std::string& fallback = "");
};

}  // namespace kuvo5
