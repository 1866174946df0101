/*
 * Paints the program's pictures with QPainter at run time and hands them out as pixmaps and icons.
 * Each picture is laid out on a small fixed grid, 32 units for the program icon and kImageSize for
 * the button images, and the painter's scale stretches that grid to the pixels wanted. The public
 * functions prepare a transparent, antialiased pixmap, and the two drawing functions only add
 * shapes to it, later shapes covering earlier ones.
 */
#include "shell/program_images.h"

#include <QPainter>
#include <QPainterPath>

namespace ostrel {

namespace {

constexpr int kImageSize = 20;

void DrawProgramIcon(QPainter& p, int size) {
    // At size 48 the factor is 1.5, so the cover, 23 units wide, comes out 34.5 pixels wide; pen
    // widths grow with it.
    const double s = size / 32.0;
    p.scale(s, s);
    // A closed ledger: green cover, cream pages at the edge, a gold band.
    p.setPen(Qt::NoPen);
    // The pages go first and the cover over them: pages reach x 29 and y 30, the cover x 26 and y
    // 29, which leaves a strip of 3 units at the right and 1 at the bottom.
    p.setBrush(QColor(0xF3, 0xEC, 0xD2));
    p.drawRoundedRect(QRectF(7, 3, 22, 27), 2, 2);
    p.setBrush(QColor(0x1F, 0x6B, 0x45));
    p.drawRoundedRect(QRectF(3, 2, 23, 27), 2.5, 2.5);
    // The darker spine has square corners and hides the cover's rounded ones on the left.
    p.setBrush(QColor(0x16, 0x4E, 0x33));
    p.drawRect(QRectF(3, 2, 4, 27));
    p.setBrush(QColor(0xD9, 0xA4, 0x1E));
    p.drawRect(QRectF(7, 8, 19, 3));
    p.setPen(QPen(QColor(0xF3, 0xEC, 0xD2), 1.6));
    p.drawLine(QPointF(11, 16), QPointF(22, 16));
    p.drawLine(QPointF(11, 20), QPointF(22, 20));
    p.drawLine(QPointF(11, 24), QPointF(18, 24));
}

void DrawImage(QPainter& p, TProgramImage image) {
    const QColor ink(0x2B, 0x3A, 0x4A);
    const QColor paper(0xFF, 0xFF, 0xFF);
    const QColor green(0x2E, 0x8B, 0x57);
    const QColor blue(0x2F, 0x6F, 0xB5);
    const QColor gold(0xE0, 0xA8, 0x20);
    const QColor red(0xC0, 0x39, 0x2B);
    // The pen a case starts with; a case that changes it must set it back itself before it draws
    // more outlines.
    p.setPen(QPen(ink, 1.2));
    switch (image) {
        case TProgramImage::Accounts: {
            p.setBrush(paper);
            p.drawRect(QRectF(2.5, 2.5, 15, 15));
            for (int row = 0; row < 4; ++row) {
                // The rows fall at 5.5, 8.8, 12.1 and 15.4; the last square ends at 16.6, inside
                // the sheet's edge at 17.5.
                double y = 5.5 + row * 3.3;
                p.setPen(Qt::NoPen);
                p.setBrush(row % 2 ? blue : green);
                p.drawRect(QRectF(4.5, y - 1, 2.2, 2.2));
                p.setPen(QPen(ink, 1));
                p.drawLine(QPointF(8.5, y), QPointF(15.5, y));
            }
            break;
        }
        case TProgramImage::JVs: {
            p.setBrush(paper);
            p.drawRect(QRectF(2.5, 1.5, 12, 16));
            p.setPen(QPen(ink, 1));
            for (int row = 0; row < 4; ++row) p.drawLine(QPointF(4.5, 5 + row * 3), QPointF(12.5, 5 + row * 3));
            p.setPen(QPen(gold.darker(130), 1));
            p.setBrush(gold);
            // Drawn after the sheet, so that the pencil lies across its right edge.
            QPainterPath pencil;
            pencil.moveTo(17.5, 6);
            pencil.lineTo(19.5, 8);
            pencil.lineTo(11.5, 16);
            pencil.lineTo(9, 17);
            pencil.lineTo(9.8, 14.3);
            pencil.closeSubpath();
            p.drawPath(pencil);
            break;
        }
        case TProgramImage::Budget: {
            p.setBrush(paper);
            p.drawEllipse(QRectF(2, 2, 16, 16));
            p.setPen(Qt::NoPen);
            p.setBrush(green);
            // Qt counts pie angles in sixteenths of a degree, anticlockwise from three o'clock.
            // Green runs clockwise from 90 to -40 degrees, blue on from there to -150, and the
            // remaining 120 degrees stay paper.
            p.drawPie(QRectF(2, 2, 16, 16), 90 * 16, -130 * 16);
            p.setBrush(blue);
            p.drawPie(QRectF(2, 2, 16, 16), -40 * 16, -110 * 16);
            // The slices covered the inner half of the outline, so it is drawn again, without a
            // brush to keep them visible.
            p.setPen(QPen(ink, 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(2, 2, 16, 16));
            break;
        }
        case TProgramImage::Totals: {
            p.setPen(QPen(blue, 2.2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            // An open path: the painter still has its default empty brush, so only the stroke
            // shows.
            QPainterPath sigma;
            sigma.moveTo(15.5, 4);
            sigma.lineTo(4.5, 4);
            sigma.lineTo(10.5, 10);
            sigma.lineTo(4.5, 16);
            sigma.lineTo(15.5, 16);
            p.drawPath(sigma);
            break;
        }
        case TProgramImage::History: {
            p.setBrush(paper);
            p.drawEllipse(QRectF(2, 2, 16, 16));
            p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(10, 10), QPointF(10, 5));
            p.drawLine(QPointF(10, 10), QPointF(13.5, 12));
            p.setPen(Qt::NoPen);
            p.setBrush(red);
            p.drawEllipse(QPointF(10, 10), 1.3, 1.3);
            break;
        }
        case TProgramImage::Charts: {
            p.drawLine(QPointF(2.5, 2), QPointF(2.5, 17.5));
            p.drawLine(QPointF(2.5, 17.5), QPointF(18, 17.5));
            p.setPen(Qt::NoPen);
            p.setBrush(blue);
            // Each bar's top and height add up to 17, just above the axis at 17.5.
            p.drawRect(QRectF(4.5, 10, 3, 7));
            p.setBrush(green);
            p.drawRect(QRectF(9, 5, 3, 12));
            p.setBrush(gold);
            p.drawRect(QRectF(13.5, 8, 3, 9));
            break;
        }
        case TProgramImage::Reports: {
            QPainterPath page;
            page.moveTo(3.5, 1.5);
            page.lineTo(12.5, 1.5);
            page.lineTo(16.5, 5.5);
            page.lineTo(16.5, 18.5);
            page.lineTo(3.5, 18.5);
            page.closeSubpath();
            p.setBrush(paper);
            p.drawPath(page);
            p.drawLine(QPointF(12.5, 1.5), QPointF(12.5, 5.5));
            p.drawLine(QPointF(12.5, 5.5), QPointF(16.5, 5.5));
            p.setPen(QPen(ink, 1));
            p.drawLine(QPointF(5.5, 8.5), QPointF(14.5, 8.5));
            p.drawLine(QPointF(5.5, 11.5), QPointF(14.5, 11.5));
            p.setPen(QPen(green, 1.4));
            p.drawLine(QPointF(9.5, 14.5), QPointF(14.5, 14.5));
            p.drawLine(QPointF(9.5, 16.5), QPointF(14.5, 16.5));
            break;
        }
        case TProgramImage::PrevMonth:
        case TProgramImage::NextMonth: {
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            QPolygonF arrow;
            if (image == TProgramImage::PrevMonth) {
                arrow << QPointF(13, 4) << QPointF(13, 16) << QPointF(6, 10);
            } else {
                arrow << QPointF(7, 4) << QPointF(7, 16) << QPointF(14, 10);
            }
            p.drawPolygon(arrow);
            break;
        }
    }
}

}  // namespace

QPixmap ProgramIconPixmap(int size) {
    QPixmap pixmap(size, size);
    // A new pixmap's contents are undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    DrawProgramIcon(p, size);
    return pixmap;
}

QIcon ProgramIcon() {
    QIcon icon;
    // With several sizes at hand, QIcon seldom has to shrink a larger picture, which would blur
    // the thin lines.
    for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(ProgramIconPixmap(size));
    return icon;
}

QIcon ProgramImage(TProgramImage image) {
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap(kImageSize * scale, kImageSize * scale);
        pixmap.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is changed and copied into the
            // icon.
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(scale, scale);
            DrawImage(p, image);
        }
        // Makes the 40 pixel pixmap count as 20 units on a high density screen. Set before
        // painting, it would scale the painter a second time.
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace ostrel
