/*
 * The constructor watches the scroll viewport, or else the reference itself, and sizes the label
 * at once. Each resize of that watched widget reruns update, which copies the label's grid data,
 * replaces only its width hint and stores it back through setLayoutData.
 */
#include "WidthFollower.h"

#include <QEvent>
#include <QLabel>
#include <QScrollArea>

#include <algorithm>

#include "GridLayout.h"

namespace vntrinc {

QScrollArea* WidthFollower::enclosingScrollArea(QWidget* reference) {
    for (QWidget* w = reference; w != nullptr; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
    return nullptr;
}

int WidthFollower::offeredWidth(QWidget* reference) {
    if (reference == nullptr) return 0;
    QScrollArea* area = enclosingScrollArea(reference);
    return area != nullptr ? area->viewport()->width() : reference->width();
}

WidthFollower::WidthFollower(QWidget* reference, QLabel* label, int margin, int minimum)
    : QObject(label), reference(reference), label(label), margin(margin), minimum(minimum) {
    QScrollArea* area = enclosingScrollArea(reference);
    watched = area != nullptr ? area->viewport() : reference;
    if (watched) watched->installEventFilter(this);
    update();
}

bool WidthFollower::update() {
    if (!reference) return false;
    // A label outside a GridLayout starts from default GridData.
    auto* grid = label->parentWidget() ? dynamic_cast<GridLayout*>(label->parentWidget()->layout()) : nullptr;
    const GridData* current = grid ? grid->dataOf(label) : nullptr;
    GridData data = current ? *current : GridData();
    // Viewport 60 with margin 20 gives 40, raised to minimum 50.
    const int hint = std::max(minimum, offeredWidth(reference) - margin);
    // An unchanged hint is not stored again, so a resize that keeps the width leaves the layout
    // alone.
    if (current && current->widthHint == hint) return false;
    data.widthHint = hint;
    setLayoutData(label, data);
    return true;
}

bool WidthFollower::eventFilter(QObject* object, QEvent* event) {
    if (object == watched && event->type() == QEvent::Resize) update();
    // Returning false lets the resize still reach the watched widget.
    return false;
}

}  // namespace vntrinc
