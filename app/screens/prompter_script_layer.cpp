#include "prompter_script_layer.h"

#include "prompter_layout.h"
#include "skins.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {

constexpr double bandHalfHeight = 0.8;

void paintWords(QPainter& painter, const ScriptLayerFrame& frame) {
    const PrompterLayout& layout = frame.layout;
    if (!layout.isLaidOut())
        return;
    const double textTop = frame.guideY - frame.scrollOffset;
    painter.setPen(frame.skin.textColor);
    const QFont* current = nullptr;
    for (qsizetype l = layout.firstLineBelow(-textTop); l < layout.lines().size(); ++l) {
        const double top = textTop + layout.lines()[l].top;
        if (top >= frame.size.height())
            break;
        for (qsizetype i = layout.lines()[l].firstWord; i < layout.lineEnd(l); ++i) {
            const QFont& font = layout.fontFor(layout.word(i));
            if (&font != current) {
                painter.setFont(font);
                current = &font;
            }
            painter.drawStaticText(QPointF(layout.wordBox(i).left(), top + layout.textTop(i)),
                                   layout.staticText(i));
        }
    }
}

QFont diagnosticsFont() {
    QFont font(QStringLiteral("Consolas"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(13);
    return font;
}

void paintDiagnostics(QPainter& painter, const ScriptLayerFrame& frame) {
    static const QFont font = diagnosticsFont();
    const QFontMetricsF metrics(font);
    const double lineHeight = 13 * 1.35;
    double width = 0;
    for (const QString& line : frame.diagnostics)
        width = std::max(width, metrics.horizontalAdvance(line));
    const QSizeF box(width + 2 * 12, frame.diagnostics.size() * lineHeight + 2 * 8);
    const QRectF rect(QPointF(12, frame.size.height() - 12 - box.height()), box);
    painter.fillRect(rect, QColor(0, 0, 0, qRound(0.72 * 255)));
    painter.setFont(font);
    const double baseline = (lineHeight - metrics.height()) / 2 + metrics.ascent();
    for (qsizetype i = 0; i < frame.diagnostics.size(); ++i) {
        QColor color = frame.skin.textColor;
        if (i == 0)
            color.setAlphaF(0.55);
        painter.setPen(color);
        painter.drawText(QPointF(rect.left() + 12, rect.top() + 8 + i * lineHeight + baseline),
                         frame.diagnostics[i]);
    }
}

} // namespace

void paintScriptLayer(QPainter& painter, const ScriptLayerFrame& frame) {
    painter.save();
    if (frame.mirrored) {
        painter.translate(frame.size.width(), 0);
        painter.scale(-1, 1);
    }
    paintWords(painter, frame);
    const double band = bandHalfHeight * frame.fontSize;
    painter.fillRect(QRectF(0, frame.guideY - band, frame.size.width(), 2 * band), frame.skin.bandColor);
    if (!frame.diagnostics.isEmpty())
        paintDiagnostics(painter, frame);
    painter.restore();
}
