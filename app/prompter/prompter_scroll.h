#pragma once

#include "prompter/prompter_layout.h"

#include <QList>
#include <QtGlobal>

#include <optional>
#include <utility>

// How the prompter's view follows the reader: the offset that puts the spoken line in the
// guide band, and the glide toward it frame by frame. Offsets are content coordinates: the
// content holds an empty inset of guideY above the text and one screen height below it.

// The offset that centres the line of the last word spoken (displayToken − 1) on the guide
// band, or the next line once at most two more words remain on it; clamped to
// 0 … maxExtent. 0 at token 0; none before the words are laid out.
std::optional<double> scrollTarget(const PrompterLayout& layout, qsizetype displayToken, double maxExtent);

// The offset for the steady scroll's fractional reading position: the line of the word being
// read (floor of position) has its centre on the guide band as its first word begins, and the
// offset moves on linearly through its words to the next line's centre, so the text moves
// continuously; clamped to 0 … maxExtent; none before the words are laid out.
std::optional<double> steadyScrollTarget(const PrompterLayout& layout, double position, double maxExtent);

// The glide's constants for a font size and glide time: a text line's height, the share of
// the remaining distance covered per frame, and the per-frame speed limits near the target
// (within one line) and far from it (three lines and more).
struct GlideSteps {
    double lineHeight = 0;
    double alpha = 0;
    double slowStep = 0;
    double fastStep = 0;
};
GlideSteps glideSteps(double fontSize, double glideMs);

// The scroll offset of the next frame, for frames 16.7 ms apart; a target more than two
// screens away is reached at once.
double glideOffset(double offset, double target, double visibleHeight, double fontSize, double glideMs);

// The engine's recovery window for what is on screen: from the last line starting at or
// above the top edge to the end of the last line starting on screen, widened by 40 words
// either side. Lines are in content coordinates and must not be empty.
std::pair<qint64, qint64> recoveryWindow(const QList<PrompterLayout::Line>& lines, double offset,
                                         double visibleHeight, qsizetype wordCount);
