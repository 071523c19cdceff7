/*
 * Paints the splash picture and the application icon with QPainter, so no image files are needed.
 * Both use the same brain outline helper, which fits its drawing to the box it is given. Splash
 * positions and font sizes are fractions of the requested size, so the layout scales with it.
 */
#include "app/Pictures.h"

#include "platform/VelmoranApp.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>

namespace {

void DrawBrainOutline(QPainter& p, QRectF box) {
    QPainterPath outline;
    outline.addEllipse(box);
    p.setPen(QPen(QColor(200, 210, 230), 3));
    p.setBrush(QColor(90, 100, 120));
    p.drawPath(outline);
    // Gyri: a few arcs inside the outline.
    p.setPen(QPen(QColor(150, 160, 180), 2));
    p.setBrush(Qt::NoBrush);
    // Each step moves all sides in by another eleventh of the box, so n = 4 leaves 3/11 of its
    // width and height. From n = 6 on the rectangle would turn inside out.
    for (int n = 1; n <= 4; ++n) {
        const QRectF inner = box.adjusted(n * box.width() / 11, n * box.height() / 11, -n * box.width() / 11,
                                          -n * box.height() / 11);
        // QPainter counts angles in sixteenths of a degree, hence the factor 16. For n = 1 this
        // arc runs from 20 to 140 degrees and the next one from 215 to 325.
        p.drawArc(inner, 20 * 16 * n, 120 * 16);
        p.drawArc(inner, 200 * 16 + 15 * 16 * n, 110 * 16);
    }
    // Cross-hair in the viewer's blue.
    p.setPen(QPen(QColor(0, 0, 255), 2));
    p.drawLine(QPointF(box.left(), box.center().y()), QPointF(box.right(), box.center().y()));
    p.drawLine(QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.bottom()));
}

}  // namespace

QPixmap DrawSplashPicture(QSize size) {
    QPixmap picture(size);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0.0, QColor(10, 20, 50));
    sky.setColorAt(1.0, QColor(0, 0, 0));
    // A new pixmap has undefined content, so this fill must cover all of it before anything else
    // is drawn.
    p.fillRect(picture.rect(), sky);

    const double w = size.width(), h = size.height();
    DrawBrainOutline(p, QRectF(0.06 * w, 0.18 * h, 0.24 * w, 0.36 * h));  // coronal
    DrawBrainOutline(p, QRectF(0.36 * w, 0.18 * h, 0.28 * w, 0.33 * h));  // sagittal
    DrawBrainOutline(p, QRectF(0.70 * w, 0.16 * h, 0.22 * w, 0.40 * h));  // axial

    // A small network: nodes on a circle joined by edges.
    const QPointF centre(0.5 * w, 0.74 * h);
    const double radius = 0.09 * h;
    std::array<QPointF, 9> nodes;
    for (size_t n = 0; n < nodes.size(); ++n) {
        const double angle = 2.0 * M_PI * n / nodes.size();
        // The factor 2.2 stretches the ring sideways into an ellipse.
        nodes[n] = centre + QPointF(2.2 * radius * std::cos(angle), radius * std::sin(angle));
    }
    p.setPen(QPen(QColor(255, 200, 0, 160), 2));
    for (size_t a = 0; a < nodes.size(); ++a)
        for (size_t b = a + 2; b < nodes.size(); b += 3) p.drawLine(nodes[a], nodes[b]);
    // The nodes are drawn after the edges so that they cover the line ends.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 60, 40));
    for (const QPointF& node : nodes) p.drawEllipse(node, 0.008 * h, 0.008 * h);

    p.setPen(QColor(235, 240, 255));
    QFont title = p.font();
    title.setPixelSize(static_cast<int>(0.06 * h));
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRectF(0, 0.86 * h, w, 0.08 * h), Qt::AlignCenter, kApplicationTitle);
    QFont subtitle = title;
    subtitle.setPixelSize(static_cast<int>(0.03 * h));
    subtitle.setBold(false);
    p.setFont(subtitle);
    p.drawText(QRectF(0, 0.93 * h, w, 0.05 * h), Qt::AlignCenter, kMainFrameTitle);
    return picture;
}

QIcon DrawApplicationIcon() {
    QPixmap icon(64, 64);
    // Clears the undefined pixels, so the area around the outline stays see-through.
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    DrawBrainOutline(p, QRectF(4, 10, 56, 44));
    return QIcon(icon);
}
