// A Qt plugin that does nothing but say it was loaded: it writes "<its file>.loaded" when the
// library is opened. Its keys are the platforms the tests use, so a program that looked for plugins
// where the environment points would open it.

#include <dlfcn.h>

#include <QObject>
#include <QtPlugin>

#include <fstream>
#include <string>

namespace {

__attribute__((constructor)) void sayLoaded() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&sayLoaded), &info) != 0 && info.dli_fname != nullptr)
        std::ofstream(std::string(info.dli_fname) + ".loaded") << "loaded\n";
}

}  // namespace

class SpyPlatformPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE "spy.json")
};

#include "SpyPlugin.moc"
