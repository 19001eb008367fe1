/*
 * Paints the script part of a prompter frame from the values in ScriptLayerFrame: the band first,
 * then the words in view, then the diagnostics box. paintCountdown is a separate call for after
 * paintScriptLayer, and it applies the frame's mirror again because the layer restores the painter
 * when done. Positions are worked out unmirrored, and mirrorPainter turns the coordinates, so none
 * of the drawing code has to know about the mirror.
 */
#include "prompter_script_layer.h"

#include "models/skins.h"
#include "prompter/prompter_layout.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

// Half the band's height as a share of the font size: at 48 the band reaches 38.4 above and below
// the guide.
constexpr double bandHalfHeight = 0.8;

void paintWords(QPainter& painter, const ScriptLayerFrame& frame) {
    const PrompterLayout& layout = frame.layout;
    if (!layout.isLaidOut())
        return;
    // Where the top of the content falls in the window. With the guide at 300 and a scroll offset
    // of 1000 it is -700, so a line at content height 720 is painted at 20.
    const double textTop = frame.guideY - frame.scrollOffset;
    // Lines are laid out only as far as the window's bottom edge reaches. In a window 900 high
    // with textTop at -700, that is content height 1600. This has to come before the loop, which
    // reads the lines.
    layout.layOutThroughHeight(frame.size.height() - textTop);
    painter.setPen(frame.skin.textColor);
    const QFont* current = nullptr;
    for (qsizetype l = layout.firstLineBelow(-textTop); l < layout.lines().size(); ++l) {
        const double top = textTop + layout.lines()[l].top;
        if (top >= frame.size.height())
            break;
        for (qsizetype i = layout.lines()[l].firstWord; i < layout.lineEnd(l); ++i) {
            const QFont& font = layout.fontFor(layout.word(i));
            // The font is set only when it differs from the last word's. Comparing addresses is
            // enough: two equal fonts at different addresses cost one extra setFont and nothing
            // else.
            if (&font != current) {
                painter.setFont(font);
                current = &font;
            }
            // Static text is placed by its top left corner, not its baseline, so textTop(i) is the
            // offset from the top of the line to the top of the word.
            painter.drawStaticText(QPointF(layout.wordBox(i).left(), top + layout.textTop(i)),
                                   layout.staticText(i));
        }
    }
}

constexpr double diagnosticsMargin = 12;
constexpr double diagnosticsPaddingX = 12;
constexpr double diagnosticsPaddingY = 8;
constexpr double diagnosticsLineHeight = 13 * 1.35;

// Measuring in diagnosticsRect and drawing in paintDiagnostics share this one font, so the box
// fits the text it holds.
const QFont& diagnosticsFont() {
    static const QFont font = [] {
        QFont mono(QStringLiteral("Consolas"));
        mono.setStyleHint(QFont::Monospace);
        mono.setFixedPitch(true);
        mono.setPixelSize(13);
        return mono;
    }();
    return font;
}

// Black behind the light text of the dark skins; on a light skin black would swallow its dark
// text, so there the box takes the skin's background colour.
QColor diagnosticsFill(const Skin& skin) {
    QColor fill = skin.textColor.lightnessF() > skin.backgroundColor.lightnessF() ? QColor(Qt::black)
                                                                                  : skin.backgroundColor;
    fill.setAlphaF(0.72);
    return fill;
}

void paintDiagnostics(QPainter& painter, const ScriptLayerFrame& frame) {
    const QFont& font = diagnosticsFont();
    const QFontMetricsF metrics(font);
    const QStringList& lines = frame.diagnostics.lines;
    const QRectF rect = diagnosticsRect(frame.diagnostics);
    painter.fillRect(rect, diagnosticsFill(frame.skin));
    painter.setFont(font);
    // drawText with a point takes the baseline. This centres the font's height within the line
    // height and then goes down by the ascent.
    const double baseline = (diagnosticsLineHeight - metrics.height()) / 2 + metrics.ascent();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QColor color = frame.skin.textColor;
        // The first line is drawn fainter than the rest.
        if (i == 0)
            color.setAlphaF(0.55);
        painter.setPen(color);
        painter.drawText(QPointF(rect.left() + diagnosticsPaddingX,
                                 rect.top() + diagnosticsPaddingY + i * diagnosticsLineHeight + baseline),
                         lines[i]);
    }
}

void applyMirror(QPainter& painter, const ScriptLayerFrame& frame) {
    // If both flags are set, mirrored wins and the frame is not flipped.
    mirrorPainter(painter, frame.size,
                  frame.mirrored ? MirrorMode::horizontal
                                 : (frame.flipped ? MirrorMode::vertical : MirrorMode::none));
}

} // namespace

void mirrorPainter(QPainter& painter, const QSizeF& size, MirrorMode mirror) {
    if (mirror == MirrorMode::horizontal) {
        // Together these send x to width - x: in a width of 1000, a point at 100 shows at 900. The
        // translation has to come first, or the mirrored picture would lie outside the display.
        // The vertical case does the same with y.
        painter.translate(size.width(), 0);
        painter.scale(-1, 1);
    } else if (mirror == MirrorMode::vertical) {
        painter.translate(0, size.height());
        painter.scale(1, -1);
    }
}

QRectF diagnosticsRect(const DiagnosticsBox& box) {
    const QFontMetricsF metrics(diagnosticsFont());
    // The box is as wide as its longest line plus the padding. Three lines give a height of 3 *
    // 17.55 + 16 = 68.65, so with the bottom at 1000 the box starts at 1000 - 12 - 68.65 = 919.35.
    double width = 0;
    for (const QString& line : box.lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const QSizeF size(width + 2 * diagnosticsPaddingX,
                      box.lines.size() * diagnosticsLineHeight + 2 * diagnosticsPaddingY);
    return {QPointF(diagnosticsMargin, box.bottom - diagnosticsMargin - size.height()), size};
}

void paintScriptLayer(QPainter& painter, const ScriptLayerFrame& frame) {
    painter.save();
    applyMirror(painter, frame);
    // The band lies behind the line being read, so the words keep their full contrast.
    const double band = bandHalfHeight * frame.fontSize;
    painter.fillRect(QRectF(0, frame.guideY - band, frame.size.width(), 2 * band), frame.skin.bandColor);
    paintWords(painter, frame);
    if (!frame.diagnostics.lines.isEmpty())
        paintDiagnostics(painter, frame);
    painter.restore();
}

// The count stands on a plate of the background and the band, so the words of the line behind
// it do not show through.
void paintCountdown(QPainter& painter, const ScriptLayerFrame& frame, int count) {
    QFont font;
    // All measures follow the script's font size: at 48 the number is 115 pixels high, since 115.2
    // is rounded.
    font.setPixelSize(int(std::lround(2.4 * frame.fontSize)));
    font.setBold(true);
    const QString text = QString::number(count);
    const QFontMetricsF metrics(font);
    // Taking the larger of text width and height keeps the plate of a single narrow digit from
    // becoming a thin strip.
    const double width = std::max(metrics.horizontalAdvance(text), metrics.height()) + frame.fontSize;
    const double height = metrics.height() + 0.4 * frame.fontSize;
    const QRectF plate((frame.size.width() - width) / 2, frame.guideY - height / 2, width, height);
    painter.save();
    applyMirror(painter, frame);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(frame.skin.backgroundColor);
    painter.drawRoundedRect(plate, 0.3 * frame.fontSize, 0.3 * frame.fontSize);
    painter.setBrush(frame.skin.bandColor);
    painter.drawRoundedRect(plate, 0.3 * frame.fontSize, 0.3 * frame.fontSize);
    painter.setPen(frame.skin.textColor);
    painter.setFont(font);
    painter.drawText(plate, Qt::AlignCenter, text);
    painter.restore();
}
