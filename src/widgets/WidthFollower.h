#pragma once
// Keeps a wrapping label's width hint at the width its page offers, less a margin, renewed when
// that width changes. The width offered is that of the scrolled view the page stands in (its
// viewport), else the reference widget's own. Never the width of the page itself inside a scrolled
// view: the label widens the page, and a hint that followed the page would widen it again on every
// layout pass.

#include <QObject>
#include <QPointer>

class QLabel;
class QScrollArea;
class QWidget;

namespace vntrinc {

class WidthFollower : public QObject {
public:
    // The label's hint becomes the width offered to reference less margin (at least minimum), now
    // and on every change of that width. Owned by the label.
    WidthFollower(QWidget* reference, QLabel* label, int margin, int minimum = 50);

    // The width offered to a page built into reference: the viewport of the scrolled view it stands
    // in, else reference's own width.
    static int offeredWidth(QWidget* reference);
    // The scrolled view whose content holds reference, or null.
    static QScrollArea* enclosingScrollArea(QWidget* reference);

    // Sets the hint now; returns true when it changed.
    bool update();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> reference;
    QPointer<QWidget> watched;
    QLabel* label;
    int margin;
    int minimum;
};

}  // namespace vntrinc
