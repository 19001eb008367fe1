/*
 * Turns a reading position into a scroll offset and moves the view toward a target in bounded
 * steps. One target follows whole words and changes line by line, the other takes a fractional
 * position and moves evenly. Nothing is kept between calls, so the caller holds the offset and
 * passes it back for each frame.
 */
#include "prompter/prompter_scroll.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double frameMs = 16.7;
// While at most this many words remain on the line, the band moves on to the next line.
constexpr qsizetype lookAheadWords = 3;
constexpr qint64 recoveryMargin = 40;

} // namespace

std::optional<double> scrollTarget(const PrompterLayout& layout, qsizetype displayToken, double maxExtent) {
    if (displayToken <= 0)
        return 0.0;
    if (!layout.isLaidOut() || layout.tokenCount() == 0)
        return std::nullopt;
    const qsizetype spoken = std::min(displayToken, layout.tokenCount()) - 1;
    qsizetype line = layout.lineOfToken(spoken);
    // On a line of tokens 0 to 9, spoken 6 leaves three words and the line stays; spoken 7 leaves
    // two and the next line is taken, if there is one.
    if (layout.lineTokenEnd(line) - 1 - spoken < lookAheadWords && line + 1 < layout.lines().size())
        ++line;
    const double centre = layout.lines()[line].top + layout.lineHeight() / 2;
    return std::clamp(centre, 0.0, std::max(0.0, maxExtent));
}

std::optional<double> steadyScrollTarget(const PrompterLayout& layout, double position, double maxExtent) {
    if (!layout.isLaidOut() || !layout.hasTokens())
        return std::nullopt;
    // In the first word nothing asks for the number of tokens, which may still be on its way.
    const double clamped = position <= 0 ? 0.0 : std::min(position, double(layout.tokenCount()));
    const qsizetype token = clamped < 1 ? 0 : std::min(qsizetype(clamped), layout.tokenCount() - 1);
    const qsizetype line = layout.lineOfToken(token);
    const qsizetype first = layout.lines()[line].firstToken;
    // Position 12.5 on a line of tokens 10 to 14 gives 2.5 / 5, half the way to the next centre.
    const double through =
        std::min(1.0, (clamped - double(first)) / double(layout.lineTokenEnd(line) - first));
    const double centre = layout.lines()[line].top + layout.lineHeight() / 2;
    const double next =
        line + 1 < layout.lines().size() ? layout.lines()[line + 1].top + layout.lineHeight() / 2 : centre;
    return std::clamp(centre + through * (next - centre), 0.0, std::max(0.0, maxExtent));
}

GlideSteps glideSteps(double fontSize, double glideMs) {
    const double lineHeight = fontSize * 1.8;
    // With no speed limit in play, this alpha covers about 63% of a distance within glideMs.
    return {lineHeight, 1 - std::exp(-frameMs / glideMs), lineHeight / (2.5 * glideMs) * frameMs,
            lineHeight / 90 * frameMs};
}

double glideOffset(double offset, double target, double visibleHeight, double fontSize, double glideMs) {
    const double distance = std::abs(target - offset);
    if (distance > 2 * visibleHeight)
        return target;
    const GlideSteps steps = glideSteps(fontSize, glideMs);
    // t is 0 up to one line away and 1 from three lines on; two lines away gives 0.5, a limit
    // midway between slow and fast.
    const double t = std::clamp((distance - steps.lineHeight) / (2 * steps.lineHeight), 0.0, 1.0);
    const double maxStep = steps.slowStep + (steps.fastStep - steps.slowStep) * t;
    const double step = std::clamp((target - offset) * steps.alpha, -maxStep, maxStep);
    // A step of 0.1 or less is dropped, so the glide rests just short of the target.
    return std::abs(step) > 0.1 ? offset + step : offset;
}

std::pair<qint64, qint64> recoveryWindow(const QList<PrompterLayout::Line>& lines, double offset,
                                         double visibleHeight, qsizetype wordCount) {
    qint64 first = lines.front().firstWord;
    qint64 last = wordCount;
    for (qsizetype l = 0; l < lines.size(); ++l) {
        if (lines[l].top <= offset + 1)
            first = lines[l].firstWord;
        if (lines[l].top <= offset + visibleHeight)
            last = l + 1 < lines.size() ? lines[l + 1].firstWord : wordCount;
    }
    // Neither end is clamped: a window from word 0 starts at -40.
    return {first - recoveryMargin, last + recoveryMargin};
}
