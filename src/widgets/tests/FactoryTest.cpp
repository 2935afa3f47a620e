/*
 * Tests for WidgetFactory and GridLayout that build widgets on real parents and check what they
 * show: fonts and palette colours, backgrounds copied from a parent, gradient bands read back from
 * a grabbed image, link and push button colours per customer, the defaults of scroll areas,
 * progress bars, combos, tables and groups, a browser maker that throws, text sizes, grid
 * placement, wrapping and elision, and the contrast of disabled text. Each test holds a
 * vntrtest::StagedLook for its whole span. The helpers read a foreground from the palette, make a
 * parent with a set background, and compare pixels with a tolerance.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextBrowser>

#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "runtime/Settings.h"
#include "runtime/VMArgumentsManager.h"
#include "widgets/GradientLabel.h"
#include "widgets/GridLayout.h"
#include "widgets/LinkLabel.h"
#include "widgets/Style.h"
#include "widgets/WidgetFactory.h"

using namespace vntrinc;
using C = WidgetFactory::ColorType;
using F = WidgetFactory::FontType;

namespace {
// Reads the WindowText role of the given colour group; Active by default, and the tests pass
// Disabled to check that disabled widgets keep or change their colours.
QColor fg(QWidget* w, QPalette::ColorGroup g = QPalette::Active) { return w->palette().color(g, QPalette::WindowText); }
// The new widget is a Qt child of owner, so it is deleted with it; its background is set through
// the factory so that widgets later made on it can copy that colour.
QWidget* coloredParent(QWidget* owner, QColor c) {
    auto* parent = new QWidget(owner);
    WidgetFactory::setBackgroundColor(parent, c);
    return parent;
}
// Gradients are sampled at pixel centres: the ends are a few steps off their colour.
::testing::AssertionResult near(QRgb pixel, const QColor& expected) {
    QColor got(pixel);
    // Each channel may be off by up to 8: an expected (128, 128, 0) passes for a sampled (125,
    // 130, 0) but not for (118, 128, 0).
    if (std::abs(got.red() - expected.red()) <= 8 && std::abs(got.green() - expected.green()) <= 8 &&
        std::abs(got.blue() - expected.blue()) <= 8)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got.name().toStdString() << " is not near " << expected.name().toStdString();
}
}  // namespace

// A label made with Style::NONE and no text takes the default font and text colour, and its
// background is the parent's colour at creation time.
TEST(WidgetFactory, ABareLabelTakesTheDefaultsAndCopiesTheParentsBackgroundOnce) {
    vntrtest::StagedLook look;
    QWidget window;
    QWidget* parent = coloredParent(&window, QColor(10, 20, 30));
    QLabel* label = WidgetFactory::getLabel(parent, Style::NONE);
    EXPECT_EQ(label->text(), "");
    EXPECT_EQ(label->toolTip(), "");
    EXPECT_EQ(label->font(), F::DEFAULT.getFont());
    EXPECT_EQ(fg(label), C::DEFAULT_TEXT.getColor());
    // The label reports the parent's colour even though only the parent's background was set.
    EXPECT_EQ(WidgetFactory::getBackground(label), QColor(10, 20, 30));
    // A later change of the parent is not followed.
    WidgetFactory::setBackgroundColor(parent, QColor(200, 0, 0));
    EXPECT_EQ(WidgetFactory::getBackground(label), QColor(10, 20, 30));
    // Disabled widgets keep the colours.
    parent->setEnabled(false);
    EXPECT_EQ(fg(label, QPalette::Disabled), C::DEFAULT_TEXT.getColor());
}

// Each null argument fails with an exception that names the variable; the final check shows that
// no refused call left a child under window.
TEST(WidgetFactory, MissingParentsAndImagesAreRefusedByName) {
    vntrtest::StagedLook look;
    QWidget window;
    EXPECT_EQ(vntrtest::failureOf([] { WidgetFactory::getLabel(nullptr, 0); }),
              "NullPointerException: The variable \"parent\" cannot be null.");
    EXPECT_EQ(vntrtest::failureOf([&] { WidgetFactory::getImageLabel(&window, nullptr); }),
              "NullPointerException: The variable \"image\" cannot be null.");
    EXPECT_EQ(vntrtest::failureOf([] { WidgetFactory::getCTabItem(nullptr, 0, "x"); }),
              "NullPointerException: The variable \"folder\" cannot be null.");
    EXPECT_EQ(vntrtest::failureOf([] { WidgetFactory::addPushButtonColor(nullptr); }),
              "NullPointerException: The variable \"button\" cannot be null.");
    EXPECT_EQ(vntrtest::failureOf([] { WidgetFactory::getLabelTextSize(nullptr); }),
              "NullPointerException: The variable \"label\" cannot be null.");
    EXPECT_TRUE(window.children().isEmpty());
}

// One row: the colours and percents handed to getCLabel, and whether the label should paint bands.
struct GradientCase {
    std::vector<QColor> colors;
    std::vector<int> percents;
    bool gradient;
};

// Exactly one colour more than percents paints the gradient; anything else the parent's colour.
TEST(WidgetFactory, GradientLabelsPaintTheirBandsOrThePlainParentBackground) {
    vntrtest::StagedLook look;
    const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), parentColour(1, 2, 3);
    // Only three colours with two percents give a gradient; equal counts, no colours at all, or
    // two colours with no percents fall back to the parent's colour.
    const GradientCase cases[] = {
        {{red, green, blue}, {50, 100}, true},
        {{red, green, blue}, {50, 80, 100}, false},
        {{}, {}, false},
        {{red, green}, {}, false},
    };
    for (const GradientCase& c : cases) {
        QWidget window;
        QWidget* parent = coloredParent(&window, parentColour);
        GradientLabel* label = WidgetFactory::getCLabel(parent, Style::LEFT, QString(), nullptr, c.colors, c.percents, true);
        EXPECT_EQ(label->hasGradient(), c.gradient);
        label->resize(40, 100);
        QImage image = label->grab().toImage();
        if (c.gradient) {
            // The label is 100 pixels tall and the bands run down it: red at y 0 blends to green
            // at 50 percent, so y 25 is about halfway (128, 128, 0), and green then blends to blue
            // by y 99.
            EXPECT_TRUE(near(image.pixel(20, 0), red));
            EXPECT_TRUE(near(image.pixel(20, 25), QColor(128, 128, 0)));
            EXPECT_TRUE(near(image.pixel(20, 49), green));
            EXPECT_TRUE(near(image.pixel(20, 99), blue));
        } else {
            // The streamed counts tell the failing row apart, since the rows share their colours.
            EXPECT_EQ(QColor(image.pixel(20, 50)), parentColour) << c.colors.size() << "/" << c.percents.size();
        }
    }
    // Percents past the first band leave the last colour to the end.
    QWidget window;
    // With percents 40 and 60 the last band ends at y 60, so y 99 lies in the plain remainder and
    // must be exactly blue, with no tolerance.
    GradientLabel* label = WidgetFactory::getCLabel(&window, 0, "", nullptr, {red, green, blue}, {40, 60}, true);
    label->resize(10, 100);
    QImage image = label->grab().toImage();
    ASSERT_EQ(image.size(), QSize(10, 100));
    EXPECT_EQ(QColor(image.pixel(5, 99)), blue);
}

TEST(WidgetFactory, LinksTakeTheirColourOrPrimaryWhenDisabled) {
    vntrtest::StagedLook look;
    QWidget window;
    LinkLabel* plain = WidgetFactory::getLinkLabel(&window, 0, "a");
    // A given colour and tooltip go to the inner label; the LinkLabel itself keeps no tooltip.
    LinkLabel* coloured = WidgetFactory::getLinkLabel(&window, 0, "b", nullptr, &C::HEADING, "tip");
    EXPECT_EQ(plain->getForeground(), C::LINK.getColor());
    EXPECT_EQ(coloured->getForeground(), C::HEADING.getColor());
    EXPECT_EQ(fg(coloured->getLabel()), C::HEADING.getColor());
    EXPECT_EQ(coloured->getLabel()->toolTip(), "tip");
    EXPECT_EQ(coloured->toolTip(), "");
    QWidget* disabledParent = new QWidget(&window);
    disabledParent->setEnabled(false);
    // A link made under a disabled parent ignores the colour it is given and shows PRIMARY, in the
    // Disabled group as well.
    LinkLabel* disabled = WidgetFactory::getLinkLabel(disabledParent, 0, "c", nullptr, &C::HEADING);
    EXPECT_EQ(disabled->getForeground(), C::PRIMARY.getColor());
    EXPECT_EQ(fg(disabled->getLabel(), QPalette::Disabled), C::PRIMARY.getColor());
}

// Without the kvo_rss customer, addPushButtonColor leaves the button's Button colour and its text
// as they were.
TEST(WidgetFactory, PushButtonsKeepTheirFaceButForKvoRss) {
    vntrtest::StagedLook look;
    QWidget window;
    QWidget* parent = coloredParent(&window, QColor(9, 9, 9));
    QAbstractButton* other = WidgetFactory::getButton(parent, Style::PUSH, nullptr, "OK");
    QColor before = other->palette().color(QPalette::Button);
    WidgetFactory::addPushButtonColor(other);
    EXPECT_EQ(other->palette().color(QPalette::Button), before);
    EXPECT_EQ(other->text(), "OK");
}

TEST(WidgetFactory, PushButtonsOfKvoRssStandOnTheEvenRowColour) {
    vntrtest::StagedLook look;
    // Setting the customer before the button is made switches addPushButtonColor to EVEN_ROW and
    // keeps the application font.
    Settings::set(VMArgumentsManager::CUSTOMER, "kvo_rss");
    QWidget window;
    QAbstractButton* kvo = WidgetFactory::getButton(&window, Style::PUSH);
    WidgetFactory::addPushButtonColor(kvo);
    EXPECT_EQ(kvo->palette().color(QPalette::Button), C::EVEN_ROW.getColor());
    EXPECT_EQ(kvo->font(), QApplication::font());
}

TEST(WidgetFactory, ScrollBarsProgressBarsCombosTablesAndGroups) {
    vntrtest::StagedLook look;
    QWidget window;
    // A vertical scrolled composite starts at value 5 in the range 0 to 100, with a page of 10 and
    // a step of 5; it has no horizontal bar, and its viewport takes PRIMARY.
    QScrollArea* vertical = WidgetFactory::getScrolledComposite(&window, Style::V_SCROLL);
    QScrollBar* bar = vertical->verticalScrollBar();
    EXPECT_EQ(std::vector<int>({bar->value(), bar->minimum(), bar->maximum(), bar->pageStep(), bar->singleStep()}),
              std::vector<int>({5, 0, 100, 10, 5}));
    EXPECT_EQ(vertical->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(WidgetFactory::getBackground(vertical->viewport()), C::PRIMARY.getColor());

    struct BarCase {
        int style, maximum, expectedMax;
    };
    // A maximum of zero or less becomes 100, a positive one is kept even when it is 1, and
    // INDETERMINATE gives a maximum of 0, which with a minimum of 0 is QProgressBar's busy mode.
    for (BarCase c : {BarCase{0, 0, 100}, BarCase{0, -5, 100}, BarCase{0, 250, 250}, BarCase{0, 1, 1},
                      BarCase{Style::INDETERMINATE, 100, 0}}) {
        QProgressBar* p = WidgetFactory::getProgressBar(&window, c.style, c.maximum);
        EXPECT_EQ(p->minimum(), 0);
        EXPECT_EQ(p->maximum(), c.expectedMax) << c.maximum;
    }

    QComboBox* three = WidgetFactory::getCombo(&window, Style::READ_ONLY, {"a", "b", "c"});
    // A combo with items selects the last one, index 2 of three; an empty one has no current
    // index.
    EXPECT_EQ(three->currentIndex(), 2);
    QComboBox* none = WidgetFactory::getCombo(&window, Style::READ_ONLY, {});
    EXPECT_EQ(none->count(), 0);
    EXPECT_EQ(none->currentIndex(), -1);

    QTableWidget* table = WidgetFactory::getTable(&window, 0);
    // Null headings still add one column, two headings add two more (1 + 2 = 3, the last header
    // reading "Value"), and an empty list adds none.
    WidgetFactory::setTableColumn(table, 0, nullptr);
    EXPECT_EQ(table->columnCount(), 1);
    std::vector<QString> headings{"Name", "Value"};
    WidgetFactory::setTableColumn(table, 0, &headings);
    EXPECT_EQ(table->columnCount(), 3);
    EXPECT_EQ(table->horizontalHeaderItem(2)->text(), "Value");
    std::vector<QString> empty;
    WidgetFactory::setTableColumn(table, 0, &empty);
    EXPECT_EQ(table->columnCount(), 3);

    QGroupBox* group = WidgetFactory::getGroup(&window, 0);
    EXPECT_EQ(group->title(), "");
    EXPECT_EQ(group->font(), F::DEFAULT.getFont());
}

TEST(WidgetFactory, ABrowserTheToolkitCannotMakeIsAnUnsupportedOperation) {
    vntrtest::StagedLook look;
    QWidget window;
    EXPECT_NE(WidgetFactory::getBrowser(&window, 0), nullptr);
    // The maker replaces the browser's construction: a WidgetToolkitError it throws comes back as
    // an UnsupportedOperationException with the same message and is logged.
    WidgetFactory::setBrowserMaker([](QWidget*, int) -> QTextBrowser* { throw WidgetToolkitError("No more handles"); });
    EXPECT_EQ(vntrtest::failureOf([&] { WidgetFactory::getBrowser(&window, 0); }),
              "UnsupportedOperationException: No more handles");
    EXPECT_TRUE(vntrtest::containsLine(look.staged.logFile(), "The browser creation failed.  No more handles"));
    // Resetting the maker gives later tests the factory's own browser again.
    WidgetFactory::setBrowserMaker({});
}

TEST(WidgetFactory, TextSizesCountLineBreaksAndTabs) {
    vntrtest::StagedLook look;
    QWidget window;
    QLabel* one = WidgetFactory::getLabel(&window, 0, "Text");
    QLabel* two = WidgetFactory::getLabel(&window, 0, "Text\nText");
    QLabel* tab = WidgetFactory::getLabel(&window, 0, "\tText");
    QSize s1 = WidgetFactory::getLabelTextSize(one);
    // A line break makes the measured text taller and a leading tab makes it wider.
    EXPECT_GT(WidgetFactory::getLabelTextSize(two).height(), s1.height());
    EXPECT_GT(WidgetFactory::getLabelTextSize(tab).width(), s1.width());
    // A gradient label with the same text measures the same as a plain label.
    GradientLabel* c = WidgetFactory::getCLabel(&window, 0, "Text", nullptr, {}, {}, true);
    EXPECT_EQ(WidgetFactory::getLabelTextSize(c), s1);
}

TEST(GridLayout, ChildrenFillTheCellsInOrderWithTheirData) {
    vntrtest::StagedLook look;
    QWidget window;
    // The grid has two columns and places children in the order they were made: a and b fill row
    // 0, the two-column span takes all of row 1, so d starts row 2.
    GridLayout* grid = GridLayout::install(&window, 2);
    QLabel* a = WidgetFactory::getLabel(&window, 0, "a");
    QLabel* b = WidgetFactory::getLabel(&window, 0, "b");
    QLabel* wide = WidgetFactory::getLabel(&window, 0, "wide");
    GridData span(GridData::FILL_HORIZONTAL);
    span.horizontalSpan = 2;
    setLayoutData(wide, span);
    QLabel* d = WidgetFactory::getLabel(&window, 0, "d");
    auto cell = [&](QWidget* w) {
        int r, c, rs, cs;
        grid->getItemPosition(grid->indexOf(w), &r, &c, &rs, &cs);
        return std::vector<int>{r, c, cs};
    };
    EXPECT_EQ(cell(a), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(cell(b), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(cell(wide), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(cell(d), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(grid->contentsMargins(), QMargins(5, 5, 5, 5));
    EXPECT_EQ(grid->horizontalSpacing(), 5);
    EXPECT_EQ(grid->verticalSpacing(), 5);
    window.resize(300, 200);
    window.show();
    grid->activate();
    // The width is 300 less the margins of 5 on each side, which gives 290.
    EXPECT_EQ(wide->width(), 290);
}

// A row's shading is as tall as the row: a one-line shaded cell that fills its cell grows to a
// wrapped neighbour's height; one that does not fill keeps its own.
TEST(GridLayout, AFillingShadedCellTakesTheRowsHeight) {
    vntrtest::StagedLook look;
    QWidget window;
    // Three columns put filling, tall and centred on one row.
    GridLayout::install(&window, 3);
    GradientLabel* filling = WidgetFactory::getCLabel(&window, Style::LEFT, "CPU Register Test", nullptr,
                                                      {Qt::lightGray, Qt::white}, {100}, false);
    setLayoutData(filling, GridData(GridData::HORIZONTAL_ALIGN_FILL | GridData::VERTICAL_ALIGN_FILL));
    QLabel* tall = WidgetFactory::getLabel(&window, Style::WRAP, "One\nTwo\nThree\nFour");
    GradientLabel* centred = WidgetFactory::getCLabel(&window, Style::LEFT, "---", nullptr, {Qt::lightGray, Qt::white},
                                                      {100}, false);
    setLayoutData(centred, GridData(GridData::HORIZONTAL_ALIGN_FILL | GridData::VERTICAL_ALIGN_CENTER));
    window.show();
    window.layout()->activate();
    // Guards the test: the neighbour must be more than two of filling's lines tall, or the equal
    // heights below would prove nothing.
    ASSERT_GT(tall->height(), 2 * filling->sizeHint().height());
    EXPECT_EQ(filling->geometry().top(), tall->geometry().top());
    EXPECT_EQ(filling->height(), tall->height());
    EXPECT_EQ(centred->height(), centred->sizeHint().height());
}

// A gradient label made to wrap is as tall as its lines at the width it gets, at least a line; one
// that does not wrap ends a text too long for it in an ellipsis instead of cutting a letter.
TEST(WidgetFactory, GradientLabelsWrapOrEndInAnEllipsis) {
    vntrtest::StagedLook look;
    QWidget parent;
    const QString text = "Checks that each logical processor runs the arithmetic, logic and memory instructions the "
                         "program was given, and compares the results";
    // At width 4000 the text fits on one line, under two lines plus the indents; at 200 it needs
    // at least three lines.
    GradientLabel* wrapping = WidgetFactory::getCLabel(&parent, Style::LEFT | Style::WRAP, text, &F::DETAILS, {}, {}, false);
    const int line = wrapping->fontMetrics().lineSpacing();
    EXPECT_TRUE(wrapping->hasHeightForWidth());
    EXPECT_LT(wrapping->heightForWidth(4000), 2 * line + 2 * GradientLabel::INDENT);
    EXPECT_GE(wrapping->heightForWidth(200), 3 * line);
    // The minimum width is bounded by the longest word rather than the whole text, and the minimum
    // height is one line.
    EXPECT_LT(wrapping->minimumSizeHint().width(), 200) << "the longest word, not the whole text";
    EXPECT_LT(wrapping->minimumSizeHint().height(), 2 * line + 2 * GradientLabel::INDENT)
        << "one line: a layout takes the height for the width it gives from heightForWidth";
    wrapping->resize(200, wrapping->heightForWidth(200));
    EXPECT_EQ(wrapping->shownText(), text);

    GradientLabel* single = WidgetFactory::getCLabel(&parent, Style::LEFT, text, &F::DETAILS, {}, {}, false);
    EXPECT_FALSE(single->hasHeightForWidth());
    single->resize(200, single->sizeHint().height());
    // Too narrow a single-line label ends its text in U+2026 and keeps it within the 200 pixels;
    // at its size hint the whole text shows again.
    EXPECT_TRUE(single->shownText().endsWith(QChar(0x2026))) << single->shownText().toStdString();
    EXPECT_LE(single->fontMetrics().horizontalAdvance(single->shownText()), 200);
    single->resize(single->sizeHint());
    EXPECT_EQ(single->shownText(), text);
}

// Disabled texts keep a contrast of 4.5 to 1 on their background, whatever the customer's colours.
TEST(WidgetFactory, DisabledTextsStayReadable) {
    vntrtest::StagedLook look;
    struct Case {
        QColor color, background;
    };
    // Each row pairs a text colour with a background, in the first three cases short of 4.5 to 1.
    const Case cases[] = {
        {QColor("#F2F5F9"), QColor("#E4EEF8")},  // a pale row colour on the navigation's blue
        {QColor("#8A8A8A"), QColor("#FFFFFF")},
        {QColor("#8A8A8A"), QColor("#E4EEF8")},
        {QColor("#303030"), QColor("#202020")},  // a dark background: towards white
        {QColor("#1A1A1A"), QColor("#FFFFFF")},  // readable already: kept
    };
    for (const Case& c : cases) {
        // legibleOn must reach a ratio of at least 4.5, and must return a colour that already
        // reaches it unchanged.
        const QColor shown = WidgetFactory::legibleOn(c.color, c.background);
        EXPECT_GE(WidgetFactory::contrastRatio(shown, c.background), 4.5) << c.color.name().toStdString();
        if (WidgetFactory::contrastRatio(c.color, c.background) >= 4.5) {
            EXPECT_EQ(shown, c.color);
        }
    }
    // The ratio is 21 for black on white: (1 + 0.05) / (0 + 0.05) from the relative luminances.
    EXPECT_NEAR(WidgetFactory::contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    // A disabled button's text is greyed apart from its enabled text, and stays so when a colour
    // is set on the button later.
    QWidget parent;
    QAbstractButton* button = WidgetFactory::getButton(&parent, Style::PUSH, nullptr, "Cancel");
    // The colour is set after the button is made, and the disabled ButtonText must still differ
    // from the active one and keep 4.5 to 1 on the disabled Button colour.
    WidgetFactory::setForegroundColor(button, C::CANCEL_BUTTON.getColor());
    const QPalette p = button->palette();
    EXPECT_NE(p.color(QPalette::Disabled, QPalette::ButtonText), p.color(QPalette::Active, QPalette::ButtonText));
    EXPECT_GE(WidgetFactory::contrastRatio(p.color(QPalette::Disabled, QPalette::ButtonText),
                                           p.color(QPalette::Disabled, QPalette::Button)),
              4.5);
}
