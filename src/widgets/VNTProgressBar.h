#pragma once
// A small self-drawn progress indicator: the percentage as text and, while it runs, a moving blip
// drawn into an off-screen picture that is never cleared, so the drawing builds up tick by tick.

#include <QColor>
#include <QImage>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include "runtime/Logger.h"
#include "runtime/VntrCategory.h"

class QPainter;

namespace vntrinc {

class VNTProgressBar : public QWidget {
public:
    static constexpr int TIMER_INTERVAL = 35;
    static constexpr int MIN_WIDTH = 150;
    static constexpr int MIN_HEIGHT = 15;
    static constexpr int DIRECTION_X = 1;
    static constexpr int IMAGE_WIDTH = 4;
    static constexpr const char* percentString = " %";

    VNTProgressBar(QWidget* parent, int style, bool showBlipEffect);
    ~VNTProgressBar() override;

    // Outside 0..100 logs an error and stores 0. Does not redraw by itself.
    void setProgressValue(int value);
    int getProgressValue() const { return progressValue; }
    void showBlipEffect(bool show) { blipEffect = show; }
    bool isBlipEffectShown() const { return blipEffect; }
    // An invalid colour is a missing one: NullPointerException naming "bColor".
    void setBlipColor(const QColor& bColor);
    void setBackground(const QColor& bColor);
    QColor getBackground() const;
    const QImage& getProgressImage() const;
    int getBlipPosition() const { return x_cordinate; }

    // The larger of the picture's size and each hint (-1: no hint).
    QSize computeSize(int wHint, int hHint, bool changed) const;
    QSize sizeHint() const override { return computeSize(-1, -1, false); }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // One tick: moves the blip, wrapping at the client width less the blip; redraws while the
    // animation is on and the value valid, and turns the animation off after drawing 100.
    void animate();

    class AnimationTimer : public QTimer {
    public:
        explicit AnimationTimer(VNTProgressBar* bar);
        void run();

    private:
        VNTProgressBar* bar;
    };

    class PaintHandler {
    public:
        explicit PaintHandler(VNTProgressBar* bar) : bar(bar) {}
        void paintControl(QPainter& gc);

    private:
        VNTProgressBar* bar;
    };

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VNTR_CLASS_LOGGER("com.vntrinc.qel.ui.widgets.VNTProgressBar")
    void widgetDisposed();

    QImage progressControlImage;
    int progressValue = 0;
    int oldProgressValue = -1;
    int x_cordinate = 7;
    bool blipEffect;
    AnimationTimer* timer;
    PaintHandler paintHandler{this};
};

}  // namespace vntrinc
