/*
 * A clickable text or picture link built as a plain widget that places one inner QLabel by hand at
 * a small margin and paints its own background, dotted focus frame and hover underline. Mouse
 * events on the inner label reach the link through its event filter and go to the mouse and track
 * listeners, while key presses and focus changes go to the key and selection listeners.
 * computeSize stores a label size that resizeEvent then applies, falling back to the label's
 * natural size when none is stored or it no longer fits. The first link made installs an
 * accessibility factory, so each link is exposed as one read-only text.
 */
#include "LinkLabel.h"

#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

#include "Style.h"
#include "UiThread.h"
#include "runtime/NullChecker.h"

namespace vntrinc {

namespace {
// Offset of the inner label from the link's top-left corner; the underline also starts here.
constexpr int MARGIN = 2;

// What a screen reader is told of a link: one read-only text, named by the link's text, helped by
// its tooltip, standing where the text stands; the inner label is no node of its own.
class LinkLabelAccessible : public QAccessibleWidget {
public:
    // Given the editable-text role, then marked read-only in state(), so it is exposed as text
    // that cannot be changed.
    explicit LinkLabelAccessible(LinkLabel* link) : QAccessibleWidget(link, QAccessible::EditableText) {}

    QString text(QAccessible::Text t) const override {
        const QLabel* label = link()->getLabel();
        switch (t) {
            // Name and help come straight from the inner label, whose text and tooltip setText and
            // setToolTipText keep current.
            case QAccessible::Name: return label->text();
            case QAccessible::Help:
            case QAccessible::Description: return label->toolTip();
            default: return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // The inner label's bounds on the screen: hit tests of the parent find the link there.
    QRect rect() const override {
        const QLabel* label = link()->getLabel();
        // A hidden link reports an empty rectangle, so no hit test finds it.
        if (!link()->isVisible()) return QRect();
        // The label's origin mapped to the screen; the link's margin and padding lie outside this
        // rectangle.
        return QRect(label->mapToGlobal(QPoint(0, 0)), label->size());
    }

private:
    // The factory builds this only for a LinkLabel, so the static cast holds.
    LinkLabel* link() const { return static_cast<LinkLabel*>(widget()); }
};

QAccessibleInterface* linkAccessibility(const QString&, QObject* object) {
    // Returning null for any other object leaves it to the other installed accessibility
    // factories.
    if (auto* link = dynamic_cast<LinkLabel*>(object)) return new LinkLabelAccessible(link);
    return nullptr;
}

// Left, middle and right become 1, 2 and 3; any other button becomes 0.
int buttonNumber(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton: return 1;
        case Qt::MiddleButton: return 2;
        case Qt::RightButton: return 3;
        default: return 0;
    }
}
}  // namespace

LinkLabel::LinkLabel(QWidget* parent, int style, const QFont& font) : QWidget(parent) {
    setUp(style);
    originalFont = font;
    label->setFont(font);
}

LinkLabel::LinkLabel(QWidget* parent, int style, const QFont& font, const QFont& hover) : QWidget(parent) {
    setUp(style);
    originalFont = font;
    hoverFont = hover;
    label->setFont(font);
}

LinkLabel::~LinkLabel() = default;

void LinkLabel::setUp(int style) {
    // A function-local static is initialised once per process, so the factory is installed when
    // the first link is set up and never again.
    static const bool accessibility = (QAccessible::installFactory(linkAccessibility), true);
    (void)accessibility;
    // Tab reaches the link; a click on its text does not focus it.
    setFocusPolicy(Qt::TabFocus);
    // A fixed vertical policy keeps the link at its size hint's height inside a layout.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    label = new QLabel(this);
    label->setWordWrap((style & Style::WRAP) != 0);
    // The label covers the text and so receives the clicks and hovering; the link filters its
    // events and eventFilter turns them into listener calls.
    label->installEventFilter(this);
    label->setMouseTracking(true);
    // The spacer only takes the width beyond the text; placing the text by hand needs no widget
    // for it, which halves the cost of a link.
}

void LinkLabel::setText(const QString& text) {
    label->setText(text);
    setAccessibleName(text);
    updateGeometry();
    // Called directly because a new text may leave the link's size unchanged, and then no resize
    // event would re-place the label.
    resizeEvent(nullptr);
    update();
}

void LinkLabel::setImage(const QPixmap& image) {
    label->setPixmap(image);
    updateGeometry();
    resizeEvent(nullptr);
    update();
}

void LinkLabel::setToolTipText(const QString& text) {
    label->setToolTip(text);
    setAccessibleDescription(text);
}

void LinkLabel::setForeground(const QColor& color) {
    // Both palettes change: the label draws the text with its own, while paintEvent takes the
    // underline and focus frame colour from the link's.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(label)}) {
        QPalette p = w->palette();
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text}) p.setColor(g, r, color);
        w->setPalette(p);
    }
    update();
}

// Reads the active window-text colour, the one setForeground writes, so painting follows the last
// colour set.
QColor LinkLabel::getForeground() const { return palette().color(QPalette::Active, QPalette::WindowText); }

void LinkLabel::setBackground(const QColor& color) {
    // The link fills its background; the text stands on it, so the inner label only carries the colour.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(label)}) {
        QPalette p = w->palette();
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(g, QPalette::Window, color);
        w->setPalette(p);
    }
    // Painted by the link itself: Qt's own background filling costs three times a plain label.
    ownBackground = true;
    update();
}

void LinkLabel::setCursor(const QCursor& cursor) {
    QWidget::setCursor(cursor);
    // The label covers the text, so without its own cursor the pointer would change only over the
    // margin.
    label->setCursor(cursor);
}

void LinkLabel::addMouseListener(std::shared_ptr<MouseListener> listener) {
    NullChecker::check("listener", listener);
    mouseListeners.push_back(std::move(listener));
}

void LinkLabel::addMouseTrackListener(std::shared_ptr<MouseTrackListener> listener) {
    NullChecker::check("listener", listener);
    trackListeners.push_back(std::move(listener));
}

void LinkLabel::addSelectionListener(std::shared_ptr<SelectionListener> listener) {
    NullChecker::check("listener", listener);
    selectionListeners.push_back(std::move(listener));
}

void LinkLabel::removeSelectionListener(const std::shared_ptr<SelectionListener>& listener) {
    NullChecker::check("listener", listener);
    // Removes every entry holding this same pointer, not only the first.
    selectionListeners.erase(std::remove(selectionListeners.begin(), selectionListeners.end(), listener),
                             selectionListeners.end());
}

void LinkLabel::addKeyListener(std::shared_ptr<KeyListener> listener) {
    NullChecker::check("listener", listener);
    keyListeners.push_back(std::move(listener));
}

void LinkLabel::notifyListeners(Kind kind) {
    // The same event goes to every listener; kind only chooses which method is called.
    LinkSelectionEvent event{this, true};
    // A copy: a listener may remove itself.
    auto listeners = selectionListeners;
    for (const auto& l : listeners) {
        if (kind == Kind::SELECTION)
            l->widgetSelected(event);
        else
            l->widgetDefaultSelected(event);
    }
}

QSize LinkLabel::naturalLabelSize() const {
    // Qt sizes a short wrapping text at a quarter of eighty characters, which breaks a link of
    // two words that is a little wider than that ("die / Hauptplatinentests"): a text of up to
    // half a line keeps its one line.
    if (!label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull()) return label->sizeHint();
    const QFontMetrics metrics(label->font());
    // A text with an explicit line break keeps Qt's own size.
    if (label->text().contains('\n')) return label->sizeHint();
    const QMargins margins = label->contentsMargins();
    // One line's width plus the label's margins and a pixel: a 150-pixel text without margins
    // gives 151, kept since an average character width of 7 allows up to 280, so the size becomes
    // (151, heightForWidth(151)).
    const int width = metrics.horizontalAdvance(label->text()) + margins.left() + margins.right() + 2 * label->margin() + 1;
    if (width > metrics.averageCharWidth() * 40) return label->sizeHint();
    return QSize(width, label->heightForWidth(width));
}

QSize LinkLabel::computeSize(int widthHint, int heightHint) {
    // The height pad differs when a hover font was given.
    int pad = hoverFont ? HOVER_HEIGHT_PAD : HEIGHT_PAD;
    QSize natural = naturalLabelSize();
    // A label narrower than the hint keeps its natural size; the link still reports the hinted
    // width, the rest staying empty right of the text.
    if (natural.width() < widthHint) {
        labelSize = natural;
        // resizeEvent places the label at once from the labelSize just stored.
        resizeEvent(nullptr);
        return QSize(widthHint + WIDTH_PAD, natural.height() + pad);
    }
    QSize sized = natural;
    // A wrapping label takes the hinted width with the height its lines need; with no hint (-1)
    // neither width branch applies and the natural size stays.
    if (widthHint >= 0 && label->wordWrap()) sized = QSize(widthHint, label->heightForWidth(widthHint));
    // A single-line label is only narrowed to the hint, never widened.
    if (widthHint >= 0 && !label->wordWrap()) sized.setWidth(std::min(natural.width(), widthHint));
    if (heightHint >= 0) sized.setHeight(heightHint);
    labelSize = sized;
    resizeEvent(nullptr);
    return QSize(sized.width() + WIDTH_PAD, sized.height() + pad);
}

QSize LinkLabel::sizeHint() const {
    int pad = hoverFont ? HOVER_HEIGHT_PAD : HEIGHT_PAD;
    return naturalLabelSize() + QSize(WIDTH_PAD, pad);
}

// The minimum equals the preferred size, so a layout never squeezes the link below its text.
QSize LinkLabel::minimumSizeHint() const { return sizeHint(); }

// The event is never read, which lets setText, setImage and computeSize call this with null to
// place the label.
void LinkLabel::resizeEvent(QResizeEvent*) {
    // The text keeps its own size at the margin; the spacer takes the width beyond it.
    QSize size = labelSize.isValid() ? labelSize : naturalLabelSize();
    // The stored size is dropped when unset or wider than the link now allows, so a link narrower
    // than computeSize planned falls back to the natural size.
    if (!labelSize.isValid() || width() < size.width() + WIDTH_PAD) size = naturalLabelSize();
    // The label never reaches into the padding, and its width stays at zero or more on a link
    // narrower than the padding.
    size.setWidth(std::min(size.width(), std::max(0, width() - WIDTH_PAD)));
    label->setGeometry(MARGIN, MARGIN, size.width(), size.height());
}

void LinkLabel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Filled only once setBackground has set ownBackground.
    if (ownBackground) painter.fillRect(event->rect(), palette().color(QPalette::Window));
    const int lw = label->width();
    const int lh = label->height();
    const bool image = !label->pixmap().isNull();
    const QColor fg = getForeground();
    auto drawUnderline = [&] {
        painter.setPen(QPen(fg, 1));
        // Drawn on the first row below the label, which starts at MARGIN, running from MARGIN to
        // one pixel past the label's width.
        painter.drawLine(MARGIN, lh + MARGIN, lw + 1, lh + MARGIN);
    };
    auto setLabelFont = [&](const QFont& f) {
        // Compared first so that a repaint does not set an unchanged font on the label again.
        if (label->font() != f) label->setFont(f);
    };
    if (hasFocusFlag) {
        QPen pen(fg, 1, Qt::DotLine);
        painter.setPen(pen);
        // The dotted frame spans the label's width plus the padding and the link's full height.
        painter.drawRect(0, 0, lw + WIDTH_PAD - 1, height() - 1);
        // A picture link shows only the focus frame: no underline and no font change.
        if (image) return;
        if (isMouseOver) {
            if (hoverFont)
                setLabelFont(*hoverFont);
            else
                drawUnderline();
        } else {
            setLabelFont(originalFont);
        }
        return;
    }
    if (image) return;
    // Hovering underlines the text unless a hover font was given, which then takes the underline's
    // place.
    if (isMouseOver && !hoverFont) {
        drawUnderline();
    } else if (isMouseOver && hoverFont) {
        setLabelFont(*hoverFont);
    } else {
        setLabelFont(originalFont);
    }
}

void LinkLabel::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (!hasFocusFlag) {
        hasFocusFlag = true;
        // Gaining and losing focus both send a selection notification; the flag keeps a repeated
        // event from sending it twice.
        notifyListeners(Kind::SELECTION);
        update();
    }
}

void LinkLabel::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (hasFocusFlag) {
        hasFocusFlag = false;
        notifyListeners(Kind::SELECTION);
        update();
    }
}

LinkKeyEvent LinkLabel::keyEventOf(const QKeyEvent* event) {
    int character = 0;
    // Return and Enter both give 13; other keys give the first character of their text, or 0 when
    // they carry none.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        character = 13;
    else if (!event->text().isEmpty())
        character = event->text().at(0).unicode();
    return LinkKeyEvent{this, character, event->key()};
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
    LinkKeyEvent key = keyEventOf(event);
    // Return or Enter first sends a default selection, then still reaches the key listeners like
    // any other key.
    if (key.character == 13) notifyListeners(Kind::DEFAULT_SELECTION);
    auto listeners = keyListeners;
    for (const auto& l : listeners) l->keyPressed(key);
    switch (event->key()) {
        // These keep the focus here and go no further (no default button, no scrolling).
        case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Left:
        case Qt::Key_Right: case Qt::Key_PageUp: case Qt::Key_PageDown:
            event->accept();
            return;
        default:
            // Any other key goes to QWidget's handler, which leaves it to the parent.
            QWidget::keyPressEvent(event);
    }
}

void LinkLabel::keyReleaseEvent(QKeyEvent* event) {
    LinkKeyEvent key = keyEventOf(event);
    auto listeners = keyListeners;
    for (const auto& l : listeners) l->keyReleased(key);
    QWidget::keyReleaseEvent(event);
}

bool LinkLabel::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride) {
        // Return and Enter belong to the link while it has the focus, not to a dialog's default button.
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Accepting the override makes Qt deliver the key as an ordinary key press to this
            // widget, where keyPressEvent handles it.
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

LinkMouseEvent LinkLabel::mouseEventOf(const QEvent* event) {
    // These events arrive at the label, so positions are in the label's coordinates, and the
    // label, not the link, is named as source.
    if (auto* m = dynamic_cast<const QMouseEvent*>(event))
        return LinkMouseEvent{label, buttonNumber(m->button()), m->position().toPoint()};
    if (auto* en = dynamic_cast<const QEnterEvent*>(event)) return LinkMouseEvent{label, 0, en->position().toPoint()};
    // Any other event, such as Leave or ToolTip, takes the cursor's current screen position mapped
    // into the label.
    return LinkMouseEvent{label, 0, label->mapFromGlobal(QCursor::pos())};
}

bool LinkLabel::eventFilter(QObject* watched, QEvent* event) {
    // Only the inner label's events are handled here; any other object's go to QWidget's filter.
    if (watched != label) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            LinkMouseEvent m = mouseEventOf(event);
            auto listeners = mouseListeners;
            // The second click of a double click is a press as well.
            for (const auto& l : listeners) l->mouseDown(m);
            if (event->type() == QEvent::MouseButtonDblClick)
                for (const auto& l : listeners) l->mouseDoubleClick(m);
            // Press and release are consumed, so the label itself never handles a click.
            event->accept();
            return true;
        }
        case QEvent::MouseButtonRelease: {
            LinkMouseEvent m = mouseEventOf(event);
            auto listeners = mouseListeners;
            for (const auto& l : listeners) l->mouseUp(m);
            event->accept();
            return true;
        }
        case QEvent::Enter: {
            // The hover flag drives paintEvent's underline or hover font; update repaints the link
            // with it.
            isMouseOver = true;
            LinkMouseEvent m = mouseEventOf(event);
            auto listeners = trackListeners;
            for (const auto& l : listeners) l->mouseEnter(m);
            update();
            // Enter, leave and tooltip events return false, so the label still receives them and
            // shows its own tooltip.
            return false;
        }
        case QEvent::Leave: {
            isMouseOver = false;
            LinkMouseEvent m = mouseEventOf(event);
            auto listeners = trackListeners;
            for (const auto& l : listeners) l->mouseExit(m);
            update();
            return false;
        }
        case QEvent::ToolTip: {
            LinkMouseEvent m = mouseEventOf(event);
            auto listeners = trackListeners;
            for (const auto& l : listeners) l->mouseHover(m);
            return false;
        }
        default:
            // All other label events pass through unchanged.
            return false;
    }
}

}  // namespace vntrinc
