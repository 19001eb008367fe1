/*
 * Works out jump targets as line indexes and turns them into positions: currentLine() finds where
 * the reader is, the jump picks an index from there or from the visible lines, and
 * positionAfterFirstWord() clamps it to a real line. Nothing is kept between calls, and firstWord,
 * position and wordCount must count in the same unit.
 */
#include "prompter/prompter_navigation.h"

#include "engine/voice_commands.h"

#include <algorithm>

namespace {

qint64 positionAfterFirstWord(const QList<PrompterLayout::Line>& lines, qsizetype line, qsizetype wordCount) {
    line = std::clamp<qsizetype>(line, 0, lines.size() - 1);
    return std::clamp<qint64>(lines[line].firstWord + 1, 0, wordCount);
}

} // namespace

qsizetype currentLine(const QList<PrompterLayout::Line>& lines, qint64 position, qsizetype wordCount) {
    const qint64 spoken = std::clamp<qint64>(position - 1, 0, std::max<qint64>(wordCount - 1, 0));
    const auto after =
        std::partition_point(lines.begin(), lines.end(),
                             [&](const PrompterLayout::Line& line) { return line.firstWord <= spoken; });
    return std::max<qsizetype>(after - lines.begin() - 1, 0);
}

qint64 stepLinePosition(const QList<PrompterLayout::Line>& lines, qint64 position, qsizetype wordCount,
                        qsizetype delta) {
    return positionAfterFirstWord(lines, currentLine(lines, position, wordCount) + delta, wordCount);
}

qint64 jumpByLinesPosition(const QList<PrompterLayout::Line>& lines, qint64 position, qsizetype wordCount,
                           VoiceCommand command, double offset, double visibleHeight) {
    const qsizetype cur = currentLine(lines, position, wordCount);
    qsizetype visibleCount = 0;
    qsizetype lastVisible = 0;
    for (qsizetype l = 0; l < lines.size(); ++l) {
        // Judged by the line's top with one pixel of slack: at offset 400 and height 900, tops
        // from 399 to just under 1299 count.
        if (offset - 1 <= lines[l].top && lines[l].top < offset + visibleHeight - 1) {
            ++visibleCount;
            lastVisible = l;
        }
    }
    qsizetype target = cur;
    if (command == VoiceCommand::FORWARD_LINE)
        target = lastVisible > cur ? lastVisible : cur + 1;
    else if (command == VoiceCommand::BACK_LINE)
        target = cur - 1;
    else if (command == VoiceCommand::PAGE_DOWN)
        target = lastVisible + 1;
    else if (command == VoiceCommand::PAGE_UP)
        target = cur - std::max<qsizetype>(visibleCount, 1) + 1;
    return positionAfterFirstWord(lines, target, wordCount);
}
