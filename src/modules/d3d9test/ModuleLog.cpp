#include "ModuleLog.h"

#include <mutex>
#include <utility>

#include "d3d9/Layer.h"
#include "kuvo5/Kuvo5.h"
#include "vnt/String.h"

namespace d3d9test {

namespace {
// The sink's code lives in this library: when it is unloaded while the 3D layer stays loaded, the
// layer must not call into it any more.
struct SinkGuard {
    bool installed = false;
    ~SinkGuard() {
        if (installed) d3d9layer::setLogSink(nullptr);
    }
} g_sinkGuard;

std::mutex g_errorMutex;
std::string g_lastError;
}  // namespace

vnt::Logger& moduleLogger() {
    static vnt::Logger& logger = kuvo5::DiagModule::getStaticLogger("vntr2d3dvideodx9");
    return logger;
}

void connectLayer() {
    std::string file = kuvo5::DiagModule::setting("d3d9.config");
    d3d9layer::setConfigurationFile(file.empty() ? file : vnt::nativePath(file));
    g_sinkGuard.installed = true;
    d3d9layer::setLogSink([](int level, const std::string& line) {
        vnt::Logger& logger = moduleLogger();
        if (level >= 2) {
            VNT_LOG(logger, ERROR) << line;
            std::lock_guard lock(g_errorMutex);
            g_lastError = line;
        }
        else if (level == 1) VNT_LOG(logger, INFO) << line;
        else VNT_LOG(logger, DEBUG) << line;
    });
}

std::string takeLayerError() {
    std::lock_guard lock(g_errorMutex);
    return std::exchange(g_lastError, std::string());
}

}  // namespace d3d9test
