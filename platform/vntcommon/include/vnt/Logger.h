#pragma once
// Common's logger: one file per logger name. An entry is opened with a priority, filled through a
// LoggerStream and written whole when the stream ends. By convention every text starts with
// "(line)"; VNT_LOG adds that prefix.

#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "vnt/Export.h"
#include "vnt/String.h"

namespace vnt {

class LoggerStream;

class VNT_API Logger {
public:
    class VNT_API Priority {
    public:
        static const Priority& FATAL();
        static const Priority& ERROR();
        static const Priority& WARN();
        static const Priority& INFO();
        static const Priority& DEBUG();
        const char* name() const { return name_; }

    private:
        explicit Priority(const char* name) : name_(name) {}
        const char* name_;
    };

    // Marks a scope from construction to destruction ("enter"/"leave" entries at DEBUG).
    class VNT_API TraceLogger {
    public:
        TraceLogger(Logger& logger, const char* name, const char* file, int line);
        ~TraceLogger();
        TraceLogger(const TraceLogger&) = delete;
        TraceLogger& operator=(const TraceLogger&) = delete;

    private:
        Logger& logger_;
        std::string name_;
        std::string file_;
        int line_;
    };

    // A logger writing to the file (appended); an empty path writes nowhere.
    Logger(std::string name, std::string file);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    LoggerStream operator<<(const Priority& priority);
    const std::string& name() const { return name_; }
    const std::string& file() const { return file_; }
    void write(const Priority& priority, const std::string& text);

    // A log file never grows past this: one that reaches it is started anew, its first line saying
    // so, so a module that loops in its trace cannot fill the disk.
    static constexpr long MAX_FILE_BYTES = 16L << 20;

private:
    std::string name_;
    std::string file_;
    std::mutex mutex_;
    std::FILE* out_ = nullptr;
    long size_ = -1;  // of the file, once known
};

class VNT_API LoggerStream {
public:
    LoggerStream(Logger& logger, const Logger::Priority& priority) : logger_(&logger), priority_(&priority) {}
    LoggerStream(LoggerStream&& o) noexcept : logger_(o.logger_), priority_(o.priority_), text_(std::move(o.text_)) {
        o.logger_ = nullptr;
    }
    ~LoggerStream();
    LoggerStream& operator<<(const char* t) { text_ << (t ? t : "(null)"); return *this; }
    LoggerStream& operator<<(const std::string& t) { text_ << t; return *this; }
    LoggerStream& operator<<(const String& t) { text_ << t.utf8(); return *this; }
    LoggerStream& operator<<(int v) { text_ << v; return *this; }
    LoggerStream& operator<<(unsigned v) { text_ << v; return *this; }
    LoggerStream& operator<<(long v) { text_ << v; return *this; }
    LoggerStream& operator<<(unsigned long v) { text_ << v; return *this; }
    LoggerStream& operator<<(long long v) { text_ << v; return *this; }
    LoggerStream& operator<<(unsigned long long v) { text_ << v; return *this; }
    LoggerStream& operator<<(double v) { text_ << v; return *this; }

private:
    Logger* logger_;
    const Logger::Priority* priority_;
    std::ostringstream text_;
};

// The console error stream.
class VNT_API ErrorStream {
public:
    ErrorStream& operator<<(const char* t);
    ErrorStream& operator<<(const String& t);
    ErrorStream& operator<<(long long v);
};
VNT_API extern ErrorStream cerr;

}  // namespace vnt

#define VNT_LOG(logger, priority) ((logger) << ::vnt::Logger::Priority::priority()) << "(" << __LINE__ << ")"
#define VNT_TRACE(logger, name) ::vnt::Logger::TraceLogger vntTraceScope_(logger, name, __FILE__, __LINE__)
