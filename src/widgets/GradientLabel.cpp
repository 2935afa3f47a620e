/*
 * Paints a label in three layers: an optional gradient or plain background, then a picture, then
 * text. The sizing methods (sizeHint, minimumSizeHint, heightForWidth) and paintEvent all measure
 * the same parts the same way: the text's font metrics, pictureSpace() for the picture and the GAP
 * after it, INDENT on every side, plus the left and right contents margins. The setters only store
 * their value, then call updateGeometry() so layouts ask for the size again, and update() to
 * repaint. Whether the text wraps is fixed in the constructor and decides whether the height
 * follows the width.
 */
#include "GradientLabel.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>

#include "Style.h"

namespace vntrinc {

GradientLabel::GradientLabel(QWidget* parent, int style) : QWidget(parent) {
    // CENTER is tested before RIGHT, so a style with both flags centres.
    if (style & Style::CENTER)
        alignment = Qt::AlignHCenter;
    else if (style & Style::RIGHT)
        alignment = Qt::AlignRight;
    else
        alignment = Qt::AlignLeft;
    wrap = (style & Style::WRAP) != 0;
    // Only a wrapping label lets layouts give it a height chosen from its width. Otherwise its
    // height stays fixed at one line.
    QSizePolicy policy(QSizePolicy::Preferred, wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
}

int GradientLabel::pictureSpace() const {
    // GAP is counted only when there is both a picture and text to separate.
    return picture.isNull() ? 0 : picture.width() + (labelText.isEmpty() ? 0 : GAP);
}

int GradientLabel::heightForWidth(int width) const {
    if (!wrap) return sizeHint().height();
    const QMargins margins = contentsMargins();
    // At least 1 pixel wide, so a very narrow label still measures its text one word per line
    // instead of at a zero or negative width.
    const int textWidth = std::max(1, width - 2 * INDENT - pictureSpace() - margins.left() - margins.right());
    const int textHeight =
        labelText.isEmpty() ? 0
                            : QFontMetrics(font())
                                  .boundingRect(QRect(0, 0, textWidth, 1 << 20), Qt::TextWordWrap | Qt::TextExpandTabs, labelText)
                                  .height();
    return std::max(textHeight, picture.isNull() ? 0 : picture.height()) + 2 * INDENT;
}

QString GradientLabel::shownText() const {
    if (wrap || labelText.isEmpty()) return labelText;
    const int room = width() - 2 * INDENT - pictureSpace() - contentsMargins().left() - contentsMargins().right();
    // A negative room is clamped to 0, which elides the whole text.
    return QFontMetrics(font()).elidedText(labelText, Qt::ElideRight, std::max(0, room));
}

void GradientLabel::setText(const QString& text) {
    labelText = text;
    updateGeometry();
    update();
}

void GradientLabel::setImage(const QPixmap& image) {
    picture = image;
    updateGeometry();
    update();
}

void GradientLabel::setGradient(const std::vector<QColor>& colors, const std::vector<int>& percents, bool vertical) {
    gradientColors = colors;
    gradientPercents = percents;
    gradientVertical = vertical;
    // Turns off the palette fill that setPlainBackground() turns on, so that colour is not painted
    // under the gradient.
    setAutoFillBackground(false);
    update();
}

void GradientLabel::setPlainBackground(const QColor& color) {
    // With no gradient colours left, paintEvent() draws no gradient and Qt's fill shows the
    // colour.
    gradientColors.clear();
    gradientPercents.clear();
    QPalette p = palette();
    // The colour is set in every colour group, so it stays the same when the window is inactive or
    // the label is disabled.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) p.setColor(g, QPalette::Window, color);
    setPalette(p);
    setAutoFillBackground(true);
    update();
}

QSize GradientLabel::sizeHint() const {
    QSize text = labelText.isEmpty() ? QSize(0, 0) : QFontMetrics(font()).size(Qt::TextExpandTabs, labelText);
    int w = text.width(), h = text.height();
    if (!picture.isNull()) {
        w += picture.width() + (labelText.isEmpty() ? 0 : GAP);
        h = std::max(h, picture.height());
    }
    const QMargins margins = contentsMargins();
    return QSize(w + 2 * INDENT + margins.left() + margins.right(), h + 2 * INDENT);
}

QSize GradientLabel::minimumSizeHint() const {
    if (!wrap) return QSize(0, sizeHint().height());
    // The longest word still fits on a line of its own. The height is one line's, as a wrapping
    // QLabel's: layouts ask heightForWidth for the height at the width given, and a minimum of a
    // word per line would add up in the page's minimum height and leave blank space to scroll into.
    QFontMetrics metrics(font());
    int word = 0;
    for (const QString& w : labelText.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
        word = std::max(word, metrics.horizontalAdvance(w));
    const int width = word + pictureSpace() + 2 * INDENT + contentsMargins().left() + contentsMargins().right();
    return QSize(width, sizeHint().height());
}

void GradientLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!gradientColors.empty()) {
        // Each band blends one colour into the next between the percentages that bound it.
        int length = gradientVertical ? height() : width();
        int start = 0;
        for (size_t i = 0; i + 1 < gradientColors.size(); ++i) {
            // Example: three colours, percents {40, 70}, height 200. The bands are 0–80 (colour 0
            // into 1) and 80–140 (colour 1 into 2), and then 140–200 is plain colour 2. Missing
            // percents run the band to the end.
            int end = i < gradientPercents.size() ? std::clamp(gradientPercents[i], 0, 100) * length / 100 : length;
            // A percentage at or below the previous one gives an empty band, which is skipped.
            if (end > start) {
                QRect band = gradientVertical ? QRect(0, start, width(), end - start) : QRect(start, 0, end - start, height());
                QLinearGradient g(gradientVertical ? QPointF(0, start) : QPointF(start, 0),
                                  gradientVertical ? QPointF(0, end) : QPointF(end, 0));
                g.setColorAt(0, gradientColors[i]);
                g.setColorAt(1, gradientColors[i + 1]);
                painter.fillRect(band, g);
            }
            // Taking the maximum keeps start from moving backwards when the percentages decrease.
            start = std::max(start, end);
        }
        // The last colour fills the rest.
        if (start < length) {
            QRect rest = gradientVertical ? QRect(0, start, width(), length - start) : QRect(start, 0, length - start, height());
            painter.fillRect(rest, gradientColors.back());
        }
    }
    const QMargins margins = contentsMargins();
    QSize content = sizeHint() - QSize(2 * INDENT + margins.left() + margins.right(), 2 * INDENT);
    // The content is never counted wider than the widget minus both indents, so centred or
    // right-aligned content never starts left of INDENT.
    content.setWidth(std::min(content.width(), width() - 2 * INDENT));
    int x = INDENT;
    if (alignment & Qt::AlignHCenter) x = std::max(INDENT, (width() - content.width()) / 2);
    if (alignment & Qt::AlignRight) x = std::max(INDENT, width() - INDENT - content.width());
    if (!picture.isNull()) {
        // The picture is centred vertically, whatever the height of the text.
        painter.drawPixmap(x, (height() - picture.height()) / 2, picture);
        x += picture.width() + GAP;
    }
    if (!labelText.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        // Whatever width is left after the picture. A wrapping label draws the whole text
        // word-wrapped in it; a label that does not wrap draws the elided text.
        const QRect room(x, 0, std::max(0, width() - x - INDENT - margins.right()), height());
        if (wrap)
            painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextExpandTabs | Qt::TextWordWrap, labelText);
        else
            painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextExpandTabs, shownText());
    }
}

}  // namespace vntrinc
