#pragma once
// Places a widget's children in a fixed number of equal-width columns, row after row, each row as
// high as its tallest child. Its size answer is one column's width (not the total) and the rows'
// summed height.

#include <QLayout>
#include <QPoint>

#include <optional>
#include <vector>

namespace vntrinc {

// Layout data kept with a child; the layout itself does not read it.
class WrapData {
public:
    // Raises IllegalArgumentException for a negative width, then for a negative height.
    WrapData(bool stretchHorizontal, bool stretchVertical, int width, int height);

    int width;
    int height;
    bool stretchHorizontal;
    bool stretchVertical;
};

class WrapLayout : public QLayout {
public:
    struct Cell {
        Cell(int width, int height) : width(width), height(height) {}
        int width;
        int height;
    };
    struct Grid {
        Grid(int columns, int rows) : columns(columns), rows(rows) {}
        int columns;
        int rows;
    };
    struct WidgetPair {
        // No data: stretched both ways, 1 x 1.
        WidgetPair(QWidget* widget, std::optional<WrapData> data);
        QWidget* widget;
        WrapData data;
    };

    // One column.
    WrapLayout();
    explicit WrapLayout(int columns);
    ~WrapLayout() override;

    int getColumns() const { return columns; }

    // Lays the children out over the given width (move) or only measures them; returns the
    // column width and the height of all rows.
    QPoint doLayout(int width, bool move);
    // The height hint and the flag are not used.
    QSize computeSize(int wHint, int hHint, bool flushCache);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return static_cast<int>(items.size()); }
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    QPoint place(const QRect& area, int width, bool move) const;

    int columns;
    bool trace;
    std::vector<QLayoutItem*> items;
};

}  // namespace vntrinc
