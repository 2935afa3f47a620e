/*
 * Makes the program's Qt widgets with its customer's colours and fonts. These come from a
 * customization resource bundle that is loaded once per process. Each ColorType or FontType reads
 * its value through a set that is built in full on the first lookup, which has to happen on the UI
 * thread; the set then stays cached, or stays failed. The factory methods check their parent and
 * the thread, make the widget, give it fonts and palettes from those sets and from the parent's
 * background, and pass it to adoptIntoLayout. For the KVO_RSS customer the fonts are the
 * application's own font, and their keys carry a "_Motif" suffix.
 */
#include "WidgetFactory.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <exception>
#include <map>
#include <memory>
#include <optional>

#include "GradientLabel.h"
#include "GridLayout.h"
#include "LinkLabel.h"
#include "Style.h"
#include "UiThread.h"
#include "runtime/Locale.h"
#include "runtime/Logger.h"
#include "runtime/NullChecker.h"
#include "runtime/Settings.h"
#include "runtime/VMArgumentsManager.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.common.utility.WidgetFactory")

constexpr int SCROLL_INCREMENT_SIZE = 5;

// No customer setting (a toolkit used before the start-up settings) is not KVO_RSS.
bool isKvoRss() {
    return Settings::get(VMArgumentsManager::CUSTOMER).has_value() && VMArgumentsManager::Customer::isCustomerKVORSS();
}

// The loaded bundle (empty when loading failed), read once per process.
struct Customization {
    std::shared_ptr<const ResourceBundle> bundle;
};
const Customization& customization() {
    // A function-local static, so the bundle is looked up once, on first use. A failure is logged
    // and never retried, and every later customString then raises MissingResourceException.
    static const Customization loaded = [] {
        Customization c;
        try {
            c.bundle = ResourceBundle::getBundle(WidgetFactory::CUSTOMIZATION_PATH, Locale::getDefault());
        } catch (const MissingResourceException& e) {
            LOG().error(std::string("Couldn't load the customization file: ") + e.what());
        } catch (const std::exception& e) {
            LOG().error(e.what());
        }
        return c;
    }();
    return loaded;
}

// A set made at once on first use; a failure leaves it unusable and is raised again on every use.
template <class V>
struct CachedSet {
    // Keyed by each type's getKey, so each type appears once.
    std::map<std::string, V> values;
    // Set when building failed; it is checked only after made, which a failed build never sets.
    std::exception_ptr failure;
    bool made = false;
};

CachedSet<QColor>& colorMap() {
    static CachedSet<QColor> set;
    return set;
}
CachedSet<QFont>& fontMap() {
    static CachedSet<QFont> set;
    return set;
}

// The lengths must match first; then each byte is compared through std::tolower.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// A bundle that did not load and a key that is missing fail the same way, so callers see one
// exception type for both.
std::string customString(const std::string& key) {
    const Customization& c = customization();
    std::optional<std::string> value;
    if (c.bundle) value = c.bundle->getString(key);
    if (!value)
        throw MissingResourceException(std::string("Can't find resource for bundle ") + WidgetFactory::CUSTOMIZATION_PATH +
                                       ", key " + key);
    return *value;
}

// Reads the two digits at at and at + 1, in either case: for "1A2B3C", at 0 gives 26, at 2 gives
// 43 and at 4 gives 60. Any other character raises IllegalArgumentException naming the key and the
// whole value; the caller checks the length first.
int hexPair(const std::string& key, const std::string& value, size_t at) {
    auto digit = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw IllegalArgumentException("The colour of key " + key + " is not six hexadecimal digits: \"" + value + "\"");
    };
    return digit(value[at]) * 16 + digit(value[at + 1]);
}

void ensureColors() {
    CachedSet<QColor>& set = colorMap();
    // A built set answers at once; a failed one raises its stored failure again without touching
    // the bundle.
    if (set.made) return;
    if (set.failure) std::rethrow_exception(set.failure);
    // Off the UI thread this raises before the try, so the failure is not stored and a later call
    // on the UI thread can still build the set.
    if (!Ui::isUiThread()) NullChecker::fail("Display.getCurrent()");
    try {
        for (const WidgetFactory::ColorType* type : WidgetFactory::ColorType::values()) {
            std::string key = type->getKey();
            if (set.values.count(key)) continue;
            std::string value = customString(key);
            // Only the first six characters are read: a longer value passes with the rest ignored,
            // and a shorter one fails the whole set.
            if (value.size() < 6)
                throw IllegalArgumentException("The colour of key " + key + " is not six hexadecimal digits: \"" + value + "\"");
            set.values.emplace(key, QColor(hexPair(key, value, 0), hexPair(key, value, 2), hexPair(key, value, 4)));
        }
    } catch (...) {
        // One bad key spoils every colour: the map is emptied and the failure kept, so each later
        // getColor raises it again.
        set.failure = std::current_exception();
        set.values.clear();
        throw;
    }
    set.made = true;
}

// Accepts an optional sign and one to nine digits, so std::stoi cannot overflow. "+12" gives 12,
// while "", "-", "1.5" and "1234567890" raise IllegalArgumentException naming the key.
int parseDecimal(const std::string& key, const std::string& text) {
    std::string t = text;
    size_t start = 0;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) start = 1;
    if (t.size() == start || t.size() - start > 9 || t.find_first_not_of("0123456789", start) != std::string::npos)
        throw IllegalArgumentException("For input string: \"" + text + "\" (key " + key + ")");
    return std::stoi(t);
}

void ensureFonts() {
    CachedSet<QFont>& set = fontMap();
    if (set.made) return;
    if (set.failure) std::rethrow_exception(set.failure);
    if (!Ui::isUiThread()) NullChecker::fail("display");
    try {
        // For KVO_RSS every type gets the application's font without reading the bundle; only the
        // "_Motif" suffix of getKey sets these entries apart from other customers' keys.
        bool motif = isKvoRss();
        for (const WidgetFactory::FontType* type : WidgetFactory::FontType::values()) {
            std::string key = type->getKey();
            if (set.values.count(key)) continue;
            QFont font;
            if (motif) {
                font = QApplication::font();
            } else {
                // One "font" entry gives the face for every type; only the size and the style
                // differ from type to type.
                std::string face = customString("font");
                // The size is read under getSizeKey rather than getKey, so no "_Motif" suffix
                // applies to it.
                int size = parseDecimal(type->getSizeKey(), customString(type->getSizeKey()));
                font = QFont(QString::fromStdString(face), size);
                font.setBold((type->getStyle() & WidgetFactory::FontType::BOLD) != 0);
                font.setItalic((type->getStyle() & WidgetFactory::FontType::ITALIC) != 0);
            }
            set.values.emplace(key, font);
        }
    } catch (...) {
        // As with the colours, any failure empties the set and is raised again on each later use.
        set.failure = std::current_exception();
        set.values.clear();
        throw;
    }
    set.made = true;
}

// A null type falls back to FontType::DEFAULT, which builds the font set like any named type.
const QFont& fontOf(const WidgetFactory::FontType* font) {
    return (font != nullptr ? font : &WidgetFactory::FontType::DEFAULT)->getFont();
}
// A null type takes the caller's fallback, such as DEFAULT_TEXT for labels and LINK for link
// labels.
const QColor& colorOf(const WidgetFactory::ColorType* color, const WidgetFactory::ColorType& fallback) {
    return (color != nullptr ? color : &fallback)->getColor();
}

// Builds a Qt style-sheet gradient: the first colour sits at stop 0, and colour i + 1 sits at
// percents[i], clamped to 0..100 and scaled to 0..1. For colours a, b, c and percents 40, 150 the
// stops are a at 0, b at 0.4 and c at 1. Callers pass one more colour than percents.
QString gradientCss(const std::vector<QColor>& colors, const std::vector<int>& percents, bool vertical) {
    QString css = vertical ? "qlineargradient(x1:0, y1:0, x2:0, y2:1" : "qlineargradient(x1:0, y1:0, x2:1, y2:0";
    css += QString(", stop:0 %1").arg(colors[0].name());
    for (size_t i = 0; i < percents.size(); ++i)
        css += QString(", stop:%1 %2").arg(std::clamp(percents[i], 0, 100) / 100.0).arg(colors[i + 1].name());
    return css + ")";
}

}  // namespace

// The constants, in the order the sets are made.
const WidgetFactory::ColorType WidgetFactory::ColorType::YELLOW_TEXT("yellowColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::GREEN_TEXT("greenColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::BABY_BLUE("babyBlue");
const WidgetFactory::ColorType WidgetFactory::ColorType::VNT_COLOR("vntColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::PRIMARY("primaryColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::SECONDARY("secondaryColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::DEFAULT_TEXT("defaultTextColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::LINK("linkTextColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::HEADING("headingTextColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::EVEN_ROW("tableEvenRowColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::ODD_ROW("tableOddRowColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::CONFIRMATION_WARNING("confirmationWarningColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::CANCEL_BUTTON("cancelButtonColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::TREE_SELECTION("treeSelectionColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::TOOL_BAR("toolBarColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::FOCUS_BORDER("focusBorderColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::TABLE_HEADING_TEXT("tableHeadingTextColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::TABLE_HEADING("tableHeadingColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::TABLE_LINE("tableLineColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::GRADIENT_TOP("topGradientColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::GRADIENT_MIDDLE("middleGradientColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::GRADIENT_BOTTOM("bottomGradientColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::NAVIGATION_GRADIENT_TOP("navigation.topGradientColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::NAVIGATION_GRADIENT_MIDDLE("navigation.middleGradientColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::NAVIGATION_GRADIENT_BOTTOM("navigation.bottomGradientColor");
const WidgetFactory::ColorType WidgetFactory::ColorType::DISABLE_LINK("disabledLink");

// ensureColors reads the bundle in this order, and the first key that is missing or malformed
// stops the build.
const std::vector<const WidgetFactory::ColorType*>& WidgetFactory::ColorType::values() {
    static const std::vector<const ColorType*> all{
        &YELLOW_TEXT, &GREEN_TEXT, &BABY_BLUE, &VNT_COLOR, &PRIMARY, &SECONDARY, &DEFAULT_TEXT, &LINK, &HEADING,
        &EVEN_ROW, &ODD_ROW, &CONFIRMATION_WARNING, &CANCEL_BUTTON, &TREE_SELECTION, &TOOL_BAR, &FOCUS_BORDER,
        &TABLE_HEADING_TEXT, &TABLE_HEADING, &TABLE_LINE, &GRADIENT_TOP, &GRADIENT_MIDDLE, &GRADIENT_BOTTOM,
        &NAVIGATION_GRADIENT_TOP, &NAVIGATION_GRADIENT_MIDDLE, &NAVIGATION_GRADIENT_BOTTOM, &DISABLE_LINK};
    return all;
}

// The first lookup of any colour builds all of them, so it also raises for a bad key of another
// colour.
const QColor& WidgetFactory::ColorType::getColor() const {
    ensureColors();
    return colorMap().values.at(key);
}

const QColor& WidgetFactory::ColorType::getColorFromType(std::string_view name) {
    ensureColors();
    // Keys are walked in the map's sorted order and compared without case, so "PRIMARYCOLOR" finds
    // "primaryColor". An empty name, or one that matches nothing, gives the default text colour.
    if (!name.empty())
        for (const auto& [key, color] : colorMap().values)
            if (equalsIgnoreCase(key, name)) return color;
    return DEFAULT_TEXT.getColor();
}

const WidgetFactory::FontType WidgetFactory::FontType::DEFAULT(0, "defaultFontSize");
const WidgetFactory::FontType WidgetFactory::FontType::DEFAULT_BOLD(1, "defaultFontBoldSize");
const WidgetFactory::FontType WidgetFactory::FontType::DEFAULT_ITALIC_BOLD(3, "defaultFontItalicBoldSize");
const WidgetFactory::FontType WidgetFactory::FontType::HEADING(1, "headingFontSize");
const WidgetFactory::FontType WidgetFactory::FontType::HEADING_ITALIC_BOLD(3, "headingFontItalicBoldSize");
const WidgetFactory::FontType WidgetFactory::FontType::WELCOME(0, "welcomeFontSize");
const WidgetFactory::FontType WidgetFactory::FontType::DEVICE_CATEGORY(0, "deviceCategoryFontSize");
const WidgetFactory::FontType WidgetFactory::FontType::FRIENDLY_NAME(1, "deviceFriendlyFontSize");
const WidgetFactory::FontType WidgetFactory::FontType::TABLE(0, "tableFontSize");
const WidgetFactory::FontType WidgetFactory::FontType::TABLE_BOLD(1, "tableFontBoldSize");
const WidgetFactory::FontType WidgetFactory::FontType::TABLE_ITALIC_BOLD(3, "tableFontItalticBoldSize");
const WidgetFactory::FontType WidgetFactory::FontType::TABLE_LARGE(0, "tableLargeFontSize");
const WidgetFactory::FontType WidgetFactory::FontType::TABLE_LARGE_BOLD(1, "tableLargeFontBoldSize");
const WidgetFactory::FontType WidgetFactory::FontType::TABLE_LARGE_ITALIC_BOLD(3, "tableLargeFontItalicBoldSize");
const WidgetFactory::FontType WidgetFactory::FontType::DETAILS(0, "detailsFontSize");
const WidgetFactory::FontType WidgetFactory::FontType::DETAILS_BOLD(1, "detailsFontBoldSize");
const WidgetFactory::FontType WidgetFactory::FontType::DETAILS_ITALIC_BOLD(3, "detailsFontItalicBoldSize");
const WidgetFactory::FontType WidgetFactory::FontType::SYSINFO_HEADER(0, "sysInfoFontSize");
const WidgetFactory::FontType WidgetFactory::FontType::SYSINFO_HEADER_BOLD(1, "sysInfoBoldFontSize");
const WidgetFactory::FontType WidgetFactory::FontType::BUTTON(1, "buttonFont");

// ensureFonts builds the set in this order.
const std::vector<const WidgetFactory::FontType*>& WidgetFactory::FontType::values() {
    static const std::vector<const FontType*> all{
        &DEFAULT, &DEFAULT_BOLD, &DEFAULT_ITALIC_BOLD, &HEADING, &HEADING_ITALIC_BOLD, &WELCOME, &DEVICE_CATEGORY,
        &FRIENDLY_NAME, &TABLE, &TABLE_BOLD, &TABLE_ITALIC_BOLD, &TABLE_LARGE, &TABLE_LARGE_BOLD,
        &TABLE_LARGE_ITALIC_BOLD, &DETAILS, &DETAILS_BOLD, &DETAILS_ITALIC_BOLD, &SYSINFO_HEADER,
        &SYSINFO_HEADER_BOLD, &BUTTON};
    return all;
}

// For KVO_RSS the size key gets the suffix "_Motif"; ensureFonts stores each font under this same
// key.
std::string WidgetFactory::FontType::getKey() const {
    std::string key = sizeKey;
    if (isKvoRss()) key += "_Motif";
    return key;
}

const QFont& WidgetFactory::FontType::getFont() const {
    ensureFonts();
    return fontMap().values.at(getKey());
}

std::string WidgetFactory::getString(const std::string& key) { return customString(key); }

// The customization load only logs a failure, but this raises MissingResourceException each time
// the bundle is absent.
const ResourceBundle& WidgetFactory::bundle() {
    const Customization& c = customization();
    if (!c.bundle) throw MissingResourceException(std::string("Can't find bundle ") + CUSTOMIZATION_PATH);
    return *c.bundle;
}

// A missing key still raises MissingResourceException from getString; only a malformed number is
// logged and answered with 0.
int WidgetFactory::getPercent(const char* key) {
    std::string text = getString(key);
    try {
        return parseDecimal(key, text);
    } catch (const IllegalArgumentException& e) {
        LOG().error(std::string("Exception caught in retrieving value for ") + key + ".  " + e.what());
        return 0;
    }
}

int WidgetFactory::getTopMiddleGradientPercent() { return getPercent("topMiddleGradientPercent"); }
int WidgetFactory::getMiddleBottomGradientPercent() { return getPercent("middleBottonPercent"); }

// Sets the three text roles in every colour group, except the Disabled group of a button.
void WidgetFactory::setForegroundColor(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    // A button keeps the greyed text it was made with for its disabled state.
    const bool button = qobject_cast<QAbstractButton*>(widget) != nullptr;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            if (!button || g != QPalette::Disabled) p.setColor(g, r, color);
    widget->setPalette(p);
}

// Covers both the Window and Button roles and turns on auto-fill, since a plain QWidget paints no
// background unless asked to.
void WidgetFactory::setBackgroundColor(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (QPalette::ColorRole r : {QPalette::Window, QPalette::Button})
            p.setColor(g, r, color);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

// Reads the Active group's colour for whichever role the widget paints its background with.
QColor WidgetFactory::getBackground(const QWidget* widget) {
    return widget->palette().color(QPalette::Active, widget->backgroundRole());
}

namespace {
// CENTER wins when both CENTER and RIGHT are set, and neither gives left; every case centres
// vertically.
Qt::Alignment labelAlignment(int style) {
    if (style & Style::CENTER) return Qt::AlignHCenter | Qt::AlignVCenter;
    if (style & Style::RIGHT) return Qt::AlignRight | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}
}  // namespace

QLabel* WidgetFactory::getLabel(QWidget* parent, int style, const QString& text, const FontType* font,
                                const ColorType* foreground, const QString& toolTip) {
    // Each factory method checks its parent and then the thread before making anything, so a
    // failed check leaves no half-made widget.
    NullChecker::check("parent", parent);
    Ui::checkUiThread();
    auto* label = new QLabel(parent);
    label->setWordWrap((style & Style::WRAP) != 0);
    label->setAlignment(labelAlignment(style));
    if (style & Style::BORDER) label->setFrameStyle(QFrame::Box | QFrame::Plain);
    // Pages make thousands of labels: what is already so is not set again (each setter sends
    // events), and both colours go in with one palette.
    if (!text.isEmpty()) label->setText(text);
    label->setFont(fontOf(font));
    QPalette p = label->palette();
    const QColor& fg = colorOf(foreground, ColorType::DEFAULT_TEXT);
    // The parent's colour is copied now: a parent recoloured later does not recolour the label.
    const QColor bg = getBackground(parent);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) p.setColor(g, r, fg);
        for (QPalette::ColorRole r : {QPalette::Window, QPalette::Button}) p.setColor(g, r, bg);
    }
    label->setPalette(p);
    label->setAutoFillBackground(true);
    if (!toolTip.isEmpty()) label->setToolTip(toolTip);
    adoptIntoLayout(label);
    return label;
}

// An empty label with the default font and text colour on the parent's background, used as a
// spacer.
QLabel* WidgetFactory::getSpaceLabel(QWidget* parent) { return getLabel(parent, 0); }

QLabel* WidgetFactory::getImageLabel(QWidget* parent, const QPixmap* image) {
    NullChecker::check("parent", parent);
    NullChecker::check("image", image);
    Ui::checkUiThread();
    auto* label = new QLabel(parent);
    label->setPixmap(*image);
    setBackgroundColor(label, getBackground(parent));
    adoptIntoLayout(label);
    return label;
}

GradientLabel* WidgetFactory::getCLabel(QWidget* parent, int style, const QString& text, const FontType* font,
                                        const std::vector<QColor>& gradientColors, const std::vector<int>& percents,
                                        bool vertical, const QString& toolTip) {
    NullChecker::check("parent", parent);
    Ui::checkUiThread();
    auto* label = new GradientLabel(parent, style);
    if (!text.isEmpty()) label->setText(text);
    label->setFont(fontOf(font));
    // A gradient is used only when there is exactly one more colour than percents; any other
    // pairing, including no colours, gives the parent's plain background.
    if (!gradientColors.empty() && gradientColors.size() == percents.size() + 1)
        label->setGradient(gradientColors, percents, vertical);
    else
        label->setPlainBackground(getBackground(parent));
    if (!toolTip.isEmpty()) label->setToolTip(toolTip);
    adoptIntoLayout(label);
    return label;
}

LinkLabel* WidgetFactory::getLinkLabel(QWidget* parent, int style, const QString& text, const FontType* font,
                                       const ColorType* color, const QString& toolTip) {
    NullChecker::check("parent", parent);
    Ui::checkUiThread();
    auto* link = new LinkLabel(parent, style, fontOf(font));
    link->setBackground(getBackground(parent));
    link->setText(text);
    link->setToolTipText(toolTip);
    beautifyLinkLabel(color, link);
    adoptIntoLayout(link);
    return link;
}

// A disabled link takes PRIMARY, whatever colour was asked for.
void WidgetFactory::beautifyLinkLabel(const ColorType* color, LinkLabel* link) {
    // isEnabled covers the parent chain.
    if (link->isEnabled())
        link->setForeground(colorOf(color, ColorType::LINK));
    else
        link->setForeground(ColorType::PRIMARY.getColor());
}

// The WCAG contrast ratio: each sRGB channel is linearised, the channels are weighted into
// relative luminance, and the lighter luminance plus 0.05 is divided by the darker plus 0.05.
// Black on white gives 1.05 / 0.05 = 21, and two equal colours give 1.
double WidgetFactory::contrastRatio(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor WidgetFactory::legibleOn(const QColor& color, const QColor& background, double ratio) {
    if (contrastRatio(color, background) >= ratio) return color;
    // Towards the end of the scale that lies further from the background.
    const QColor target = contrastRatio(Qt::black, background) >= contrastRatio(Qt::white, background) ? Qt::black : Qt::white;
    QColor shade = color;
    // Blends towards black or white in twenty steps of five percent and stops at the first shade
    // that reaches the ratio; if no step does, the loop ends on the target itself.
    for (int step = 1; step <= 20; ++step) {
        const double t = step / 20.0;
        shade = QColor::fromRgbF(color.redF() + (target.redF() - color.redF()) * t,
                                 color.greenF() + (target.greenF() - color.greenF()) * t,
                                 color.blueF() + (target.blueF() - color.blueF()) * t);
        if (contrastRatio(shade, background) >= ratio) break;
    }
    return shade;
}

// The DISABLE_LINK colour, shaded only as far as legibleOn's default ratio needs to keep it
// readable on background.
QColor WidgetFactory::disabledText(const QColor& background) {
    return legibleOn(ColorType::DISABLE_LINK.getColor(), background);
}

QAbstractButton* WidgetFactory::getButton(QWidget* parent, int style, const FontType* font, const QString& text,
                                          const ColorType* color) {
    NullChecker::check("parent", parent);
    Ui::checkUiThread();
    QAbstractButton* button;
    // CHECK is tested before RADIO, so a style with both gives a check box; a style with neither
    // gives a push button.
    if (style & Style::CHECK)
        button = new QCheckBox(parent);
    else if (style & Style::RADIO)
        button = new QRadioButton(parent);
    else
        button = new QPushButton(parent);
    button->setFont(fontOf(font));
    button->setText(text);
    // setForegroundColor leaves a button's disabled text alone; the lines below set it.
    setForegroundColor(button, colorOf(color, ColorType::DEFAULT_TEXT));
    // Push buttons keep Fusion's own face; check and radio buttons stand on the parent's colour.
    QPalette p = button->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(g, QPalette::Window, getBackground(parent));
    // A disabled button must look disabled: its text greyed, yet readable on its face.
    const QColor face = (style & (Style::CHECK | Style::RADIO)) ? getBackground(parent) : p.color(QPalette::Disabled, QPalette::Button);
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, disabledText(face));
    button->setPalette(p);
    adoptIntoLayout(button);
    return button;
}

// Only the KVO_RSS customer's buttons get the EVEN_ROW colour; for other customers this only
// checks the argument.
void WidgetFactory::addPushButtonColor(QAbstractButton* button) {
    NullChecker::check("button", button);
    if (isKvoRss()) setBackgroundColor(button, ColorType::EVEN_ROW.getColor());
}

// text is a pointer so that null leaves the title unset; the style is not used.
QGroupBox* WidgetFactory::getGroup(QWidget* parent, int style, const QString* text, const FontType* font,
                                   const ColorType* color) {
    NullChecker::check("parent", parent);
    Ui::checkUiThread();
    auto* group = new QGroupBox(parent);
    (void)style;
    setForegroundColor(group, colorOf(color, ColorType::DEFAULT_TEXT));
    setBackgroundColor(group, getBackground(parent));
    if (text != nullptr) group->setTitle(*text);
    group->setFont(fontOf(font));
    adoptIntoLayout(group);
    return group;
}

// Without a background colour the composite takes PRIMARY, not the parent's colour as labels and
// sash forms do.
QWidget* WidgetFactory::getComposite(QWidget* parent, int style, const QColor* background) {
    NullChecker::check("parent", parent);
    Ui::checkUiThread();
    QWidget* composite;
    if (style & Style::BORDER) {
        auto* frame = new QFrame(parent);
        frame->setFrameStyle(QFrame::Box | QFrame::Plain);
        composite = frame;
    } else {
        composite = new QWidget(parent);
    }
    setBackgroundColor(composite, background != nullptr ? *background : ColorType::PRIMARY.getColor());
    adoptIntoLayout(composite);
    return composite;
}

QScrollArea* WidgetFactory::getScrolledComposite(QWidget* parent, int style, const QColor* background) {
    NullChecker::check("parent", parent);
    Ui::checkUiThread();
    auto* area = new QScrollArea(parent);
    if (!(style & Style::BORDER)) area->setFrameShape(QFrame::NoFrame);
    QColor color = background != nullptr ? *background : ColorType::PRIMARY.getColor();
    setBackgroundColor(area, color);
    setBackgroundColor(area->viewport(), color);
    area->setHorizontalScrollBarPolicy((style & Style::H_SCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy((style & Style::V_SCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Each flagged bar starts at 5 in a 0..100 range, with a page step of 10 and a single step of
    // SCROLL_INCREMENT_SIZE.
    for (auto [bit, bar] : {std::pair{Style::H_SCROLL, area->horizontalScrollBar()},
                            std::pair{Style::V_SCROLL, area->verticalScrollBar()}}) {
        if (!(style & bit)) continue;
        bar->setRange(0, 100);
        bar->setValue(5);
        bar->setPageStep(10);
        bar->setSingleStep(SCROLL_INCREMENT_SIZE);
    }
    adoptIntoLayout(area);
    return area;
}

QSplitter* WidgetFactory::getSashForm(QWidget* parent, int style, const QColor* background) {
    NullChecker::check("parent", parent);
    Ui::checkUiThread();
    // VERTICAL stacks the panes top to bottom; without it they sit side by side.
    auto* sash = new QSplitter((style & Style::VERTICAL) ? Qt::Vertical : Qt::Horizontal, parent);
    setBackgroundColor(sash, background != nullptr ? *background : getBackground(parent));
    adoptIntoLayout(sash);
    return sash;
}

QFrame* WidgetFactory::getViewForm(QWidget* parent, int style) {
    NullChecker::check("parent", parent);
    Ui::checkUiThread();
    (void)style;
    auto* form = new QFrame(parent);
    form->setFrameStyle(QFrame::Box | QFrame::Plain);
    adoptIntoLayout(form);
    return form;
}

QListWidget* WidgetFactory::getList(QWidget* parent, int style) {
    NullChecker::check("parent", parent);
    Ui::checkUiThread();
    auto* list = new QListWidget(parent);
    list->setSelectionMode((style & Style::MULTI) ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    adoptIntoLayout(list);
    return list;
}

QComboBox* WidgetFactory::getCombo(QWidget* parent, int style, const std::vector<QString>& items) {
    NullChecker::check("parent", parent);
    Ui::checkUiThread();
    auto* combo = new QComboBox(parent);
    // READ_ONLY allows picking from the list only; without it the text can also be typed.
    combo->setEditable(!(style & Style::READ_ONLY));
    for (const QString& item : items) combo->addItem(item);
    // The last item is selected, so three items select index 2; with no items the index stays -1,
    // which means no selection.
    combo->setCurrentIndex(items.empty() ? -1 : static_cast<int>(items.size()) - 1);
    adoptIntoLayout(combo);
    return combo;
}

QTableWidget* WidgetFactory::getTable(QWidget* parent, int style) {
    NullChecker::check("parent", parent);
    Ui::checkUiThread();
    auto* table = new QTableWidget(parent);
    if (style & Style::FULL_SELECTION) table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    adoptIntoLayout(table);
    return table;
}

// Appends one column per heading after the table's existing columns, each heading aligned as
// labelAlignment reads the style. A null list adds a single column with an empty heading; an empty
// list adds none.
void WidgetFactory::setTableColumn(QTableWidget* table, int style, const std::vector<QString>* headings) {
    NullChecker::check("parent", table);
    Qt::Alignment align = labelAlignment(style);
    auto addColumn = [&](const QString* heading) {
        int column = table->columnCount();
        table->insertColumn(column);
        auto* item = new QTableWidgetItem(heading != nullptr ? *heading : QString());
        item->setTextAlignment(align);
        table->setHorizontalHeaderItem(column, item);
    };
    if (headings == nullptr) {
        addColumn(nullptr);
        return;
    }
    for (const QString& h : *headings) addColumn(&h);
}

QTabWidget* WidgetFactory::getCTabFolder(QWidget* parent, int style) {
    NullChecker::check("parent", parent);
    Ui::checkUiThread();
    (void)style;
    auto* folder = new QTabWidget(parent);
    adoptIntoLayout(folder);
    return folder;
}

QTabWidget* WidgetFactory::getCTabFolder(QWidget* parent, int style, const std::vector<QColor>& selectedBackgrondColors,
                                         const std::vector<int>& percents, bool vertical) {
    NullChecker::check("parent", parent);
    QTabWidget* folder = getCTabFolder(parent, style);
    setBackgroundColor(folder, getBackground(parent));
    // The gradient colours only the selected tab, and only when there is one more colour than
    // percents; otherwise the folder just takes the parent's background.
    if (!selectedBackgrondColors.empty() && selectedBackgrondColors.size() == percents.size() + 1)
        folder->tabBar()->setStyleSheet("QTabBar::tab:selected { background: " +
                                        gradientCss(selectedBackgrondColors, percents, vertical) + "; }");
    return folder;
}

QWidget* WidgetFactory::getCTabItem(QTabWidget* folder, int style, const QString& text, const QFont* font) {
    NullChecker::check("folder", folder);
    Ui::checkUiThread();
    (void)style;
    // Made without a parent: addTab reparents the page into the folder, which then owns it.
    auto* page = new QWidget();
    folder->addTab(page, text);
    // The font goes on the whole tab bar, so each new item resets it for every tab.
    folder->tabBar()->setFont(font != nullptr ? *font : FontType::DEFAULT_BOLD.getFont());
    return page;
}

QProgressBar* WidgetFactory::getProgressBar(QWidget* parent, int style, int maximum) {
    NullChecker::check("parent", parent);
    Ui::checkUiThread();
    auto* bar = new QProgressBar(parent);
    bar->setOrientation((style & Style::VERTICAL) ? Qt::Vertical : Qt::Horizontal);
    bar->setTextVisible(false);
    // INDETERMINATE gives Qt's busy bar with a (0, 0) range and ignores maximum; otherwise a
    // maximum of 0 or below becomes 100.
    if (style & Style::INDETERMINATE)
        bar->setRange(0, 0);
    else
        bar->setRange(0, maximum > 0 ? maximum : 100);
    adoptIntoLayout(bar);
    return bar;
}

namespace {
WidgetFactory::BrowserMaker& browserMaker() {
    static WidgetFactory::BrowserMaker maker;
    return maker;
}
}  // namespace

// An empty maker brings back the plain QTextBrowser; any other maker is used by every later
// getBrowser.
void WidgetFactory::setBrowserMaker(BrowserMaker maker) { browserMaker() = std::move(maker); }

QTextBrowser* WidgetFactory::getBrowser(QWidget* parent, int style) {
    NullChecker::check("parent", parent);
    Ui::checkUiThread();
    QTextBrowser* browser;
    try {
        // A WidgetToolkitError from the maker is logged and raised as
        // UnsupportedOperationException; other exceptions pass through unchanged.
        if (browserMaker()) {
            browser = browserMaker()(parent, style);
        } else {
            browser = new QTextBrowser(parent);
            // Local pages only: links open nothing outside.
            browser->setOpenExternalLinks(false);
        }
    } catch (const WidgetToolkitError& e) {
        LOG().error(std::string("The browser creation failed.  ") + e.what());
        throw UnsupportedOperationException(e.what());
    }
    adoptIntoLayout(browser);
    return browser;
}

QSize WidgetFactory::getLabelTextSize(QWidget* label) {
    NullChecker::check("label", label);
    QString text;
    // GradientLabel is tried first; a widget of neither kind is measured with an empty text.
    if (auto* g = dynamic_cast<GradientLabel*>(label))
        text = g->text();
    else if (auto* l = dynamic_cast<QLabel*>(label))
        text = l->text();
    // TextExpandTabs measures tabs as expanded, and the size spans every line of a multi-line
    // text.
    return QFontMetrics(label->font()).size(Qt::TextExpandTabs, text);
}

}  // namespace vntrinc
