/*
 * Log4cxx appender that writes formatted events to a file through descriptors opened relative to a
 * held folder descriptor. setOption records settings, and activateOptions opens the folder and
 * narrows the modes of old copies before it opens the file. append then validates each text as
 * UTF-8, writes it and counts its size, and rolls the file once the size reaches the limit. A
 * single mutex guards all of the descriptor and size state.
 */
#include "LogFileAppender.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <log4cxx/helpers/optionconverter.h>
#include <log4cxx/helpers/stringhelper.h>
#include <log4cxx/layout.h>

#include "base/Utf8Text.h"

namespace vntrinc {

using log4cxx::helpers::OptionConverter;
using log4cxx::helpers::StringHelper;

// A configuration names the appender class by this string, and the configurator then builds it
// through newInstance.
log4cxx::LogString LogFileAppender::Clazz::getName() const { return "VntrLogFileAppender"; }
log4cxx::helpers::Object* LogFileAppender::Clazz::newInstance() const { return new LogFileAppender(); }

const log4cxx::helpers::Class& LogFileAppender::getStaticClass() {
    static Clazz clazz;
    return clazz;
}

void LogFileAppender::registerClass() {
    // The function-local static registers the class exactly once, even when several threads call
    // this at the same time.
    static const bool registered = log4cxx::helpers::Class::registerClass(getStaticClass());
    (void)registered;
}

const log4cxx::helpers::Class& LogFileAppender::getClass() const { return getStaticClass(); }

const void* LogFileAppender::cast(const log4cxx::helpers::Class& clazz) const {
    // Recognises its own class and leaves every other class to the base skeleton.
    if (&clazz == &getStaticClass()) return this;
    return AppenderSkeleton::cast(clazz);
}

bool LogFileAppender::instanceof(const log4cxx::helpers::Class& clazz) const { return cast(clazz) != nullptr; }

LogFileAppender::~LogFileAppender() { finalize(); }

void LogFileAppender::setOption(const log4cxx::LogString& option, const log4cxx::LogString& value) {
    // The lock is needed because options can change while another thread calls append.
    std::lock_guard lock(mutex_);
    if (StringHelper::equalsIgnoreCase(option, "FILE", "file")) {
        file_ = StringHelper::trim(value);
    } else if (StringHelper::equalsIgnoreCase(option, "APPEND", "append")) {
        append_ = OptionConverter::toBoolean(value, true);
    } else if (StringHelper::equalsIgnoreCase(option, "MAXFILESIZE", "maxfilesize") ||
               StringHelper::equalsIgnoreCase(option, "MAXIMUMFILESIZE", "maximumfilesize")) {
        // An unparsable value gives 10 MiB, and "5MB" gives 5242880. Zero or a negative size is
        // stored as 0, and 0 means the file is never rolled.
        long size = OptionConverter::toFileSize(value, 10 * 1024 * 1024);
        maxFileSize_ = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    } else if (StringHelper::equalsIgnoreCase(option, "MAXBACKUPINDEX", "maxbackupindex")) {
        // More copies than this would only be a way to fill the folder.
        maxBackupIndex_ = std::clamp(OptionConverter::toInt(value, 1), 0, 999);
    } else if (StringHelper::equalsIgnoreCase(option, "ENCODING", "encoding")) {
        // The program's texts are UTF-8 and are written as they are.
        std::string upper = StringHelper::toLowerCase(StringHelper::trim(value));
        if (upper != "utf-8" && upper != "utf8")
            std::fprintf(stderr, "Logging configuration: the encoding %s of the log file is not supported; UTF-8 is used.\n",
                         value.c_str());
    } else if (StringHelper::equalsIgnoreCase(option, "IMMEDIATEFLUSH", "immediateflush") ||
               StringHelper::equalsIgnoreCase(option, "BUFFEREDIO", "bufferedio") ||
               StringHelper::equalsIgnoreCase(option, "BUFFERSIZE", "buffersize")) {
        // Every entry is written at once.
    } else {
        // Every other option, such as the threshold, goes to the base skeleton.
        AppenderSkeleton::setOption(option, value);
    }
}

void LogFileAppender::refuse(const std::string& what, const std::string& reason) {
    std::fprintf(stderr, "The program log %s is refused (%s); it is not written.\n", what.c_str(), reason.c_str());
}

void LogFileAppender::activateOptions(log4cxx::helpers::Pool& pool) {
    std::lock_guard lock(mutex_);
    // Both descriptors are dropped first so that a refused re-activation leaves the appender
    // closed and every later append does nothing.
    fd_ = {};
    folder_ = {};
    if (file_.empty()) {
        refuse("file", "no file is named");
        return;
    }
    std::filesystem::path path(file_);
    std::filesystem::path folder = path.parent_path();
    // A bare name such as "app.log" is opened in the current folder.
    if (folder.empty()) folder = ".";
    name_ = path.filename().string();
    std::string reason;
    folder_ = vntr::base::openFolder(folder, reason);
    if (!folder_) {
        refuse("folder " + folder.string(), reason);
        return;
    }
    // Copies of an earlier run, made before their modes were narrowed.
    if (int listing = ::dup(folder_.get()); listing >= 0) {
        if (DIR* dir = ::fdopendir(listing)) {
            ::rewinddir(dir);
            while (dirent* entry = ::readdir(dir)) {
                std::string entryName = entry->d_name;
                // Entries longer than the name that begin with name + ".", such as "app.log.1",
                // are the rolled copies.
                if (entryName.size() > name_.size() && entryName.compare(0, name_.size() + 1, name_ + ".") == 0)
                    vntr::base::narrowFolderFileMode(folder_.get(), entryName, FILE_MODE);
            }
            ::closedir(dir);
        } else {
            ::close(listing);
        }
    }
    fd_ = vntr::base::openFolderFile(folder_.get(), name_, append_ ? vntr::base::FileOpen::Append : vntr::base::FileOpen::Truncate,
                                     FILE_MODE, reason);
    if (!fd_) {
        refuse("file " + file_, reason);
        return;
    }
    struct stat st {};
    // Counting starts from the existing size, so an appended file rolls on its total length. If
    // fstat fails the count starts at 0.
    size_ = ::fstat(fd_.get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    AppenderSkeleton::activateOptions(pool);
}

void LogFileAppender::close() {
    std::lock_guard lock(mutex_);
    fd_ = {};
    folder_ = {};
}

bool LogFileAppender::isOpen() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(fd_);
}

void LogFileAppender::append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool& pool) {
    log4cxx::LayoutPtr layout = getLayout();
    if (!layout) return;
    log4cxx::LogString text;
    // Formatting is done outside the lock, so only the write itself is serialised.
    layout->format(text, event, pool);
    // Device names and module texts may hold any bytes: the file stays UTF-8.
    text = vntr::base::validUtf8(text);
    std::lock_guard lock(mutex_);
    if (!fd_) return;
    // When a write fails, size_ is not changed and no roll is attempted.
    if (!vntr::base::writeAll(fd_.get(), text)) return;
    size_ += text.size();
    // The check runs after the write, so the file can go past the limit by one entry.
    if (maxFileSize_ > 0 && size_ >= maxFileSize_) rollOver();
}

void LogFileAppender::rollOver() {
    std::string reason;
    if (maxBackupIndex_ == 0) {
        // No copies kept: the file starts again.
        if (::ftruncate(fd_.get(), 0) == 0) size_ = 0;
        return;
    }
    // The file is closed before any entry is renamed.
    fd_ = {};
    // Each rename replaces only the entry under the new name, never what a link there points at.
    for (int i = maxBackupIndex_ - 1; i >= 1; --i) {
        std::string from = name_ + "." + std::to_string(i), to = name_ + "." + std::to_string(i + 1);
        ::renameat(folder_.get(), from.c_str(), folder_.get(), to.c_str());
    }
    std::string first = name_ + ".1";
    ::renameat(folder_.get(), name_.c_str(), folder_.get(), first.c_str());
    fd_ = vntr::base::openFolderFile(folder_.get(), name_, vntr::base::FileOpen::Append, FILE_MODE, reason);
    size_ = 0;
    // If reopening fails, later appends find no descriptor and drop their text.
    if (!fd_) refuse("file " + file_, reason);
}

}  // namespace vntrinc
