#pragma once
// The mouse cursors of the user interface, each made once and shared.

#include <QCursor>

namespace vntrinc {

class CursorManager final {
public:
    static const CursorManager HAND, ARROW, WAIT, CROSS, APPSTARTING, HELP;

    // The shared cursor; IllegalStateException "The display has not been created yet." off the UI
    // thread.
    const QCursor& getCursor() const;
    const char* getKey() const { return key; }
    Qt::CursorShape getShape() const { return shape; }

    // The cursors are released with the QApplication; nothing is released at once.
    static void disposeCursor();
    // How many cursors are cached.
    static int cachedCount();

private:
    constexpr CursorManager(const char* k, Qt::CursorShape s) : key(k), shape(s) {}
    const char* key;
    Qt::CursorShape shape;
};

}  // namespace vntrinc
