#pragma once
// The customer's look (colours, fonts and gradient percentages of Configuration/Customization) and
// the factory of the program's styled widgets.

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QSize>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "runtime/Exceptions.h"
#include "runtime/ResourceBundle.h"

class QAbstractButton;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QPixmap;
class QProgressBar;
class QScrollArea;
class QSplitter;
class QTableWidget;
class QTabWidget;
class QTextBrowser;
class QWidget;

namespace vntrinc {

class GradientLabel;
class LinkLabel;

// A failure of the widget toolkit itself (a widget it cannot make).
VNTR_DECLARE_EXCEPTION(WidgetToolkitError, RuntimeException)

class WidgetFactory {
public:
    WidgetFactory() = delete;

    static constexpr int CONFIRM_DIALOG = 1;
    static constexpr int ERROR_DIALOG = 2;
    static constexpr int INFORMATION_DIALOG = 3;
    static constexpr int QUESTION_DIALOG = 4;
    static constexpr int WARNING_DIALOG = 5;

    // The bundle's base name below the installation folder.
    static constexpr const char* CUSTOMIZATION_PATH = "Configuration/Customization";

    // The named colours of the bundle. All 26 are made together on the first use, on the UI thread.
    class ColorType {
    public:
        static const ColorType YELLOW_TEXT, GREEN_TEXT, BABY_BLUE, VNT_COLOR, PRIMARY, SECONDARY, DEFAULT_TEXT,
            LINK, HEADING, EVEN_ROW, ODD_ROW, CONFIRMATION_WARNING, CANCEL_BUTTON, TREE_SELECTION, TOOL_BAR,
            FOCUS_BORDER, TABLE_HEADING_TEXT, TABLE_HEADING, TABLE_LINE, GRADIENT_TOP, GRADIENT_MIDDLE,
            GRADIENT_BOTTOM, NAVIGATION_GRADIENT_TOP, NAVIGATION_GRADIENT_MIDDLE, NAVIGATION_GRADIENT_BOTTOM,
            DISABLE_LINK;
        static const std::vector<const ColorType*>& values();

        // The cached colour. Raises the failure that made the set unusable, or IllegalStateException
        // "The display has not been created yet." off the UI thread.
        const QColor& getColor() const;
        // The colour whose key equals name ignoring case; DEFAULT_TEXT for an empty name or no key.
        static const QColor& getColorFromType(std::string_view name);
        std::string toString() const { return key; }
        const char* getKey() const { return key; }

    private:
        constexpr explicit ColorType(const char* k) : key(k) {}
        const char* key;
    };

    // The named fonts: the bundle's face in 20 sizes (the system font for the customer KVO_RSS).
    class FontType {
    public:
        static const FontType DEFAULT, DEFAULT_BOLD, DEFAULT_ITALIC_BOLD, HEADING, HEADING_ITALIC_BOLD, WELCOME,
            DEVICE_CATEGORY, FRIENDLY_NAME, TABLE, TABLE_BOLD, TABLE_ITALIC_BOLD, TABLE_LARGE, TABLE_LARGE_BOLD,
            TABLE_LARGE_ITALIC_BOLD, DETAILS, DETAILS_BOLD, DETAILS_ITALIC_BOLD, SYSINFO_HEADER,
            SYSINFO_HEADER_BOLD, BUTTON;
        static const std::vector<const FontType*>& values();

        static constexpr int NORMAL = 0;
        static constexpr int BOLD = 1;
        static constexpr int ITALIC = 2;

        const QFont& getFont() const;
        // The cache key: the size key, with "_Motif" for the customer KVO_RSS.
        std::string getKey() const;
        const char* getSizeKey() const { return sizeKey; }
        int getStyle() const { return style; }

    private:
        constexpr FontType(int s, const char* k) : style(s), sizeKey(k) {}
        int style;
        const char* sizeKey;
    };

    static int getTopMiddleGradientPercent();
    static int getMiddleBottomGradientPercent();

    // Text widgets. Absent texts are empty; an absent font is FontType::DEFAULT, an absent colour
    // ColorType::DEFAULT_TEXT (ColorType::LINK for links).
    static QLabel* getLabel(QWidget* parent, int style, const QString& text = {}, const FontType* font = nullptr,
                            const ColorType* foreground = nullptr, const QString& toolTip = {});
    static QLabel* getSpaceLabel(QWidget* parent);
    static QLabel* getImageLabel(QWidget* parent, const QPixmap* image);
    static GradientLabel* getCLabel(QWidget* parent, int style, const QString& text, const FontType* font,
                                    const std::vector<QColor>& gradientColors, const std::vector<int>& percents,
                                    bool vertical, const QString& toolTip = {});
    static LinkLabel* getLinkLabel(QWidget* parent, int style, const QString& text = {}, const FontType* font = nullptr,
                                   const ColorType* color = nullptr, const QString& toolTip = {});
    // A push button (a check box with Style::CHECK, a radio button with Style::RADIO).
    static QAbstractButton* getButton(QWidget* parent, int style, const FontType* font = nullptr,
                                      const QString& text = {}, const ColorType* color = nullptr);
    static void addPushButtonColor(QAbstractButton* button);
    static QGroupBox* getGroup(QWidget* parent, int style, const QString* text = nullptr, const FontType* font = nullptr,
                               const ColorType* color = nullptr);

    // Containers. An absent background is PRIMARY (the parent's for a sash form).
    static QWidget* getComposite(QWidget* parent, int style, const QColor* background = nullptr);
    static QScrollArea* getScrolledComposite(QWidget* parent, int style, const QColor* background = nullptr);
    static QSplitter* getSashForm(QWidget* parent, int style, const QColor* background = nullptr);
    static QFrame* getViewForm(QWidget* parent, int style);

    static QListWidget* getList(QWidget* parent, int style);
    static QComboBox* getCombo(QWidget* parent, int style, const std::vector<QString>& items = {});
    static QTableWidget* getTable(QWidget* parent, int style);
    // No headings: one column without a heading; else one column per heading.
    static void setTableColumn(QTableWidget* table, int style, const std::vector<QString>* headings);
    static QTabWidget* getCTabFolder(QWidget* parent, int style);
    static QTabWidget* getCTabFolder(QWidget* parent, int style, const std::vector<QColor>& selectedBackgrondColors,
                                     const std::vector<int>& percents, bool vertical);
    // A tab of folder: returns its page.
    static QWidget* getCTabItem(QTabWidget* folder, int style, const QString& text, const QFont* font = nullptr);

    // Maximum below 1: 100. Style::INDETERMINATE makes a running bar.
    static QProgressBar* getProgressBar(QWidget* parent, int style, int maximum);
    // A browser of local HTML. Raises UnsupportedOperationException with the toolkit's text when
    // the toolkit cannot make one.
    static QTextBrowser* getBrowser(QWidget* parent, int style);
    using BrowserMaker = std::function<QTextBrowser*(QWidget* parent, int style)>;
    // Replaces how browsers are made (a maker may raise WidgetToolkitError); empty restores Qt's.
    static void setBrowserMaker(BrowserMaker maker);
    // The size of the label's text in its font, line breaks and tabs included.
    static QSize getLabelTextSize(QWidget* label);

    // Colours for every palette group, so disabled widgets keep them; a button's disabled text
    // stays greyed.
    static void setForegroundColor(QWidget* widget, const QColor& color);
    static void setBackgroundColor(QWidget* widget, const QColor& color);
    // The colour a widget shows as its background.
    static QColor getBackground(const QWidget* widget);
    // The contrast ratio of two colours by their relative luminance, 1 to 21.
    static double contrastRatio(const QColor& a, const QColor& b);
    // color, or the nearest shade of it towards black (white on a dark background) that keeps at
    // least the ratio against background: a disabled text stays readable whatever the customer's
    // colours are.
    static QColor legibleOn(const QColor& color, const QColor& background, double ratio = MINIMUM_CONTRAST);
    static constexpr double MINIMUM_CONTRAST = 4.5;
    // The text colour of a disabled button or link on background.
    static QColor disabledText(const QColor& background);

private:
    static std::string getString(const std::string& key);
    static const ResourceBundle& bundle();
    static int getPercent(const char* key);
    static void beautifyLinkLabel(const ColorType* color, LinkLabel* link);
    friend class ColorType;
    friend class FontType;
};

}  // namespace vntrinc
