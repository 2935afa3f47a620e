#include "GridLayout.h"

#include <QLabel>

#include "GradientLabel.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

namespace vntrinc {

namespace {
// A widget's place in the grid with empty space on its left.
class IndentedItem : public QWidgetItem {
public:
    IndentedItem(QWidget* w, int indent) : QWidgetItem(w), indent(indent) {}
    QSize sizeHint() const override { return grown(QWidgetItem::sizeHint()); }
    QSize minimumSize() const override { return grown(QWidgetItem::minimumSize()); }
    QSize maximumSize() const override { return grown(QWidgetItem::maximumSize()); }
    int heightForWidth(int w) const override { return QWidgetItem::heightForWidth(std::max(0, w - indent)); }
    void setGeometry(const QRect& r) override { QWidgetItem::setGeometry(r.adjusted(indent, 0, 0, 0)); }

private:
    QSize grown(QSize s) const {
        if (s.isValid() && s.width() < QWIDGETSIZE_MAX - indent) s.rwidth() += indent;
        return s;
    }
    int indent;
};
}  // namespace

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
        append(child, data);
    }
    rebuild();
}

void GridLayout::addAll(const std::vector<std::pair<QWidget*, GridData>>& children) {
    for (const auto& [child, data] : children) append(child, data);
    rebuild();
}

void GridLayout::append(QWidget* child, const GridData& data) {
    entries.push_back({child, data});
    // A deleted child leaves the cells.
    QObject::connect(child, &QObject::destroyed, this, [this, child] {
        entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.widget == child; }),
                      entries.end());
    });
}

void GridLayout::rebuild() {
    for (const Entry& e : entries) removeWidget(e.widget);
    for (int r = 0; r < rowCount(); ++r) setRowStretch(r, 0);
    for (int c = 0; c < columnCount(); ++c) setColumnStretch(c, 0);

    std::vector<std::vector<bool>> used;
    struct Span {
        int first, count;
        bool vertical;
    };
    std::vector<Span> spanningGrabs;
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
            // The label's answer grows to its minimum size, so the last hint's minimum goes first:
            // else a label laid out once narrow stays as tall when it widens.
            if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap() && d.heightHint < 0) {
                label->setMinimumHeight(0);
                if (const int height = label->heightForWidth(d.widthHint); height > 0) label->setMinimumHeight(height);
            }
        }
        if (d.heightHint >= 0) {
            if (d.verticalAlignment == GridData::FILL && d.grabExcessVerticalSpace) {
                w->setMinimumHeight(d.heightHint);
            } else {
                w->setFixedHeight(d.heightHint);
            }
        }
        // A shaded cell that fills its row (without taking extra rows' space) paints the row's whole
        // height: at its own fixed height it would leave a band beside a taller neighbour, and the
        // row's shading patchy.
        if (d.verticalAlignment == GridData::FILL && !d.grabExcessVerticalSpace && d.heightHint < 0 &&
            dynamic_cast<GradientLabel*>(w) && w->sizePolicy().verticalPolicy() == QSizePolicy::Fixed) {
            QSizePolicy policy = w->sizePolicy();
            policy.setVerticalPolicy(QSizePolicy::Preferred);
            w->setSizePolicy(policy);
        }
        if (d.horizontalIndent > 0) {
            addChildWidget(w);
            addItem(new IndentedItem(w, d.horizontalIndent), row, col, vspan, hspan, align);
        } else {
            addWidget(w, row, col, vspan, hspan, align);
        }
        if (d.grabExcessHorizontalSpace) spanningGrabs.push_back({col, hspan, false});
        if (d.grabExcessVerticalSpace) spanningGrabs.push_back({row, vspan, true});
        col += hspan;
    }
    // As the layouts were designed: a cell of one column or row grabs it; a spanning cell grabs
    // only the last of its columns (rows), and only when none of them grabs already; without any
    // grab the content keeps its preferred size and the space left stays empty at the end.
    std::vector<bool> columnGrabs(columns, false), rowGrabs(used.size() + 1, false);
    for (int pass = 0; pass < 2; ++pass) {
        for (const Span& g : spanningGrabs) {
            if ((g.count == 1) != (pass == 0)) continue;
            std::vector<bool>& grabs = g.vertical ? rowGrabs : columnGrabs;
            bool any = false;
            for (int i = g.first; i < g.first + g.count; ++i) any = any || grabs[i];
            if (!any) grabs[g.first + g.count - 1] = true;
        }
    }
    if (equalWidth) std::fill(columnGrabs.begin(), columnGrabs.end(), true);
    bool anyColumn = false, anyRow = false;
    for (int c = 0; c < columns; ++c)
        if (columnGrabs[c]) {
            setColumnStretch(c, 1);
            anyColumn = true;
        }
    for (size_t r = 0; r < used.size(); ++r)
        if (rowGrabs[r]) {
            setRowStretch(static_cast<int>(r), 1);
            anyRow = true;
        }
    // An empty column (row) after the last one takes what no cell grabs.
    if (!anyColumn) setColumnStretch(columns, 1);
    if (!anyRow) setRowStretch(static_cast<int>(used.size()), 1);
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
