#pragma once
// The clickable text (or picture) used as a hyperlink everywhere: focus rectangle, underline on
// hover, selection events on focus changes and Enter, mouse listeners on the text only.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;

namespace vntrinc {

struct LinkMouseEvent {
    QWidget* widget;  // the inner label
    int button;       // 1 left, 2 middle, 3 right
    QPoint position;  // in the inner label's coordinates
};
struct LinkSelectionEvent {
    QWidget* widget;  // the link
    bool doit = true;
};
struct LinkKeyEvent {
    QWidget* widget;
    int character;  // 13 for Return and Enter, 32 for Space, else the text's first character or 0
    int key;        // Qt::Key
};

class MouseListener {
public:
    virtual ~MouseListener() = default;
    virtual void mouseDoubleClick(const LinkMouseEvent&) {}
    virtual void mouseDown(const LinkMouseEvent&) {}
    virtual void mouseUp(const LinkMouseEvent&) {}
};
class MouseTrackListener {
public:
    virtual ~MouseTrackListener() = default;
    virtual void mouseEnter(const LinkMouseEvent&) {}
    virtual void mouseExit(const LinkMouseEvent&) {}
    virtual void mouseHover(const LinkMouseEvent&) {}
};
class SelectionListener {
public:
    virtual ~SelectionListener() = default;
    virtual void widgetSelected(const LinkSelectionEvent&) {}
    virtual void widgetDefaultSelected(const LinkSelectionEvent&) {}
};
class KeyListener {
public:
    virtual ~KeyListener() = default;
    virtual void keyPressed(const LinkKeyEvent&) {}
    virtual void keyReleased(const LinkKeyEvent&) {}
};

class LinkLabel final : public QWidget {
public:
    static constexpr int HEIGHT_PAD = 6;
    static constexpr int HOVER_HEIGHT_PAD = 3;
    static constexpr int WIDTH_PAD = 4;

    LinkLabel(QWidget* parent, int style, const QFont& font);
    LinkLabel(QWidget* parent, int style, const QFont& font, const QFont& hoverFont);
    ~LinkLabel() override;

    void setText(const QString& text);
    void setImage(const QPixmap& image);
    // The tooltip of the text only.
    void setToolTipText(const QString& text);
    // The link and its inner label alike.
    void setForeground(const QColor& color);
    void setBackground(const QColor& color);
    void setCursor(const QCursor& cursor);
    QColor getForeground() const;

    // Listeners of the text (the inner label): raises NullPointerException for an empty one.
    void addMouseListener(std::shared_ptr<MouseListener> listener);
    void addMouseTrackListener(std::shared_ptr<MouseTrackListener> listener);
    // Selection on every focus change, default selection on Enter.
    void addSelectionListener(std::shared_ptr<SelectionListener> listener);
    void removeSelectionListener(const std::shared_ptr<SelectionListener>& listener);
    // Keys pressed on the link.
    void addKeyListener(std::shared_ptr<KeyListener> listener);

    bool getSelection() const { return hasFocusFlag; }
    bool isMouseOverText() const { return isMouseOver; }
    QLabel* getLabel() const { return label; }

    // The preferred size for the hints (-1: none).
    QSize computeSize(int widthHint, int heightHint);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setUp(int style);
    // The inner label's preferred size.
    QSize naturalLabelSize() const;
    enum class Kind { SELECTION, DEFAULT_SELECTION };
    void notifyListeners(Kind kind);
    LinkKeyEvent keyEventOf(const QKeyEvent* event);
    LinkMouseEvent mouseEventOf(const QEvent* event);

    QLabel* label = nullptr;
    QSize labelSize;  // the inner label's size as last computed
    QFont originalFont;
    std::optional<QFont> hoverFont;
    bool hasFocusFlag = false;  // named apart from QWidget::hasFocus
    bool isMouseOver = false;
    bool ownBackground = false;
    std::vector<std::shared_ptr<MouseListener>> mouseListeners;
    std::vector<std::shared_ptr<MouseTrackListener>> trackListeners;
    std::vector<std::shared_ptr<SelectionListener>> selectionListeners;
    std::vector<std::shared_ptr<KeyListener>> keyListeners;
};

}  // namespace vntrinc
