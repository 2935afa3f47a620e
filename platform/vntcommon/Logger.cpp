/*
 * Writes timestamped entries to one append-only file per logger, opened without following a link
 * in the folder, with the descriptor handed to a stdio stream. The logger's mutex serialises
 * entries, and each one is stamped in UTC, passed through UTF-8 validation and flushed at once.
 * The file's size is tracked so the file is emptied when it reaches the bound. A LoggerStream
 * gathers one entry and writes it when destroyed, while TraceLogger writes an enter entry on
 * construction and a leave entry on destruction.
 */
#include "vnt/Logger.h"

#include "base/FolderFile.h"
#include "base/Utf8Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <iostream>

namespace vnt {

// Each priority is one function-local static, built on first use and shared by every caller, so a
// priority is the same object wherever it is named.
const Logger::Priority& Logger::Priority::FATAL() { static const Priority p("FATAL"); return p; }
const Logger::Priority& Logger::Priority::ERROR() { static const Priority p("ERROR"); return p; }
const Logger::Priority& Logger::Priority::WARN() { static const Priority p("WARN"); return p; }
const Logger::Priority& Logger::Priority::INFO() { static const Priority p("INFO"); return p; }
const Logger::Priority& Logger::Priority::DEBUG() { static const Priority p("DEBUG"); return p; }

Logger::Logger(std::string name, std::string file) : name_(std::move(name)), file_(std::move(file)) {
    if (file_.empty()) return;
    // The log folder may be a user's or writable by others: the folder is not taken through a link,
    // and only a plain file of our own (or a new one, mode 0640) is written, never what was planted
    // under the name.
    std::filesystem::path path(file_);
    std::filesystem::path folderPath = path.parent_path();
    if (folderPath.empty()) folderPath = ".";
    std::string reason;
    vntr::base::Descriptor folder = vntr::base::openFolder(folderPath, reason);
    vntr::base::Descriptor fd;
    // A folder that cannot be opened leaves fd empty, so both kinds of failure reach the message
    // below with reason filled in.
    if (folder)
        fd = vntr::base::openFolderFile(folder.get(), path.filename().string(), vntr::base::FileOpen::Append, 0640, reason);
    if (!fd) {
        std::fprintf(stderr, "The log %s is not written (%s).\n", file_.c_str(), reason.c_str());
        // out_ stays null, so every later write returns at once.
        return;
    }
    // The descriptor is released only once the FILE owns it; the destructor then closes the FILE.
    if ((out_ = ::fdopen(fd.get(), "a")) != nullptr) fd.release();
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
    // Measured once, at the first entry, because an appended file may already hold earlier
    // entries.
    if (size_ < 0) {
        struct stat st {};
        size_ = ::fstat(::fileno(out_), &st) == 0 ? static_cast<long>(st.st_size) : 0;
    }
    // In append mode, writes after the truncation land at the new end, which is the start. 16 MiB
    // gives 16 in the notice. If ftruncate fails, writing goes on and size_ is kept.
    if (size_ >= MAX_FILE_BYTES && ::ftruncate(::fileno(out_), 0) == 0) {
        const int n = std::fprintf(out_, "%s %-5s %s the log reached %ld MiB and was started anew\n", stamp,
                                   Priority::WARN().name(), name_.c_str(), MAX_FILE_BYTES >> 20);
        size_ = n > 0 ? n : 0;
    }
    // A module's texts may hold any bytes: the file stays UTF-8 and a NUL does not cut the entry.
    const std::string line = vntr::base::validUtf8(text);
    const int n = std::fprintf(out_, "%s %-5s %s ", stamp, priority.name(), name_.c_str());
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputc('\n', out_);
    // A failed header write leaves size_ unchanged; otherwise the header, the text and the newline
    // are all counted.
    if (n > 0) size_ += n + static_cast<long>(line.size()) + 1;
    std::fflush(out_);
}

LoggerStream::~LoggerStream() {
    // A moved-from stream has logger_ null, so a chain of moves writes the entry only once.
    if (logger_) logger_->write(*priority_, text_.str());
}

Logger::TraceLogger::TraceLogger(Logger& logger, const char* name, const char* file, int line)
    : logger_(logger), name_(name ? name : ""), file_(file ? file : ""), line_(line) {
    auto slash = file_.find_last_of("/\\");
    // Only the base name of the source file is kept in the entries.
    if (slash != std::string::npos) file_ = file_.substr(slash + 1);
    logger_.write(Priority::DEBUG(), "(" + std::to_string(line_) + ")enter " + name_ + " [" + file_ + "]");
}

Logger::TraceLogger::~TraceLogger() {
    logger_.write(Priority::DEBUG(), "(" + std::to_string(line_) + ")leave " + name_ + " [" + file_ + "]");
}

ErrorStream cerr;

ErrorStream& ErrorStream::operator<<(const char* t) {
    // Each piece is flushed at once, so it appears on the console as soon as it is streamed.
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
