#pragma once
// The program log's file appender. The logging library's own file appenders open their file by name,
// and the log folder may be one that a user owns or can write (vntrinc.log.output): this one opens
// the folder without following a link and its files relative to it, never writes into a link, a
// pipe or a file it did not make, creates new files with O_EXCL and mode 0640 and narrows the mode
// of an existing log and of its rolled copies. Rolling follows the library's RollingFileAppender:
// past MaxFileSize the file becomes name.1, name.1 becomes name.2 and so on up to MaxBackupIndex.

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/helpers/class.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "base/FolderFile.h"

namespace vntrinc {

class LogFileAppender : public log4cxx::AppenderSkeleton {
public:
    // The class name a configuration uses: "VntrLogFileAppender".
    class Clazz : public log4cxx::helpers::Class {
    public:
        log4cxx::LogString getName() const override;
        log4cxx::helpers::Object* newInstance() const override;
    };
    static const log4cxx::helpers::Class& getStaticClass();
    // Makes the class known to the configurators by its name; once is enough.
    static void registerClass();
    const log4cxx::helpers::Class& getClass() const override;
    const void* cast(const log4cxx::helpers::Class& clazz) const override;
    bool instanceof(const log4cxx::helpers::Class& clazz) const override;

    LogFileAppender() = default;
    ~LogFileAppender() override;

    // File, Append, MaxFileSize (0: never rolled), MaxBackupIndex, Encoding (UTF-8 only), and the
    // appender's common options.
    void setOption(const log4cxx::LogString& option, const log4cxx::LogString& value) override;
    void activateOptions(log4cxx::helpers::Pool& pool) override;
    void close() override;
    bool requiresLayout() const override { return true; }

    // Whether the file is open (a refused one is reported once on standard error).
    bool isOpen() const;

    // The mode of every file it makes or keeps.
    static constexpr unsigned FILE_MODE = 0640;

protected:
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool& pool) override;

private:
    void rollOver();
    void refuse(const std::string& what, const std::string& reason);

    mutable std::mutex mutex_;
    std::string file_;
    bool append_ = true;
    std::uint64_t maxFileSize_ = 0;
    int maxBackupIndex_ = 1;
    vntr::base::Descriptor folder_;
    std::string name_;
    vntr::base::Descriptor fd_;
    std::uint64_t size_ = 0;
};

}  // namespace vntrinc
