/*
 * A snapshot of the prompter's figures is taken first and then painted, so the drawing reads only
 * the struct and never the prompter. The texts are chosen and ordered in one place and joined into
 * a single string just before they are drawn.
 */
#include "operator_status.h"

#include "prompter/prompter.h"

#include <QPainter>

namespace {

constexpr double dotSize = 8;
constexpr double dotGap = 10;
constexpr int textPixelSize = 14;
constexpr double progressHeight = 3;

} // namespace

OperatorStatus operatorStatusOf(const Prompter& prompter) {
    return {prompter.statusText(), prompter.live(), prompter.readingTime()};
}

QStringList operatorStatusParts(const OperatorStatus& status) {
    return {status.status, ReadingTime::line(status.time)};
}

void paintOperatorStatus(QPainter& painter, const QRectF& row, const OperatorStatus& status) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(status.live ? 0xFF4ADE80 : 0xFFF5B544));
    painter.drawEllipse(QRectF(row.left(), row.center().y() - dotSize / 2, dotSize, dotSize));
    QFont font = painter.font();
    font.setPixelSize(textPixelSize);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The text starts 18 pixels in, past the dot (8) and its gap (10).
    const QRectF text = row.adjusted(dotSize + dotGap, 0, 0, 0);
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     operatorStatusParts(status).join(QStringLiteral(" · ")));
    const QRectF track(row.left(), row.bottom() - progressHeight, row.width(), progressHeight);
    painter.fillRect(track, QColor(255, 255, 255, 40));
    // Drawn after the track so that it covers it: a row 400 wide at progress 0.25 gets 100 pixels
    // of green.
    painter.fillRect(QRectF(track.topLeft(), QSizeF(track.width() * status.time.progress, progressHeight)),
                     QColor::fromRgba(0xFF4ADE80));
    painter.restore();
}
