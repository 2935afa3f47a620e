/*
 * Starts the Qt application only when some display is configured, and posts work to the UI
 * thread's event loop. createApplication has to come first: asyncExec without a context looks up
 * the running application and drops the task when there is none.
 */
#include "UiThread.h"

#include <QApplication>
#include <QPointer>
#include <QStyleFactory>

#include <cstdlib>
#include <string>

#include "runtime/Exceptions.h"
#include "runtime/Logger.h"
#include "runtime/VntrCategory.h"

namespace vntrinc::Ui {

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.ui.UiThread")
bool set(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to the empty string counts as unset.
    return v != nullptr && *v != '\0';
}
}  // namespace

bool canOpenDisplay() { return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY"); }

std::unique_ptr<QApplication> createApplication(int& argc, char** argv) {
    if (!canOpenDisplay()) throw IllegalStateException("No display can be opened.");
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    return app;
}

void asyncExec(std::function<void()> task, QObject* context) {
    QObject* target = context ? context : QCoreApplication::instance();
    if (target == nullptr) return;
    // The guard turns null if target is destroyed before the queued call runs, so the task is then
    // skipped instead of running against a dead object.
    QPointer<QObject> guardPtr(target);
    QMetaObject::invokeMethod(
        target,
        [task = std::move(task), guardPtr] {
            if (!guardPtr) return;
            // Only std::exception is caught and logged, so a failing task leaves the event loop
            // running.
            try {
                task();
            } catch (const std::exception& e) {
                LOG().error(std::string("A posted task failed: ") + describeException(e));
            }
        },
        Qt::QueuedConnection);
}

}  // namespace vntrinc::Ui
