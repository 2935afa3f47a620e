/*
 * Declares the all-static widget factory together with its fixed colour and font constants.
 * ColorType and FontType can only be built by the class itself, so callers pass pointers to the
 * named statics; in the builders that take them, a null pointer selects a default.
 */
#pragma once
// Stand-in for the widget toolkit's factory: the operations the snapshot windows use, with the
// toolkit's names and arguments. Colours and fonts are fixed here.
#include <QColor>
#include <QFont>
#include <QString>
#include <string>
#include <vector>

class QGroupBox;
class QLabel;
class QPixmap;
class QProgressBar;
class QScrollArea;
class QWidget;

namespace vntrinc {

class GradientLabel;

class WidgetFactory {
public:
    // Only static members: no factory object can be made.
    WidgetFactory() = delete;

    class ColorType {
    public:
        static const ColorType VNT_COLOR, PRIMARY, SECONDARY, DEFAULT_TEXT, LINK, HEADING, EVEN_ROW, ODD_ROW;
        const QColor& getColor() const { return colour; }
        const char* getKey() const { return key; }

    private:
        // key names the colour's setting, and colour is the value the builders paint with.
        ColorType(const char* k, QColor c) : key(k), colour(c) {}
        const char* key;
        QColor colour;
    };
    class FontType {
    public:
        static const FontType DEFAULT, DEFAULT_BOLD, DEFAULT_ITALIC_BOLD, WELCOME, SYSINFO_HEADER_BOLD, BUTTON;
        const QFont& getFont() const;
        const char* getSizeKey() const { return sizeKey; }

    private:
        // style is a bit set read by getFont, with 1 for bold and 2 for italic; points is the
        // point size.
        constexpr FontType(int s, int pt, const char* k) : style(s), points(pt), sizeKey(k) {}
        int style;
        int points;
        const char* sizeKey;
    };

    // Only the WRAP style bit matters here; a null font or foreground selects DEFAULT or
    // DEFAULT_TEXT.
    static QLabel* getLabel(QWidget* parent, int style, const QString& text = {}, const FontType* font = nullptr,
                            const ColorType* foreground = nullptr, const QString& toolTip = {});
    static QLabel* getImageLabel(QWidget* parent, const QPixmap* image);
    // The gradient is applied only when gradientColors holds exactly one more entry than percents;
    // otherwise the parent's plain background is used.
    static GradientLabel* getCLabel(QWidget* parent, int style, const QString& text, const FontType* font,
                                    const std::vector<QColor>& gradientColors, const std::vector<int>& percents,
                                    bool vertical, const QString& toolTip = {});
    static QGroupBox* getGroup(QWidget* parent, int style, const QString* text = nullptr, const FontType* font = nullptr,
                               const ColorType* color = nullptr);
    static QWidget* getComposite(QWidget* parent, int style, const QColor* background = nullptr);
    static QScrollArea* getScrolledComposite(QWidget* parent, int style, const QColor* background = nullptr);
    static QProgressBar* getProgressBar(QWidget* parent, int style, int maximum);
    static void setForegroundColor(QWidget* widget, const QColor& color);
    static void setBackgroundColor(QWidget* widget, const QColor& color);
    static QColor getBackground(const QWidget* widget);
};

}  // namespace vntrinc
