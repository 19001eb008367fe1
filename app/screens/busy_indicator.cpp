/*
 * Draws a three-quarter ring that a timer turns: a tick moves the angle and asks for a repaint.
 */
#include "busy_indicator.h"

#include <QPainter>

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent) {
    startTimer(16);
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int size = 36;
    const QRectF ring(width() / 2.0 - size / 2.0, height() / 2.0 - size / 2.0, size, size);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 4, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, anticlockwise when positive, so the minus sign
    // turns the ring clockwise.
    painter.drawArc(ring, -m_angle * 16, 270 * 16);
}

void BusyIndicator::timerEvent(QTimerEvent*) {
    m_angle = (m_angle + 6) % 360;
    update();
}
