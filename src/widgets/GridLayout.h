#pragma once
// Grid layout in the terms the program's layouts are written in: children fill the cells in the
// order they are added, each with its layout data (alignment, grab, hints, span).

#include <QGridLayout>

#include <utility>
#include <vector>

class QWidget;

namespace vntrinc {

struct GridData {
    enum Align { BEGINNING = 1, CENTER = 2, END = 3, FILL = 4 };

    // Grid-data style bits.
    static constexpr int VERTICAL_ALIGN_BEGINNING = 0x2;
    static constexpr int VERTICAL_ALIGN_CENTER = 0x4;
    static constexpr int VERTICAL_ALIGN_END = 0x8;
    static constexpr int VERTICAL_ALIGN_FILL = 0x10;
    static constexpr int HORIZONTAL_ALIGN_BEGINNING = 0x20;
    static constexpr int HORIZONTAL_ALIGN_CENTER = 0x40;
    static constexpr int HORIZONTAL_ALIGN_END = 0x80;
    static constexpr int HORIZONTAL_ALIGN_FILL = 0x100;
    static constexpr int GRAB_HORIZONTAL = 0x200;
    static constexpr int GRAB_VERTICAL = 0x400;
    static constexpr int FILL_VERTICAL = VERTICAL_ALIGN_FILL | GRAB_VERTICAL;
    static constexpr int FILL_HORIZONTAL = HORIZONTAL_ALIGN_FILL | GRAB_HORIZONTAL;
    static constexpr int FILL_BOTH = FILL_VERTICAL | FILL_HORIZONTAL;

    Align horizontalAlignment = BEGINNING;
    Align verticalAlignment = CENTER;
    bool grabExcessHorizontalSpace = false;
    bool grabExcessVerticalSpace = false;
    int widthHint = -1;
    int heightHint = -1;
    int horizontalSpan = 1;
    int verticalSpan = 1;
    // Space left of the widget inside its cell; the widget keeps its own background.
    int horizontalIndent = 0;

    GridData() = default;
    explicit GridData(int style);
};

// A QGridLayout with the defaults of the program's layouts: one column, margins 5, spacing 5.
class GridLayout : public QGridLayout {
public:
    // Installs a new grid layout on parent (which must have none yet).
    static GridLayout* install(QWidget* parent, int numColumns = 1, bool makeColumnsEqualWidth = false);

    void setMargins(int marginWidth, int marginHeight);
    void setSpacings(int horizontalSpacing, int verticalSpacing);
    int numColumns() const { return columns; }

    // Adds child (a widget of the layout's parent) in the next free cell, or changes its data.
    void add(QWidget* child, const GridData& data = GridData());
    // Adds many new children (widgets of the layout's parent, not yet in it) in order, placing the
    // cells once: adding thousands one by one places them all again at each.
    void addAll(const std::vector<std::pair<QWidget*, GridData>>& children);
    const GridData* dataOf(const QWidget* child) const;

private:
    GridLayout(QWidget* parent, int numColumns, bool equalWidth);
    void append(QWidget* child, const GridData& data);
    void rebuild();

    int columns;
    bool equalWidth;
    struct Entry {
        QWidget* widget;
        GridData data;
    };
    std::vector<Entry> entries;
};

// Gives child its layout data in its parent's grid layout (added to it when not yet in it). Does
// nothing when the parent has no GridLayout.
void setLayoutData(QWidget* child, const GridData& data);
// Adds child to its parent's grid layout with default data, if the parent has one.
void adoptIntoLayout(QWidget* child);

}  // namespace vntrinc
