/*
 * Paints text over an optional linear gradient. setGradient stores colours and stop percentages,
 * setPlainBackground drops them in favour of a palette fill, and paintEvent rebuilds the gradient
 * from the stored lists on every paint, so the widget always shows the last call made.
 */
#include "GradientLabel.h"

#include <QLinearGradient>
#include <QPainter>

namespace vntrinc {

GradientLabel::GradientLabel(QWidget* parent, int) : QWidget(parent) {}

// updateGeometry as well as update, because sizeHint depends on the text.
void GradientLabel::setText(const QString& text) {
    labelText = text;
    updateGeometry();
    update();
}

void GradientLabel::setGradient(const std::vector<QColor>& colors, const std::vector<int>& percents, bool vertical) {
    gradientColors = colors;
    gradientPercents = percents;
    gradientVertical = vertical;
    update();
}

// With no colours paintEvent skips the gradient, leaving the auto-filled palette window colour
// behind the text.
void GradientLabel::setPlainBackground(const QColor& color) {
    gradientColors.clear();
    gradientPercents.clear();
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
    setAutoFillBackground(true);
}

// Text width plus 6 (a 3-pixel left inset and 3 spare) by line height plus 4, e.g. a 50-pixel text
// gives 56 pixels.
QSize GradientLabel::sizeHint() const {
    QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(labelText) + 6, fm.height() + 4);
}

// Zero, so layouts may shrink the label below its text, as the 2-pixel rules need.
QSize GradientLabel::minimumSizeHint() const { return QSize(0, 0); }

void GradientLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!gradientColors.empty()) {
        QLinearGradient g(0, 0, gradientVertical ? 0 : width(), gradientVertical ? height() : 0);
        g.setColorAt(0, gradientColors[0]);
        // Stops go to the shorter of the two lists: colours {A, B, C} with percents {60, 100} give
        // A at 0, B at 0.6, C at 1.0; extra percents are ignored.
        for (size_t i = 0; i < gradientPercents.size() && i + 1 < gradientColors.size(); ++i)
            g.setColorAt(gradientPercents[i] / 100.0, gradientColors[i + 1]);
        painter.fillRect(rect(), g);
    }
    painter.setPen(palette().color(QPalette::WindowText));
    // Text is drawn 3 pixels from the left edge, vertically centred, clipped to the widget.
    painter.drawText(rect().adjusted(3, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, labelText);
}

}  // namespace vntrinc
