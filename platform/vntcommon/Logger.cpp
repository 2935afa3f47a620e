#include "vnt/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <iostream>

namespace vnt {

const Logger::Priority& Logger::Priority::FATAL() { static const Priority p("FATAL"); return p; }
const Logger::Priority& Logger::Priority::ERROR() { static const Priority p("ERROR"); return p; }
const Logger::Priority& Logger::Priority::WARN() { static const Priority p("WARN"); return p; }
const Logger::Priority& Logger::Priority::INFO() { static const Priority p("INFO"); return p; }
const Logger::Priority& Logger::Priority::DEBUG() { static const Priority p("DEBUG"); return p; }

Logger::Logger(std::string name, std::string file) : name_(std::move(name)), file_(std::move(file)) {
    if (file_.empty()) return;
    // The log folder may be writable by others: never follow a link planted there, and log only
    // into a plain file.
    int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0640);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    if (fd >= 0 && (out_ = ::fdopen(fd, "a")) == nullptr) ::close(fd);
}

Logger::~Logger() {
    if (out_) std::fclose(out_);
}

LoggerStream Logger::operator<<(const Priority& priority) { return LoggerStream(*this, priority); }

void Logger::write(const Priority& priority, const std::string& text) {
    std::lock_guard lock(mutex_);
    if (!out_) return;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    if (size_ < 0) {
        struct stat st {};
        size_ = ::fstat(::fileno(out_), &st) == 0 ? static_cast<long>(st.st_size) : 0;
    }
    if (size_ >= MAX_FILE_BYTES && ::ftruncate(::fileno(out_), 0) == 0) {
        const int n = std::fprintf(out_, "%s %-5s %s the log reached %ld MiB and was started anew\n", stamp,
                                   Priority::WARN().name(), name_.c_str(), MAX_FILE_BYTES >> 20);
        size_ = n > 0 ? n : 0;
    }
    const int n = std::fprintf(out_, "%s %-5s %s %s\n", stamp, priority.name(), name_.c_str(), text.c_str());
    if (n > 0) size_ += n;
    std::fflush(out_);
}

LoggerStream::~LoggerStream() {
    if (logger_) logger_->write(*priority_, text_.str());
}

Logger::TraceLogger::TraceLogger(Logger& logger, const char* name, const char* file, int line)
    : logger_(logger), name_(name ? name : ""), file_(file ? file : ""), line_(line) {
    auto slash = file_.find_last_of("/\\");
    if (slash != std::string::npos) file_ = file_.substr(slash + 1);
    logger_.write(Priority::DEBUG(), "(" + std::to_string(line_) + ")enter " + name_ + " [" + file_ + "]");
}

Logger::TraceLogger::~TraceLogger() {
    logger_.write(Priority::DEBUG(), "(" + std::to_string(line_) + ")leave " + name_ + " [" + file_ + "]");
}

ErrorStream cerr;

ErrorStream& ErrorStream::operator<<(const char* t) {
    std::cerr << (t ? t : "(null)") << std::flush;
    return *this;
}
ErrorStream& ErrorStream::operator<<(const String& t) {
    std::cerr << t.utf8() << std::flush;
    return *this;
}
ErrorStream& ErrorStream::operator<<(long long v) {
    std::cerr << v << std::flush;
    return *this;
}

}  // namespace vnt
