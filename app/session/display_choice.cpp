/*
 * Chooses the screen for the prompter: the stored name first, then a single other display of the
 * stored size, else this window with a notice. The state kept between calls is the stored choice
 * whose fallback was already told; a match clears it, so a later loss is told again.
 */
#include "display_choice.h"

DisplayDecision DisplayChoice::decide(const std::optional<StoredDisplay>& stored,
                                      const QList<DisplayInfo>& connected, const QString& mainWindowDisplay) {
    if (!stored) {
        m_toldFallback.reset();
        return {};
    }
    // A full-screen prompter there would cover the operator's own window.
    if (stored->name == mainWindowDisplay)
        return fallBack(*stored, mainWindowNotice(stored->name));
    for (qsizetype i = 0; i < connected.size(); ++i) {
        if (connected[i].name == stored->name) {
            m_toldFallback.reset();
            return {i, std::nullopt};
        }
    }
    const QSize size(stored->width, stored->height);
    std::optional<qsizetype> bySize;
    int sameSize = 0;
    for (qsizetype i = 0; i < connected.size(); ++i) {
        // The main window's display is ruled out here too, and an empty stored size matches
        // nothing.
        if (connected[i].name != mainWindowDisplay && !size.isEmpty() && connected[i].size == size) {
            bySize = i;
            ++sameSize;
        }
    }
    // Size decides only when it is unambiguous: with 1920 x 1080 stored and two such displays
    // besides the main window's, sameSize is 2 and the fallback applies.
    if (sameSize == 1) {
        m_toldFallback.reset();
        return {bySize, std::nullopt};
    }
    return fallBack(*stored, missingNotice(stored->name));
}

DisplayDecision DisplayChoice::fallBack(const StoredDisplay& stored, const QString& notice) {
    // The same stored display fell back last time, so the prompter opens here again without
    // repeating the notice.
    if (m_toldFallback == stored)
        return {};
    m_toldFallback = stored;
    return {std::nullopt, notice};
}

QString DisplayChoice::missingNotice(const QString& name) {
    return QStringLiteral("The display \"%1\" is not connected — the prompter opens in this window.")
        .arg(name);
}

QString DisplayChoice::mainWindowNotice(const QString& name) {
    return QStringLiteral("The display \"%1\" shows this window — the prompter opens in this window.")
        .arg(name);
}

StoredDisplay storedDisplay(const DisplayInfo& display) {
    return {display.name, display.size.width(), display.size.height()};
}
