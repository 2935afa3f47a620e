/*
 * Declares a QWidget that keeps its own text and gradient state rather than a QLabel's. In that
 * state colours()[0] sits at the start and colours()[i+1] at percents()[i] per cent along the
 * gradient, top to bottom when vertical and left to right otherwise. hasGradient turns false once
 * setPlainBackground clears the colours, and the read-only accessors expose the stored lists as
 * they were set.
 */
#pragma once
// Stand-in: a label painting its background as a gradient of several colours.
#include <QColor>
#include <QString>
#include <QWidget>
#include <vector>

namespace vntrinc {

class GradientLabel : public QWidget {
public:
    explicit GradientLabel(QWidget* parent, int style = 0);
    void setText(const QString& text);
    QString text() const { return labelText; }
    void setGradient(const std::vector<QColor>& colors, const std::vector<int>& percents, bool vertical);
    void setPlainBackground(const QColor& color);
    bool hasGradient() const { return !gradientColors.empty(); }
    const std::vector<QColor>& colors() const { return gradientColors; }
    const std::vector<int>& percents() const { return gradientPercents; }
    bool isVertical() const { return gradientVertical; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString labelText;
    std::vector<QColor> gradientColors;
    std::vector<int> gradientPercents;
    bool gradientVertical = true;
};

}  // namespace vntrinc
