#pragma once

#include "engine/voice_commands.h"
#include "prompter/prompter_layout.h"

#include <QList>
#include <QStringView>
#include <QtGlobal>

// Targets of the prompter's line and page jumps. Lines are in content coordinates; every
// result is the position just after a line's first word, which makes that word the last
// one spoken and so brings its line into the guide band.

// The line of the last word spoken (position − 1); lines must not be empty.
qsizetype currentLine(const QList<PrompterLayout::Line>& lines, qint64 position, qsizetype wordCount);

// The position for the line delta lines away from the current one, clamped to the text.
qint64 stepLinePosition(const QList<PrompterLayout::Line>& lines, qint64 position, qsizetype wordCount,
                        qsizetype delta);

// The position for a line or page jump (FORWARD_LINE, BACK_LINE,
// PAGE_DOWN, PAGE_UP) with the view at offset showing visibleHeight pixels.
qint64 jumpByLinesPosition(const QList<PrompterLayout::Line>& lines, qint64 position, qsizetype wordCount,
                           VoiceCommand command, double offset, double visibleHeight);
