/*
 * Draws a small progress widget that a child timer animates. Every TIMER_INTERVAL milliseconds the
 * timer's timeout calls animate, which steps the blip position and asks for a repaint. paintEvent
 * hands the painter to the PaintHandler, which paints the blip into the bar's picture, copies that
 * picture onto the widget and writes the value as text. The value, the blip flag and the position
 * are the state these parts share, and setting the value alone shows nothing until the next tick
 * or paint.
 */
#include "VNTProgressBar.h"

#include <QLinearGradient>
#include <QPainter>

#include <string>

#include "WidgetFactory.h"
#include "runtime/NullChecker.h"

namespace vntrinc {

VNTProgressBar::VNTProgressBar(QWidget* parent, int /*style*/, bool showBlipEffect)
    : QWidget(parent), blipEffect(showBlipEffect) {
    QPalette p = palette();
    // The bar takes the parent's window colour, so its auto-filled background matches the parent;
    // without a parent it keeps its own palette's colour.
    QColor background = parent != nullptr ? parent->palette().color(QPalette::Window) : p.color(QPalette::Window);
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, Qt::red);
    setPalette(p);
    setAutoFillBackground(true);
    setGeometry(0, 0, MIN_WIDTH, MIN_HEIGHT);
    // A new picture starts white, as the toolkit's new images do.
    progressControlImage = QImage(MIN_WIDTH, MIN_HEIGHT, QImage::Format_RGB32);
    progressControlImage.fill(Qt::white);
    // A child of the bar: it stops when the bar goes.
    timer = new AnimationTimer(this);
    // Started at once, so the bar ticks from construction until widgetDisposed stops it.
    timer->start(TIMER_INTERVAL);
}

VNTProgressBar::~VNTProgressBar() { widgetDisposed(); }

// Runs from the destructor; after it the picture is null, so a later getProgressImage would raise.
void VNTProgressBar::widgetDisposed() {
    LOG().info("Progress bar disposed");
    timer->stop();
    progressControlImage = QImage();
}

void VNTProgressBar::setProgressValue(int value) {
    if (value < 0 || value > 100) {
        LOG().error("The progress value: " + std::to_string(value) +
                    " is invalid.  The value has to be inbetween -1 and 101.  Setting the progress value to 0");
        progressValue = 0;
        return;
    }
    progressValue = value;
}

void VNTProgressBar::setBlipColor(const QColor& bColor) {
    if (!bColor.isValid()) NullChecker::fail("bColor");
    if (palette().color(QPalette::WindowText) == bColor) return;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, bColor);
    setPalette(p);
    update();
}

void VNTProgressBar::setBackground(const QColor& bColor) {
    if (!bColor.isValid()) NullChecker::fail("bColor");
    if (getBackground() == bColor) return;
    QPalette p = palette();
    p.setColor(QPalette::Window, bColor);
    setPalette(p);
    update();
}

QColor VNTProgressBar::getBackground() const { return palette().color(QPalette::Window); }

const QImage& VNTProgressBar::getProgressImage() const {
    if (progressControlImage.isNull()) NullChecker::fail("progressControlImage");
    return progressControlImage;
}

QSize VNTProgressBar::computeSize(int wHint, int hHint, bool) const {
    const QImage& image = getProgressImage();
    return {std::max(image.width(), wHint), std::max(image.height(), hHint)};
}

void VNTProgressBar::animate() {
    x_cordinate += DIRECTION_X;
    // Sends the blip back to 0 once it would overhang the right edge: on a 150-wide bar the limit
    // is 146, so position 147 becomes 0.
    if (x_cordinate < 0 || x_cordinate > width() - IMAGE_WIDTH) x_cordinate = 0;
    if (blipEffect && progressValue >= 0 && progressValue <= 100) {
        update();
        // At 100 the frame is painted at once with repaint before the flag clears, so the last
        // frame still carries the blip; later ticks only move the position.
        if (progressValue == 100) {
            repaint();
            blipEffect = false;
        }
    }
}

void VNTProgressBar::paintEvent(QPaintEvent*) {
    QPainter gc(this);
    paintHandler.paintControl(gc);
}

VNTProgressBar::AnimationTimer::AnimationTimer(VNTProgressBar* bar) : QTimer(bar), bar(bar) {
    connect(this, &QTimer::timeout, this, [this] { run(); });
}

void VNTProgressBar::AnimationTimer::run() { bar->animate(); }

void VNTProgressBar::PaintHandler::paintControl(QPainter& gc) {
    gc.setFont(WidgetFactory::FontType::TABLE_BOLD.getFont());
    gc.setPen(WidgetFactory::ColorType::HEADING.getColor());
    // Each frame is drawn into the bar's own picture, on top of the strokes of the frames before
    // it.
    QImage& image = const_cast<QImage&>(bar->getProgressImage());
    const int half = image.height() / 2;
    if (bar->blipEffect && bar->progressValue >= 0 && bar->progressValue <= 100) {
        QPainter ig(&image);
        ig.setPen(Qt::NoPen);
        ig.setBrush(Qt::red);
        const int x = bar->x_cordinate;
        ig.drawEllipse(x, half, IMAGE_WIDTH, IMAGE_WIDTH);
        const QColor from = bar->getBackground();
        // For a blip at x = 10 there are ten strips, each 10 wide, starting at 0 to 9 and shading
        // from the background colour to red, and a dot is stamped at 10 to 19, so the trail
        // reaches to about 23.
        for (int i = 0; i < x; ++i) {
            QLinearGradient gradient(i, 0, i + x, 0);
            gradient.setColorAt(0, from);
            gradient.setColorAt(1, Qt::red);
            ig.fillRect(QRect(i, half, x, IMAGE_WIDTH), gradient);
            ig.setBrush(Qt::red);
            ig.drawEllipse(x + i, half, IMAGE_WIDTH, IMAGE_WIDTH);
        }
        ig.end();
        gc.drawImage(0, 0, image);
    }
    // The text is drawn whether or not the blip is on; on the 150 by 15 picture it starts at (65,
    // 2).
    const QString text = QString::number(bar->progressValue) + percentString;
    gc.drawText(QRect(image.width() / 2 - 10, half - 5, bar->width(), bar->height()),
                Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs, text);
    bar->oldProgressValue = bar->progressValue;
}

}  // namespace vntrinc
