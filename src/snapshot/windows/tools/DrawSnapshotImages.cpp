// Draws the snapshot page's own pictures into a folder: "media-computer.jpg" (the summary
// heading) and "tools.jpg" (the first-run notice). Run once offscreen; the results are shipped in
// data/install/Images.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

QImage canvas() {
    // Filled white, since JPG has no transparency.
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

QImage computer() {
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 2));
    p.setBrush(QColor(0x33, 0x66, 0x99));
    // A monitor: a framed body, a screen inset by 4 px, then a neck and a base.
    p.drawRoundedRect(QRectF(6, 6, 36, 26), 3, 3);
    p.setBrush(QColor(0xDD, 0xE6, 0xF0));
    p.drawRect(QRectF(10, 10, 28, 18));
    p.setBrush(QColor(0x88, 0x88, 0x88));
    p.drawRect(QRectF(20, 32, 8, 6));
    p.drawRoundedRect(QRectF(12, 38, 24, 4), 2, 2);
    return image;
}

QImage tools() {
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A spanner across a screwdriver.
    p.translate(24, 24);
    p.rotate(45);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x88, 0x88, 0x88));
    p.drawRoundedRect(QRectF(-3, -18, 6, 30), 2, 2);
    QPainterPath head;
    head.addEllipse(QPointF(0, -17), 8, 8);
    head.addRect(QRectF(-3, -27, 6, 10));
    p.drawPath(head.simplified());
    p.setBrush(Qt::white);
    // White over the top of the head cuts out the spanner's open jaw.
    p.drawRect(QRectF(-3, -27, 6, 9));
    // Turned back by 90 degrees, the screwdriver crosses the spanner at right angles: a handle
    // below, a shaft above.
    p.rotate(-90);
    p.setBrush(QColor(0xCC, 0x33, 0x33));
    p.drawRoundedRect(QRectF(-4, 4, 8, 14), 2, 2);
    p.setBrush(QColor(0x55, 0x55, 0x55));
    p.drawRect(QRectF(-1.5, -18, 3, 22));
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The output folder is the first argument, else the working directory.
    QString folder = argc > 1 ? argv[1] : ".";
    // JPG quality 92; the second picture is written only if the first was.
    bool ok = computer().save(folder + "/media-computer.jpg", "JPG", 92) && tools().save(folder + "/tools.jpg", "JPG", 92);
    if (!ok) std::fprintf(stderr, "cannot write the pictures into %s\n", argv[1]);
    return ok ? 0 : 1;
}
