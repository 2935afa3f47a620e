/*
 * Gives each named cursor constant one shared QCursor, made on first request on the UI thread and
 * kept in a map by the constant's key. Adding to an empty map hooks the application's destruction,
 * which empties the map, so a later application makes its cursors afresh.
 */
#include "CursorManager.h"

#include <QCoreApplication>

#include <map>
#include <string>

#include "UiThread.h"

namespace vntrinc {

const CursorManager CursorManager::HAND("hand", Qt::PointingHandCursor);
const CursorManager CursorManager::ARROW("arrow", Qt::ArrowCursor);
const CursorManager CursorManager::WAIT("wait", Qt::WaitCursor);
const CursorManager CursorManager::CROSS("cross", Qt::CrossCursor);
const CursorManager CursorManager::APPSTARTING("appstarting", Qt::BusyCursor);
const CursorManager CursorManager::HELP("help", Qt::WhatsThisCursor);

namespace {
std::map<std::string, QCursor>& cursorMap() {
    static std::map<std::string, QCursor> map;
    return map;
}
}  // namespace

const QCursor& CursorManager::getCursor() const {
    Ui::checkUiThread();
    auto& map = cursorMap();
    auto it = map.find(key);
    if (it == map.end()) {
        // The map is empty only at the start and after a clearing, which are the times the hook is
        // needed.
        if (map.empty()) disposeCursor();
        it = map.emplace(key, QCursor(shape)).first;
    }
    return it->second;
}

void CursorManager::disposeCursor() {
    Ui::checkUiThread();
    // The cursors go with the application; a later application makes them anew.
    static QCoreApplication* hooked = nullptr;
    QCoreApplication* app = QCoreApplication::instance();
    // Repeated calls for the same application connect only once.
    if (hooked == app) return;
    hooked = app;
    QObject::connect(app, &QObject::destroyed, [] {
        cursorMap().clear();
        hooked = nullptr;
    });
}

int CursorManager::cachedCount() { return static_cast<int>(cursorMap().size()); }

}  // namespace vntrinc
