#pragma once
// Logger factory: the logging library's categories, or a logger that discards everything when
// "vntrinc.logger" is "none". The first request configures the library and may redirect standard
// error into the log folder.

#include <string>
#include <string_view>

#include "Logger.h"

namespace vntrinc {

class VntrCategory {
public:
    VntrCategory() = delete;
    // Always returns a logger; the returned object lives until the process ends.
    static Logger& getInstance(std::string_view name);
    // Flushes and closes the library's appenders (process end).
    static void shutdown();
};

// Discards every entry.
class DisabledCategory final : public Logger {
public:
    static Logger& getInstance(std::string_view name);
    void warn(std::string_view, const std::exception&) override {}
    void warn(std::string_view) override {}
    void info(std::string_view, const std::exception&) override {}
    void info(std::string_view) override {}
    std::string getName() const override { return "Disabled"; }
    void error(std::string_view, const std::exception&) override {}
    void error(std::string_view) override {}
    void debug(std::string_view, const std::exception&) override {}
    void debug(std::string_view) override {}

private:
    DisabledCategory() = default;
};

}  // namespace vntrinc
