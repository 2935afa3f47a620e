/*
 * Builds the Qt widgets the snapshot windows use, each owned by the given parent, and applies the
 * fixed ColorType colours and FontType fonts. Most builders copy the parent's window colour as
 * their own background so that children blend into the page, while getComposite defaults to
 * PRIMARY instead. Colours go through the palette: setForegroundColor sets both WindowText and
 * Text, and setBackgroundColor sets Window and turns on autofill. A null font or colour pointer
 * selects DEFAULT or DEFAULT_TEXT.
 */
#include "WidgetFactory.h"

#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QScrollArea>

#include <map>

#include "GradientLabel.h"
#include "Style.h"
#include "runtime/NullChecker.h"

namespace vntrinc {

const WidgetFactory::ColorType WidgetFactory::ColorType::VNT_COLOR("vntColor", QColor(0x00, 0x33, 0x66));
const WidgetFactory::ColorType WidgetFactory::ColorType::PRIMARY("primaryColor", QColor(0xFF, 0xFF, 0xFF));
const WidgetFactory::ColorType WidgetFactory::ColorType::SECONDARY("secondaryColor", QColor(0xE6, 0xEE, 0xF7));
const WidgetFactory::ColorType WidgetFactory::ColorType::DEFAULT_TEXT("defaultTextColor", QColor(0, 0, 0));
const WidgetFactory::ColorType WidgetFactory::ColorType::LINK("linkTextColor", QColor(0x00, 0x4C, 0x99));
const WidgetFactory::ColorType WidgetFactory::ColorType::HEADING("headingTextColor", QColor(0x33, 0x66, 0x99));
const WidgetFactory::ColorType WidgetFactory::ColorType::EVEN_ROW("tableEvenRowColor", QColor(0xF2, 0xF2, 0xF2));
const WidgetFactory::ColorType WidgetFactory::ColorType::ODD_ROW("tableOddRowColor", QColor(0xDD, 0xE6, 0xF0));

const WidgetFactory::FontType WidgetFactory::FontType::DEFAULT(0, 9, "defaultFontSize");
const WidgetFactory::FontType WidgetFactory::FontType::DEFAULT_BOLD(1, 9, "defaultFontBoldSize");
const WidgetFactory::FontType WidgetFactory::FontType::DEFAULT_ITALIC_BOLD(3, 9, "defaultFontItalicBoldSize");
const WidgetFactory::FontType WidgetFactory::FontType::WELCOME(0, 14, "welcomeFontSize");
const WidgetFactory::FontType WidgetFactory::FontType::SYSINFO_HEADER_BOLD(1, 11, "sysInfoBoldFontSize");
const WidgetFactory::FontType WidgetFactory::FontType::BUTTON(1, 9, "buttonFont");

const QFont& WidgetFactory::FontType::getFont() const {
    // Each FontType's QFont is built on first use and kept for the process, keyed by the object's
    // address; the map has no lock.
    static std::map<const FontType*, QFont> cache;  // UI thread only
    auto it = cache.find(this);
    if (it == cache.end()) {
        QFont f;
        f.setPointSize(points);
        // style is a bit set, with 1 for bold and 2 for italic: DEFAULT_ITALIC_BOLD's 3 sets both,
        // and WELCOME's 0 sets neither.
        f.setBold(style & 1);
        f.setItalic(style & 2);
        it = cache.emplace(this, f).first;
    }
    return it->second;
}

void WidgetFactory::setForegroundColor(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

void WidgetFactory::setBackgroundColor(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, color);
    widget->setPalette(p);
    // Without autofill a plain QWidget does not paint its Window colour.
    widget->setAutoFillBackground(true);
}

QColor WidgetFactory::getBackground(const QWidget* widget) { return widget->palette().color(QPalette::Window); }

QLabel* WidgetFactory::getLabel(QWidget* parent, int style, const QString& text, const FontType* font,
                                const ColorType* foreground, const QString& toolTip) {
    auto* label = new QLabel(text, parent);
    // Of the style bits, only WRAP is read here.
    label->setWordWrap(style & Style::WRAP);
    label->setFont((font ? font : &FontType::DEFAULT)->getFont());
    setForegroundColor(label, (foreground ? foreground : &ColorType::DEFAULT_TEXT)->getColor());
    // Without a parent the label keeps Qt's default background.
    if (parent) setBackgroundColor(label, getBackground(parent));
    if (!toolTip.isEmpty()) label->setToolTip(toolTip);
    return label;
}

QLabel* WidgetFactory::getImageLabel(QWidget* parent, const QPixmap* image) {
    // Unlike getLabel, this requires a parent, because the background is copied from it.
    NullChecker::check("parent", parent);
    NullChecker::check("image", image);
    auto* label = new QLabel(parent);
    label->setPixmap(*image);
    setBackgroundColor(label, getBackground(parent));
    return label;
}

GradientLabel* WidgetFactory::getCLabel(QWidget* parent, int style, const QString& text, const FontType* font,
                                        const std::vector<QColor>& gradientColors, const std::vector<int>& percents,
                                        bool vertical, const QString& toolTip) {
    auto* label = new GradientLabel(parent, style);
    label->setText(text);
    if (font) label->setFont(font->getFont());
    // A gradient needs one more colour than stop: for the page title, colours {HEADING, PRIMARY}
    // and percents {100} give 2 == 1 + 1, so the gradient is used. Any other count falls back to
    // the parent's plain background, or to no background without a parent.
    if (!gradientColors.empty() && gradientColors.size() == percents.size() + 1)
        label->setGradient(gradientColors, percents, vertical);
    else if (parent)
        label->setPlainBackground(getBackground(parent));
    if (!toolTip.isEmpty()) label->setToolTip(toolTip);
    return label;
}

QGroupBox* WidgetFactory::getGroup(QWidget* parent, int, const QString* text, const FontType* font,
                                   const ColorType* color) {
    auto* group = new QGroupBox(text ? *text : QString(), parent);
    group->setFont((font ? font : &FontType::DEFAULT)->getFont());
    setForegroundColor(group, (color ? color : &ColorType::DEFAULT_TEXT)->getColor());
    if (parent) setBackgroundColor(group, getBackground(parent));
    return group;
}

QWidget* WidgetFactory::getComposite(QWidget* parent, int, const QColor* background) {
    NullChecker::check("parent", parent);
    auto* w = new QWidget(parent);
    // The default is PRIMARY (0xFFFFFF), not the parent's colour.
    setBackgroundColor(w, background ? *background : ColorType::PRIMARY.getColor());
    return w;
}

QScrollArea* WidgetFactory::getScrolledComposite(QWidget* parent, int style, const QColor* background) {
    auto* area = new QScrollArea(parent);
    // Each scroll bar is possible only when its style bit is set, and is then shown only when the
    // content overflows.
    area->setHorizontalScrollBarPolicy((style & Style::H_SCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy((style & Style::V_SCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (background) setBackgroundColor(area, *background);
    return area;
}

QProgressBar* WidgetFactory::getProgressBar(QWidget* parent, int style, int maximum) {
    auto* bar = new QProgressBar(parent);
    // HORIZONTAL wins: VERTICAL alone gives a vertical bar, while both bits or neither give a
    // horizontal one.
    bar->setOrientation((style & Style::VERTICAL) && !(style & Style::HORIZONTAL) ? Qt::Vertical : Qt::Horizontal);
    // A 0..0 range makes QProgressBar show a busy indicator, and maximum is then ignored.
    if (style & Style::INDETERMINATE) bar->setRange(0, 0);
    else bar->setRange(0, maximum);
    return bar;
}

}  // namespace vntrinc
