/*
 * Paints two widgets with QPainter from gradients, paths and text, so no image file is loaded.
 * Shapes in the picture follow the widget's current size, so a resize needs no cached image to be
 * rebuilt. The picture also signals after resize and show events, which lets its owner place the
 * child widgets lying on it.
 */
#include "MainPictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace zeph {

namespace {
const QColor kDeepBlue(28, 76, 140);
const QColor kRed(200, 30, 30);
} // namespace

BannerWidget::BannerWidget(QWidget* parent) : QWidget(parent) {
    setFixedHeight(84);
}

void BannerWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient bg(0, 0, width(), 0);
    bg.setColorAt(0, QColor(236, 244, 252));
    bg.setColorAt(1, QColor(190, 214, 240));
    p.fillRect(rect(), bg);
    p.setPen(QPen(kDeepBlue, 2));
    p.drawLine(0, height() - 1, width(), height() - 1);

    // The white copy goes first, one pixel right and down, so the coloured copy covers all but its
    // edge. In the other order white would lie over the colour.
    const auto doubled = [&p](const QFont& font, int x, int baseline, const QString& text,
                              const QColor& top) {
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(x + 1, baseline + 1, text);
        p.setPen(top);
        p.drawText(x, baseline, text);
    };

    QFont zeph(QStringLiteral("Microsoft Sans Serif"));
    zeph.setPixelSize(49);
    zeph.setBold(true);
    QFont title(QStringLiteral("黑体"));
    title.setPixelSize(32);
    title.setBold(true);

    const int baseline = 60;
    doubled(zeph, 24, baseline, QStringLiteral("ZEPH"), kDeepBlue);
    // Measured, not fixed, because a substituted font has another width: an advance of 130 gives
    // 24 + 130 + 18 = 172.
    const int x = 24 + QFontMetrics(zeph).horizontalAdvance(QStringLiteral("ZEPH")) + 18;
    doubled(title, x, baseline - 4, QStringLiteral("设备租赁管理系统"), kRed);
}

PictureArea::PictureArea(QWidget* parent) : QWidget(parent) {}

void PictureArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(214, 230, 246));
    sky.setColorAt(0.65, QColor(240, 246, 252));
    sky.setColorAt(1, QColor(222, 232, 222));
    p.fillRect(rect(), sky);

    // A soft sun and two low hills: something to rest the eye on, nothing to read.
    QRadialGradient sun(w * 0.82, h * 0.22, h * 0.35);
    sun.setColorAt(0, QColor(255, 255, 255, 170));
    sun.setColorAt(1, QColor(255, 255, 255, 0));
    // Past the radius the gradient keeps its last, fully transparent stop, so filling the whole
    // widget changes only the disc. At 1000 x 500 its centre is (820, 110) and its radius 175.
    p.fillRect(rect(), sun);

    QPainterPath far;
    far.moveTo(0, h * 0.78);
    far.cubicTo(w * 0.25, h * 0.64, w * 0.55, h * 0.86, w, h * 0.70);
    far.lineTo(w, h);
    far.lineTo(0, h);
    far.closeSubpath();
    p.fillPath(far, QColor(168, 196, 222, 150));

    // Filled after the far hill so that it lies in front; both are translucent, so the far one
    // still shows through.
    QPainterPath near;
    near.moveTo(0, h * 0.90);
    near.cubicTo(w * 0.35, h * 0.80, w * 0.70, h * 0.96, w, h * 0.86);
    near.lineTo(w, h);
    near.lineTo(0, h);
    near.closeSubpath();
    p.fillPath(near, QColor(120, 160, 200, 150));
}

void PictureArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Q_EMIT resized();
}

// Layout must also run when the widget appears without a change of size. Listeners may therefore
// be called twice and have to tolerate it.
void PictureArea::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Q_EMIT resized();
}

} // namespace zeph
