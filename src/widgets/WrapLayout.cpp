/*
 * Lays out items in rows of a fixed number of equal-width columns. The layout owns the items in
 * its vector, kept in the order they were added. place() is the one walk over them: it either
 * moves each item into its cell or only measures. setGeometry places the items at the given
 * rectangle, while sizeHint, heightForWidth and doLayout only measure against the current
 * geometry.
 */
#include "WrapLayout.h"

#include <QWidget>

#include "runtime/Exceptions.h"

namespace vntrinc {

WrapData::WrapData(bool stretchHorizontal, bool stretchVertical, int width, int height)
    : width(width), height(height), stretchHorizontal(stretchHorizontal), stretchVertical(stretchVertical) {
    if (width < 0) throw IllegalArgumentException("The width cannot be less than zero.");
    if (height < 0) throw IllegalArgumentException("The height cannot be less than zero.");
}

// Without data the pair gets WrapData(true, true, 1, 1), which cannot throw.
WrapLayout::WidgetPair::WidgetPair(QWidget* widget, std::optional<WrapData> data)
    : widget(widget), data(data ? *data : WrapData(true, true, 1, 1)) {}

WrapLayout::WrapLayout() : columns(1), trace(false) { setContentsMargins(0, 0, 0, 0); }

WrapLayout::WrapLayout(int columns) : columns(columns), trace(true) {
    if (columns < 1) throw IllegalArgumentException("The number of columns must be at least one.");
    setContentsMargins(0, 0, 0, 0);
}

// Items added through addItem are deleted here. An item given back by takeAt is no longer in the
// vector, so it is not deleted here.
WrapLayout::~WrapLayout() {
    for (QLayoutItem* item : items) delete item;
}

void WrapLayout::addItem(QLayoutItem* item) { items.push_back(item); }

QLayoutItem* WrapLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items[static_cast<size_t>(index)] : nullptr;
}

QLayoutItem* WrapLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items[static_cast<size_t>(index)];
    items.erase(items.begin() + index);
    return item;
}

// Example: three columns over width 300 give cells 100 wide. Items 20, 40, 30 and 10 high fill the
// first row at x 0, 100 and 200, and that row is 40 high. The fourth item starts the second row at
// y 40, so the result is (100, 50).
QPoint WrapLayout::place(const QRect& area, int width, bool move) const {
    const int cellWidth = width / columns;
    int col = 0, x = 0, y = 0, rowHeight = 0;
    for (QLayoutItem* item : items) {
        const int height = item->hasHeightForWidth() ? item->heightForWidth(cellWidth) : item->sizeHint().height();
        if (move) item->setGeometry(QRect(area.x() + x, area.y() + y, std::max(cellWidth, 0), std::max(height, 0)));
        ++col;
        rowHeight = std::max(rowHeight, height);
        if (col < columns) {
            x += cellWidth;
        } else {
            y += rowHeight;
            col = 0;
            x = 0;
            rowHeight = 0;
        }
    }
    return {cellWidth, y + rowHeight};
}

QPoint WrapLayout::doLayout(int width, bool move) { return place(geometry(), width, move); }

QSize WrapLayout::computeSize(int wHint, int, bool) {
    QPoint p = doLayout(wHint, false);
    return {p.x(), p.y()};
}

void WrapLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    place(rect, rect.width(), true);
}

QSize WrapLayout::sizeHint() const {
    QPoint p = place(geometry(), -1, false);
    return {p.x(), p.y()};
}

int WrapLayout::heightForWidth(int width) const { return place(geometry(), width, false).y(); }

}  // namespace vntrinc
