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

// Root's log may hold paths and machine data: the log and its rolled copies are not for every user.
// The logging library creates its files with the process's mask (every other file of the program
// is written with a mode of its own), and copies of an earlier run keep theirs.
void restrictLogFiles() {
    ::umask(::umask(0) | 027);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(VMArgumentsManager::getLogOutputPath(), ec)) {
        if (entry.path().filename().string().rfind("vantrel.log", 0) != 0) continue;
        int fd = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 027) != 0) ::fchmod(fd, st.st_mode & ~027 & 07777);
        ::close(fd);
    }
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
    std::string path = VMArgumentsManager::getLogOutputPath() + "/standard-error.log";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0640);
    if (fd < 0) return;
    std::fflush(stderr);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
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
