/*
 * Draws one followed reading as an image, with time running to the right and script lines running
 * down. plotFollow sets the scale from the last frame and the last word's line, and PlotArea turns
 * seconds and line numbers into pixels for the grid, the shading and the two step lines. The
 * layers are painted in order, grid first, then shading, then the lines, so later ones cover
 * earlier ones. The legend goes into the margin above the plot.
 */
#include "follow_plot.h"

#include "follow_run.h"
#include "follow_score.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr QSize pictureSize(1600, 640);
// Left, top, right, bottom: the plot area is 1512 by 540 pixels, from (64, 44) to (1576, 584).
constexpr QMargins plotMargins(64, 44, 24, 56);
// A stretch with no script word for this many typical word durations is off the script.
constexpr double offScriptWords = 3;
constexpr double timeTickSeconds = 10;

const QColor spokenColour(40, 40, 40);
const QColor bandColour(25, 110, 230);
// Both shades are translucent, so the grid painted before them stays visible.
const QColor asideShade(255, 190, 90, 90);
const QColor skipShade(200, 80, 200, 70);
const QColor gridColour(225, 225, 225);

// Maps reading time and line numbers into the plot area; line 0 at the top, as on the screen.
class PlotArea {
public:
    PlotArea(QRectF area, double seconds, qsizetype lines)
        : m_area(area), m_seconds(seconds), m_lines(lines) {}

    // Both scales divide by the totals given to the constructor, so these must be above zero. With
    // 60 seconds, x(30) is 64 + 1512 * 30 / 60 = 820.
    double x(double seconds) const { return m_area.left() + m_area.width() * seconds / m_seconds; }
    double y(double line) const { return m_area.top() + m_area.height() * line / m_lines; }
    QRectF span(double from, double to) const {
        return {QPointF(x(from), m_area.top()), QPointF(x(to), m_area.bottom())};
    }
    const QRectF& rect() const { return m_area; }

private:
    QRectF m_area;
    double m_seconds;
    double m_lines;
};

void drawGrid(QPainter& painter, const PlotArea& plot, double seconds, qsizetype lines) {
    painter.setPen(gridColour);
    painter.setFont(QFont(painter.font().family(), 9));
    for (double t = 0; t <= seconds; t += timeTickSeconds) {
        painter.drawLine(QPointF(plot.x(t), plot.rect().top()), QPointF(plot.x(t), plot.rect().bottom()));
        painter.setPen(Qt::darkGray);
        painter.drawText(QRectF(plot.x(t) - 30, plot.rect().bottom() + 4, 60, 16), Qt::AlignCenter,
                         QString::number(t, 'f', 0) + QStringLiteral(" s"));
        painter.setPen(gridColour);
    }
    // Aims at about a dozen labels: 100 lines give a step of 8, and fewer than 24 lines are all
    // labelled. The minimum of 1 keeps the loop below moving when there are fewer than 12 lines.
    const qsizetype lineStep = std::max<qsizetype>(1, lines / 12);
    for (qsizetype line = 0; line <= lines; line += lineStep) {
        painter.drawLine(QPointF(plot.rect().left(), plot.y(line)),
                         QPointF(plot.rect().right(), plot.y(line)));
        painter.setPen(Qt::darkGray);
        painter.drawText(QRectF(4, plot.y(line) - 8, plotMargins.left() - 10, 16),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(line));
        painter.setPen(gridColour);
    }
}

void shadeOffScript(QPainter& painter, const PlotArea& plot, const WordEnds& known, double wordSeconds) {
    // Looks at neighbouring words with a known end. A jump in token numbers is a skip, however
    // short, and is tested first. Otherwise a long gap is an aside: with 0.4 s words, ends at 10 s
    // and 12 s exceed the 1.2 s limit, and 10 to 11.6 s is shaded, leaving the last 0.4 s for the
    // next word itself.
    for (size_t i = 1; i < known.size(); ++i) {
        const auto& [previousEnd, previousToken] = known[i - 1];
        const auto& [end, token] = known[i];
        if (token > previousToken + 1)
            painter.fillRect(plot.span(previousEnd, end), skipShade);
        else if (end - previousEnd > offScriptWords * wordSeconds)
            painter.fillRect(plot.span(previousEnd, end - wordSeconds), asideShade);
    }
}

// A step line through (time, line) points; a missing line breaks it.
void drawSteps(QPainter& painter, const PlotArea& plot,
               const QList<std::pair<double, std::optional<double>>>& points, const QColor& colour,
               double width) {
    QPainterPath path;
    bool drawing = false;
    double lastY = 0;
    for (const auto& [seconds, line] : points) {
        if (!line) {
            drawing = false;
            continue;
        }
        // The half puts the step in the middle of the line's row, not on its top edge.
        const double y = plot.y(*line + 0.5);
        // A new stretch starts with a move, which leaves the gap open. Within a stretch the old
        // height is held up to the new time and the path then goes straight up or down, so a line
        // change never shows as a slope.
        if (!drawing)
            path.moveTo(plot.x(seconds), y);
        else
            path.lineTo(plot.x(seconds), lastY);
        path.lineTo(plot.x(seconds), y);
        drawing = true;
        lastY = y;
    }
    painter.setPen(QPen(colour, width));
    // drawPath would also fill the path with any brush still set.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

void drawLegend(QPainter& painter, const QString& title, const FollowScore& score) {
    painter.setPen(Qt::black);
    painter.setFont(QFont(painter.font().family(), 11, QFont::Bold));
    painter.drawText(
        QRectF(plotMargins.left(), 8, 900, 24), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("%1 — band on the spoken line %2%").arg(title).arg(100 * score.onLine, 0, 'f', 1));
    painter.setFont(QFont(painter.font().family(), 9));
    const QList<std::pair<QString, QColor>> keys = {{QStringLiteral("spoken line"), spokenColour},
                                                    {QStringLiteral("band's line"), bandColour},
                                                    {QStringLiteral("aside or pause"), asideShade},
                                                    {QStringLiteral("skipped words"), skipShade}};
    // Four entries of 130 pixels start at x = 1056 and end at 1576, level with the plot's right
    // edge. The 4 must match the number of keys.
    double x = pictureSize.width() - plotMargins.right() - 4 * 130;
    for (const auto& [label, colour] : keys) {
        painter.fillRect(QRectF(x, 14, 18, 12), colour);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(x + 24, 10, 104, 20), Qt::AlignLeft | Qt::AlignVCenter, label);
        x += 130;
    }
    painter.drawText(
        QRectF(0, pictureSize.height() - 22, pictureSize.width(), 18), Qt::AlignCenter,
        QStringLiteral("time since playback started; lines of the laid-out script, top to bottom"));
}

} // namespace

QImage plotFollow(const QString& title, const FollowRun& run, const FollowScore& score,
                  const QList<std::optional<double>>& wordEnds) {
    QImage picture(pictureSize, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const WordEnds known = knownEnds(wordEnds);
    // The code below takes the last frame and the last word's line, so without data the picture
    // stays blank white.
    if (run.frames.isEmpty() || run.lineOfWord.isEmpty() || known.empty())
        return picture;
    // Rounded up to a full tick, so 63.2 s gives an axis of 70 s and the last grid line falls on
    // the right edge.
    const double seconds = std::ceil(run.frames.back().seconds / timeTickSeconds) * timeTickSeconds;
    const qsizetype lines = run.lineOfWord.back() + 1;
    const PlotArea plot(QRectF(QPoint(0, 0), pictureSize).marginsRemoved(plotMargins), seconds, lines);

    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    drawGrid(painter, plot, seconds, lines);
    shadeOffScript(painter, plot, known, score.wordSeconds);

    QList<std::pair<double, std::optional<double>>> spoken;
    QList<std::pair<double, std::optional<double>>> band;
    for (const FrameSample& frame : run.frames) {
        // Outside the reading no word is being spoken, so the spoken line is left out there, while
        // the band is drawn whenever it lies on a line.
        const bool reading = frame.seconds >= score.readingStart && frame.seconds <= score.readingEnd;
        spoken.append(
            {frame.seconds,
             reading ? std::optional<double>(run.lineOfWord[spokenAt(known, frame.seconds)]) : std::nullopt});
        band.append({frame.seconds, frame.bandLine ? std::optional<double>(*frame.bandLine) : std::nullopt});
    }
    // The wider spoken line goes first, so it still shows on both sides of the band's line where
    // the two coincide.
    drawSteps(painter, plot, spoken, spokenColour, 3);
    drawSteps(painter, plot, band, bandColour, 1.5);
    painter.setPen(Qt::darkGray);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot.rect());
    drawLegend(painter, title, score);
    return picture;
}
