#include "GridLayout.h"

#include <QLabel>

#include <QWidget>

#include <algorithm>

namespace vntrinc {

GridData::GridData(int style) {
    if (style & VERTICAL_ALIGN_BEGINNING) verticalAlignment = BEGINNING;
    if (style & VERTICAL_ALIGN_CENTER) verticalAlignment = CENTER;
    if (style & VERTICAL_ALIGN_END) verticalAlignment = END;
    if (style & VERTICAL_ALIGN_FILL) verticalAlignment = FILL;
    if (style & HORIZONTAL_ALIGN_BEGINNING) horizontalAlignment = BEGINNING;
    if (style & HORIZONTAL_ALIGN_CENTER) horizontalAlignment = CENTER;
    if (style & HORIZONTAL_ALIGN_END) horizontalAlignment = END;
    if (style & HORIZONTAL_ALIGN_FILL) horizontalAlignment = FILL;
    grabExcessHorizontalSpace = (style & GRAB_HORIZONTAL) != 0;
    grabExcessVerticalSpace = (style & GRAB_VERTICAL) != 0;
}

GridLayout::GridLayout(QWidget* parent, int numColumns, bool equal)
    : QGridLayout(parent), columns(std::max(1, numColumns)), equalWidth(equal) {
    setMargins(5, 5);
    setSpacings(5, 5);
}

GridLayout* GridLayout::install(QWidget* parent, int numColumns, bool makeColumnsEqualWidth) {
    return new GridLayout(parent, numColumns, makeColumnsEqualWidth);
}

void GridLayout::setMargins(int marginWidth, int marginHeight) {
    setContentsMargins(marginWidth, marginHeight, marginWidth, marginHeight);
}

void GridLayout::setSpacings(int horizontalSpacing, int verticalSpacing) {
    setHorizontalSpacing(horizontalSpacing);
    setVerticalSpacing(verticalSpacing);
}

const GridData* GridLayout::dataOf(const QWidget* child) const {
    for (const Entry& e : entries)
        if (e.widget == child) return &e.data;
    return nullptr;
}

void GridLayout::add(QWidget* child, const GridData& data) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.widget == child; });
    if (it != entries.end()) {
        it->data = data;
    } else {
        entries.push_back({child, data});
        // A deleted child leaves the cells.
        QObject::connect(child, &QObject::destroyed, this, [this, child] {
            entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.widget == child; }),
                          entries.end());
        });
    }
    rebuild();
}

void GridLayout::addAll(const std::vector<std::pair<QWidget*, GridData>>& children) {
    for (const auto& [child, data] : children) {
        entries.push_back({child, data});
        QObject::connect(child, &QObject::destroyed, this, [this, child = child] {
            entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.widget == child; }),
                          entries.end());
        });
    }
    rebuild();
}

void GridLayout::rebuild() {
    for (const Entry& e : entries) removeWidget(e.widget);
    for (int r = 0; r < rowCount(); ++r) setRowStretch(r, 0);
    for (int c = 0; c < columnCount(); ++c) setColumnStretch(c, 0);

    std::vector<std::vector<bool>> used;
    auto occupied = [&](int r, int c) { return r < static_cast<int>(used.size()) && used[r][c]; };
    int row = 0, col = 0;
    for (Entry& e : entries) {
        const GridData& d = e.data;
        int hspan = std::clamp(d.horizontalSpan, 1, columns);
        int vspan = std::max(1, d.verticalSpan);
        // The next free cell from the current position where the span fits on the row.
        for (;;) {
            if (col + hspan > columns) {
                ++row;
                col = 0;
                continue;
            }
            bool fits = true;
            for (int c = col; c < col + hspan && fits; ++c)
                if (occupied(row, c)) fits = false;
            if (fits) break;
            ++col;
        }
        for (int r = row; r < row + vspan; ++r) {
            if (static_cast<int>(used.size()) <= r) used.resize(r + 1, std::vector<bool>(columns, false));
            for (int c = col; c < col + hspan; ++c) used[r][c] = true;
        }

        Qt::Alignment align;
        switch (d.horizontalAlignment) {
            case GridData::BEGINNING: align |= Qt::AlignLeft; break;
            case GridData::CENTER: align |= Qt::AlignHCenter; break;
            case GridData::END: align |= Qt::AlignRight; break;
            case GridData::FILL: break;
        }
        switch (d.verticalAlignment) {
            case GridData::BEGINNING: align |= Qt::AlignTop; break;
            case GridData::CENTER: align |= Qt::AlignVCenter; break;
            case GridData::END: align |= Qt::AlignBottom; break;
            case GridData::FILL: break;
        }
        QWidget* w = e.widget;
        // A hint is the preferred size; it is kept exactly unless the cell fills and grabs.
        if (d.widthHint >= 0) {
            if (d.horizontalAlignment == GridData::FILL && d.grabExcessHorizontalSpace) {
                w->setMinimumWidth(d.widthHint);
            } else {
                w->setFixedWidth(d.widthHint);
            }
            // A wrapping label's own size hint picks a width of its own; its height must be the
            // one for the width it gets, or the lines above and below the middle are cut off.
            if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap() && d.heightHint < 0)
                if (const int height = label->heightForWidth(d.widthHint); height > 0) label->setMinimumHeight(height);
        }
        if (d.heightHint >= 0) {
            if (d.verticalAlignment == GridData::FILL && d.grabExcessVerticalSpace) {
                w->setMinimumHeight(d.heightHint);
            } else {
                w->setFixedHeight(d.heightHint);
            }
        }
        addWidget(w, row, col, vspan, hspan, align);
        if (d.grabExcessHorizontalSpace)
            for (int c = col; c < col + hspan; ++c) setColumnStretch(c, 1);
        if (d.grabExcessVerticalSpace)
            for (int r = row; r < row + vspan; ++r) setRowStretch(r, 1);
        col += hspan;
    }
    if (equalWidth)
        for (int c = 0; c < columns; ++c) setColumnStretch(c, 1);
    invalidate();
}

void setLayoutData(QWidget* child, const GridData& data) {
    if (child->parentWidget() == nullptr) return;
    if (auto* grid = dynamic_cast<GridLayout*>(child->parentWidget()->layout())) grid->add(child, data);
}

void adoptIntoLayout(QWidget* child) {
    if (child->parentWidget() == nullptr) return;
    if (auto* grid = dynamic_cast<GridLayout*>(child->parentWidget()->layout()))
        if (grid->dataOf(child) == nullptr) grid->add(child);
}

}  // namespace vntrinc
