#include "VntrCategory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include <log4cxx/basicconfigurator.h>
#include <log4cxx/helpers/properties.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/propertyconfigurator.h>

#include "Exceptions.h"
#include "Installation.h"
#include "LogFileAppender.h"
#include "base/FolderFile.h"
#include "PropertiesFile.h"

static_assert(LOG4CXX_LOGCHAR_IS_UTF8, "the logger facade hands the logging library UTF-8 texts as they are");
#include "VMArgumentsManager.h"

namespace vntrinc {

std::string describeException(const std::exception& error) {
    if (auto* r = dynamic_cast<const RuntimeException*>(&error)) return r->toString();
    return std::string("std::exception: ") + error.what();
}

namespace {

// Forwards to one category of the logging library.
class VntrLog4jCategory final : public Logger {
public:
    explicit VntrLog4jCategory(log4cxx::LoggerPtr c) : category(std::move(c)) {}

    static VntrLog4jCategory& getInstance(std::string_view name);

    void warn(std::string_view m, const std::exception& e) override { log(log4cxx::Level::getWarn(), withError(m, e)); }
    void warn(std::string_view m) override { log(log4cxx::Level::getWarn(), m); }
    void info(std::string_view m, const std::exception& e) override { log(log4cxx::Level::getInfo(), withError(m, e)); }
    void info(std::string_view m) override { log(log4cxx::Level::getInfo(), m); }
    std::string getName() const override { return category->getName(); }
    void error(std::string_view m, const std::exception& e) override { log(log4cxx::Level::getError(), withError(m, e)); }
    void error(std::string_view m) override { log(log4cxx::Level::getError(), m); }
    void debug(std::string_view m, const std::exception& e) override { log(log4cxx::Level::getDebug(), withError(m, e)); }
    void debug(std::string_view m) override { log(log4cxx::Level::getDebug(), m); }

private:
    static std::string withError(std::string_view m, const std::exception& e) {
        return std::string(m) + "\n" + describeException(e);
    }
    // The program's texts are UTF-8, the library's own text form too: hand them over unchanged
    // (its std::string entries would decode them by the C locale and turn every non-ASCII byte
    // into "?").
    void log(const log4cxx::LevelPtr& level, std::string_view m) const {
        if (category->isEnabledFor(level))
            category->forcedLogLS(level, std::string(m), log4cxx::spi::LocationInfo::getLocationUnavailable());
    }
    log4cxx::LoggerPtr category;
};

constexpr size_t MAX_FIELD_WIDTH = 1000;
constexpr const char* DEFAULT_PATTERN = "%d{ISO8601} %-5p [%t] %c - %m%n";

// The first field width of a conversion pattern above MAX_FIELD_WIDTH, as written.
std::optional<std::string> hugeFieldWidth(const std::string& key, const std::string& pattern) {
    if (key.size() < 18 || key.compare(key.size() - 18, 18, ".ConversionPattern") != 0) return std::nullopt;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        if (j < pattern.size() && pattern[j] == '-') ++j;
        // Both the minimum width and the maximum after '.'.
        while (j < pattern.size() && (std::isdigit(static_cast<unsigned char>(pattern[j])) || pattern[j] == '.')) {
            size_t start = j;
            while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) ++j;
            std::string digits = pattern.substr(start, j - start);
            if (digits.size() > 9 || (!digits.empty() && std::stoul(digits) > MAX_FIELD_WIDTH)) return digits;
            if (j < pattern.size() && pattern[j] == '.') ++j;
        }
    }
    return std::nullopt;
}

// Root's log may hold paths and machine data: the log, its rolled copies and standard-error.log are
// not for every user. The log appender gives its files a mode of its own; the mask covers whatever
// else the logging library may make.
void restrictLogFiles() { ::umask(::umask(0) | 027); }

// The appender "logfile" writes into the log folder, which a user may own: a file appender of the
// library opens its file by name there, so the program's own appender takes its place, with the
// library's defaults for rolling.
void useOwnFileAppender(const PropertiesFile& props, log4cxx::helpers::Properties& settings) {
    const std::string prefix = "log4j.appender.logfile";
    auto kind = props.get(prefix);
    if (!kind) return;
    std::string terminal = *kind;
    if (auto dot = terminal.find_last_of(".$"); dot != std::string::npos) terminal.erase(0, dot + 1);
    for (char& c : terminal) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (terminal.size() < 12 || terminal.compare(terminal.size() - 12, 12, "fileappender") != 0) return;
    LogFileAppender::registerClass();
    settings.setProperty(prefix, LogFileAppender::getStaticClass().getName());
    bool rolling = terminal == "rollingfileappender";
    if (!props.contains(prefix + ".MaxFileSize") && !props.contains(prefix + ".MaximumFileSize"))
        settings.setProperty(prefix + ".MaxFileSize", rolling ? "10MB" : "0");
    if (!props.contains(prefix + ".MaxBackupIndex")) settings.setProperty(prefix + ".MaxBackupIndex", rolling ? "1" : "0");
}

// Reads the properties file and points the appender "logfile" at vantrel.log in the log folder.
void configureLoggingLibrary() {
    restrictLogFiles();
    // The library would otherwise look for a configuration of its own in the working folder.
    log4cxx::LogManager::getLoggerRepository()->setConfigured(true);
    auto file = VMArgumentsManager::getLog4jConfigurationFile();
    if (!file) {
        std::fprintf(stderr, "Logging configuration %s could not be read (it does not exist); logging to the console.\n",
                     Installation::resolve("Logging/log4j.properties").c_str());
        log4cxx::BasicConfigurator::configure();
        return;
    }
    try {
        PropertiesFile props = PropertiesFile::load(*file);
        log4cxx::helpers::Properties settings;
        for (const auto& [key, value] : props.entries()) {
            // A field of a gigabyte would pad every line to that size.
            if (auto width = hugeFieldWidth(key, value)) {
                std::fprintf(stderr, "Logging configuration %s: %s has the field width %s (at most %zu); the default "
                                     "layout is used.\n",
                             file->c_str(), key.c_str(), width->c_str(), MAX_FIELD_WIDTH);
                settings.setProperty(key, DEFAULT_PATTERN);
                continue;
            }
            settings.setProperty(key, value);
        }
        settings.setProperty("log4j.appender.logfile.File", VMArgumentsManager::getLogOutputPath() + "/vantrel.log");
        useOwnFileAppender(props, settings);
        // Written as UTF-8 unless the file says otherwise; the library's default follows the C locale.
        if (!props.contains("log4j.appender.logfile.Encoding")) settings.setProperty("log4j.appender.logfile.Encoding", "UTF-8");
        log4cxx::PropertyConfigurator::configure(settings);
        // An empty or garbled file configures nothing at all.
        if (log4cxx::Logger::getRootLogger()->getAllAppenders().empty())
            throw std::runtime_error("it configures no appender for the root logger");
    } catch (const std::exception& e) {
        // The program log would be missing without a word: say so once on standard error.
        std::fprintf(stderr, "Logging configuration %s could not be read (%s); logging to the console.\n",
                     file->c_str(), e.what());
        log4cxx::LogManager::resetConfiguration();
        log4cxx::LogManager::getLoggerRepository()->setConfigured(true);
        log4cxx::BasicConfigurator::configure();
    }
}

std::map<std::string, std::unique_ptr<VntrLog4jCategory>>& categoryMap() {
    static std::map<std::string, std::unique_ptr<VntrLog4jCategory>> map;
    return map;
}

VntrLog4jCategory& VntrLog4jCategory::getInstance(std::string_view name) {
    static const bool configured = (configureLoggingLibrary(), true);
    (void)configured;
    log4cxx::LoggerPtr category = log4cxx::Logger::getLogger(std::string(name));
    auto& map = categoryMap();
    auto it = map.find(category->getName());
    if (it != map.end()) return *it->second;
    auto wrapper = std::make_unique<VntrLog4jCategory>(category);
    auto& ref = *wrapper;
    map.emplace(category->getName(), std::move(wrapper));
    return ref;
}

// Redirects standard error into the log folder when the setting asks for it; a file that cannot be
// opened leaves standard error alone.
void redirectStandardErrorOnce() {
    if (!VMArgumentsManager::shouldRedirectStandardError()) return;
    const std::string folderPath = VMArgumentsManager::getLogOutputPath();
    std::string reason;
    vntr::base::Descriptor folder = vntr::base::openFolder(folderPath, reason);
    vntr::base::Descriptor fd;
    if (folder)
        fd = vntr::base::openFolderFile(folder.get(), "standard-error.log", vntr::base::FileOpen::Truncate,
                                        LogFileAppender::FILE_MODE, reason);
    if (!fd) {
        std::fprintf(stderr, "Standard error is not redirected into %s/standard-error.log (%s).\n", folderPath.c_str(),
                     reason.c_str());
        return;
    }
    std::fflush(stderr);
    ::dup2(fd.get(), STDERR_FILENO);
    std::setvbuf(stderr, nullptr, _IOLBF, 0);
}

std::mutex& categoryLock() {
    static std::mutex m;
    return m;
}

}  // namespace

Logger& VntrCategory::getInstance(std::string_view name) {
    static const bool initialised = (redirectStandardErrorOnce(), true);
    (void)initialised;
    std::lock_guard lock(categoryLock());
    if (&VMArgumentsManager::getLogger() == &VMArgumentsManager::LogType::LOG4J)
        return VntrLog4jCategory::getInstance(name);
    return DisabledCategory::getInstance(name);
}

void VntrCategory::shutdown() {
    std::lock_guard lock(categoryLock());
    if (!categoryMap().empty()) log4cxx::LogManager::shutdown();
}

Logger& DisabledCategory::getInstance(std::string_view) {
    static DisabledCategory instance;
    return instance;
}

}  // namespace vntrinc
