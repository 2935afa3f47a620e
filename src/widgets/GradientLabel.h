#pragma once
// A label that paints its background as a gradient of several colours, with an optional picture
// left of its text. Made with Style::WRAP its text wraps at the width it gets; else a text wider
// than the label ends in an ellipsis, never cut off in the middle of a letter.

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <vector>

namespace vntrinc {

class GradientLabel : public QWidget {
public:
    explicit GradientLabel(QWidget* parent, int style = 0);

    void setText(const QString& text);
    QString text() const { return labelText; }
    void setImage(const QPixmap& image);
    const QPixmap& image() const { return picture; }
    // colors.size() must be percents.size() + 1: the first colour blends into the second until
    // percents[0] % of the length, and so on; the last colour runs to the end.
    void setGradient(const std::vector<QColor>& colors, const std::vector<int>& percents, bool vertical);
    // A plain background instead of a gradient.
    void setPlainBackground(const QColor& color);
    bool hasGradient() const { return !gradientColors.empty(); }
    const std::vector<int>& getGradientPercents() const { return gradientPercents; }

    bool wordWrap() const { return wrap; }
    // The text as it is drawn at the present width: elided when it does not fit.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wrap; }
    int heightForWidth(int width) const override;

    static constexpr int INDENT = 3;
    static constexpr int GAP = 5;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The room the picture takes left of the text.
    int pictureSpace() const;

    Qt::Alignment alignment;
    bool wrap = false;
    QString labelText;
    QPixmap picture;
    std::vector<QColor> gradientColors;
    std::vector<int> gradientPercents;
    bool gradientVertical = true;
};

}  // namespace vntrinc
