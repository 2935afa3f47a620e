/*
 * Drives a LinkLabel inside a real, shown window through keyboard focus, mouse clicks, hover
 * events, size computation and accessibility, and checks CursorManager's cursor cache. LinkWindow
 * builds a window with a button before and after the link and registers one Recorder as selection,
 * mouse and mouse-track listener. Recorder turns each callback into a short string, so a test can
 * compare the whole event sequence at once. Pixel checks grab the link into an image and look for
 * its exact foreground colour, in the leftmost column for the focus rectangle and just below the
 * text for the underline.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <thread>

#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "widgets/CursorManager.h"
#include "widgets/LinkLabel.h"
#include "widgets/Style.h"
#include "widgets/WidgetFactory.h"

using namespace vntrinc;

namespace {

// Records events in arrival order; mouseDown appends the button number, so a left press reads
// "down1".
struct Recorder : SelectionListener, MouseListener, MouseTrackListener {
    std::vector<std::string> events;
    void widgetSelected(const LinkSelectionEvent&) override { events.push_back("selected"); }
    void widgetDefaultSelected(const LinkSelectionEvent&) override { events.push_back("default"); }
    void mouseDown(const LinkMouseEvent& e) override { events.push_back("down" + std::to_string(e.button)); }
    void mouseUp(const LinkMouseEvent&) override { events.push_back("up"); }
    void mouseDoubleClick(const LinkMouseEvent&) override { events.push_back("double"); }
    void mouseEnter(const LinkMouseEvent&) override { events.push_back("enter"); }
    void mouseExit(const LinkMouseEvent&) override { events.push_back("exit"); }
};

// A window with a button, the link and another button, shown and active.
struct LinkWindow {
    QWidget window;
    QPushButton* before;
    LinkLabel* link;
    QPushButton* after;
    // One object serves all three listener interfaces, so a single vector shows how selection and
    // mouse events interleave.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    LinkWindow() {
        auto* layout = new QVBoxLayout(&window);
        before = new QPushButton("before", &window);
        layout->addWidget(before);
        link = WidgetFactory::getLinkLabel(&window, 0, "Device manager", nullptr, nullptr, "Opens it");
        layout->addWidget(link, 0, Qt::AlignLeft);
        after = new QPushButton("after", &window);
        layout->addWidget(after);
        link->addSelectionListener(recorder);
        link->addMouseListener(recorder);
        link->addMouseTrackListener(recorder);
        window.show();
        // Activating the window and focusing the before button lets one Tab move the focus onto
        // the link; the constructor waits until the window is active so that key events reach it.
        QApplication::setActiveWindow(&window);
        before->setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    QImage image() { return link->grab().toImage(); }
    // Column 0 lies in the link's left padding where no text is drawn, so a pixel of the
    // foreground colour there comes from the focus rectangle.
    bool foregroundInColumn(int x) {
        QImage img = image();
        for (int y = 0; y < img.height(); ++y)
            if (QColor(img.pixel(x, y)) == link->getForeground()) return true;
        return false;
    }
    bool underline() {
        QImage img = image();
        // Samples the middle of the label two pixels below its height, in the link's coordinates,
        // where the hover underline is drawn; only an exact colour match counts.
        int y = link->getLabel()->height() + 2;
        int x = link->getLabel()->width() / 2;
        return QColor(img.pixel(x, y)) == link->getForeground();
    }
};

}  // namespace

// Tabbing into the link and out again each fires exactly one selection event, and the focus
// rectangle is drawn only while the link holds the focus.
TEST(LinkLabel, TabBringsTheFocusRectangleAndOneSelectionEachWay) {
    vntrtest::StagedLook look;
    LinkWindow w;
    EXPECT_FALSE(w.foregroundInColumn(0));
    QTest::keyClick(&w.window, Qt::Key_Tab);
    EXPECT_TRUE(w.link->hasFocus());
    EXPECT_TRUE(w.link->getSelection());
    EXPECT_TRUE(w.foregroundInColumn(0));
    EXPECT_EQ(w.recorder->events, std::vector<std::string>{"selected"});
    QTest::keyClick(&w.window, Qt::Key_Tab);
    EXPECT_TRUE(w.after->hasFocus());
    EXPECT_FALSE(w.link->getSelection());
    EXPECT_FALSE(w.foregroundInColumn(0));
    EXPECT_EQ(w.recorder->events, (std::vector<std::string>{"selected", "selected"}));
}

TEST(LinkLabel, EnterSelectsByDefaultAndKeysKeepTheFocus) {
    vntrtest::StagedLook look;
    LinkWindow w;
    // The focus is set before the events are cleared, so its selection event is not counted;
    // afterwards only Return and Enter add events, one default selection each.
    w.link->setFocus();
    w.recorder->events.clear();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Down, Qt::Key_Up, Qt::Key_Right, Qt::Key_PageDown}) {
        QTest::keyClick(w.link, key);
        // None of the six keys, arrows and PageDown included, moves the focus away from the link.
        EXPECT_TRUE(w.link->hasFocus()) << key;
    }
    EXPECT_EQ(w.recorder->events, (std::vector<std::string>{"default", "default"}));
}

TEST(LinkLabel, MouseListenersHearTheTextOnly) {
    vntrtest::StagedLook look;
    LinkWindow w;
    QLabel* text = w.link->getLabel();
    // Mouse listeners hear only the inner label: a click at (3,3) inside the text gives one left
    // press and one release.
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(w.recorder->events, (std::vector<std::string>{"down1", "up"}));
    w.recorder->events.clear();
    // A double click: press and release, then the second press arrives as a double click and
    // counts as a press.
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseDClick(text, Qt::LeftButton, {}, QPoint(3, 3));
    // Only counts are compared, two left presses and one double click across the click and the
    // double click.
    EXPECT_EQ(std::count(w.recorder->events.begin(), w.recorder->events.end(), "down1"), 2);
    EXPECT_EQ(std::count(w.recorder->events.begin(), w.recorder->events.end(), "double"), 1);
    w.recorder->events.clear();
    // The margin: left of the text and in the spacer beyond it.
    QTest::mouseClick(w.link, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(w.link, Qt::LeftButton, {}, QPoint(w.link->width() - 1, w.link->height() - 1));
    EXPECT_TRUE(w.recorder->events.empty());
    // The tooltip sits on the inner label only, so it shows over the text but not over the
    // padding.
    EXPECT_EQ(text->toolTip(), "Opens it");
    EXPECT_EQ(w.link->toolTip(), "");
}

TEST(LinkLabel, HoverOverTheTextUnderlinesIt) {
    vntrtest::StagedLook look;
    LinkWindow w;
    QLabel* text = w.link->getLabel();
    EXPECT_FALSE(w.underline());
    // Synthetic enter and leave events go straight to the label, so the result does not depend on
    // where the real pointer is.
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QApplication::sendEvent(text, &enter);
    EXPECT_TRUE(w.link->isMouseOverText());
    EXPECT_TRUE(w.underline());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(text, &leave);
    EXPECT_FALSE(w.underline());
    // Over the margin nothing changes.
    QEnterEvent margin(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(w.link, &margin);
    EXPECT_FALSE(w.link->isMouseOverText());
    EXPECT_FALSE(w.underline());
    // The margin enter sent to the outer widget added nothing, so the track listener heard exactly
    // the label's one enter and one exit.
    EXPECT_EQ(w.recorder->events, (std::vector<std::string>{"enter", "exit"}));
}

TEST(LinkLabel, SizesAddThePaddingToTheText) {
    vntrtest::StagedLook look;
    QWidget window;
    LinkLabel* link = WidgetFactory::getLinkLabel(&window, 0, "Some link");
    QSize natural = link->getLabel()->sizeHint();
    // computeSize adds 4 to the label's natural width and 6 to its height; asked for natural width
    // plus 100, e.g. 60 plus 100, it gives 164 wide with the same natural height plus 6.
    EXPECT_EQ(link->computeSize(-1, -1), natural + QSize(4, 6));
    EXPECT_EQ(link->computeSize(natural.width() + 100, -1), QSize(natural.width() + 104, natural.height() + 6));
    // A LinkLabel built directly with two default fonts adds only 3 to the height.
    LinkLabel hover(&window, 0, QFont(), QFont());
    hover.setText("Some link");
    EXPECT_EQ(hover.computeSize(-1, -1).height(), hover.getLabel()->sizeHint().height() + 3);
    // Null listeners are refused with a NullPointerException naming the parameter.
    EXPECT_EQ(vntrtest::failureOf([&] { link->addSelectionListener(nullptr); }),
              "NullPointerException: The variable \"listener\" cannot be null.");
    EXPECT_EQ(vntrtest::failureOf([&] { link->addMouseListener(nullptr); }),
              "NullPointerException: The variable \"listener\" cannot be null.");
    EXPECT_EQ(link->accessibleName(), "Some link");
}

TEST(CursorManager, CursorsAreMadeOnceAndOnlyOnTheUiThread) {
    std::string failure;
    // On a worker thread getCursor fails before anything is cached, as the count of 0 shows.
    std::thread worker([&] { failure = vntrtest::failureOf([] { CursorManager::HAND.getCursor(); }); });
    worker.join();
    EXPECT_EQ(failure, "IllegalStateException: The display has not been created yet.");
    EXPECT_EQ(CursorManager::cachedCount(), 0);
    EXPECT_EQ(&CursorManager::HAND.getCursor(), &CursorManager::HAND.getCursor());
    EXPECT_NE(&CursorManager::HAND.getCursor(), &CursorManager::ARROW.getCursor());
    EXPECT_EQ(CursorManager::HAND.getCursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(CursorManager::APPSTARTING.getCursor().shape(), Qt::BusyCursor);
    EXPECT_EQ(CursorManager::HELP.getCursor().shape(), Qt::WhatsThisCursor);
    // HAND, ARROW, APPSTARTING and HELP were each asked for at least once, and repeated calls
    // return the same object, so exactly four cursors were made.
    EXPECT_EQ(CursorManager::cachedCount(), 4);
}

// A screen reader meets one read-only text with the link's text and tooltip, standing where the
// text stands, and a hit test in the link's window finds the link there.
TEST(LinkLabel, ScreenReadersMeetOneReadOnlyTextWhereTheTextStands) {
    vntrtest::StagedLook look;
    LinkWindow w;
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(w.link);
    ASSERT_NE(link, nullptr);
    // The link is exposed as a single read-only editable text with no children, named by its text
    // and described by its tooltip.
    EXPECT_EQ(link->role(), QAccessible::EditableText);
    EXPECT_TRUE(link->state().readOnly);
    EXPECT_EQ(link->text(QAccessible::Name), "Device manager");
    EXPECT_EQ(link->text(QAccessible::Description), "Opens it");
    EXPECT_EQ(link->childCount(), 0);
    QLabel* text = w.link->getLabel();
    // Its rectangle is the label's rectangle on screen, not the whole widget with its padding.
    EXPECT_EQ(link->rect(), QRect(text->mapToGlobal(QPoint(0, 0)), text->size()));
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&w.window);
    const QPoint inside = text->mapToGlobal(text->rect().center());
    // A hit test at the label's centre, asked through the window's interface, returns this very
    // link interface.
    EXPECT_EQ(window->childAt(inside.x(), inside.y()), link);
    // A focused link stays read-only.
    w.link->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(link->state().readOnly);
}

// A short wrapping link keeps its one line, as long as it is no more than half a line: Qt would
// break two words a little wider than a fifth of a line.
TEST(LinkLabel, AShortWrappingLinkKeepsItsOneLine) {
    vntrtest::StagedLook look;
    QWidget window;
    // The captions cover a single long German compound and phrases of one and three words that Qt
    // could break.
    for (const QString& caption : {QString("die Hauptplatinentests"), QString("Systemtests"), QString("the motherboard tests")}) {
        LinkLabel* link = WidgetFactory::getLinkLabel(&window, Style::WRAP, caption);
        const int line = link->getLabel()->fontMetrics().lineSpacing();
        // Without HEIGHT_PAD the hint must stay below two line spacings, that is one line, and
        // without WIDTH_PAD it must fit the whole caption's advance, so the hint is not narrower
        // than the unbroken text.
        EXPECT_LT(link->sizeHint().height() - LinkLabel::HEIGHT_PAD, 2 * line) << caption.toStdString();
        EXPECT_GE(link->sizeHint().width() - LinkLabel::WIDTH_PAD,
                  link->getLabel()->fontMetrics().horizontalAdvance(caption))
            << caption.toStdString();
    }
}
