#include "display_choice.h"

DisplayDecision DisplayChoice::decide(const std::optional<StoredDisplay>& stored,
                                      const QList<DisplayInfo>& connected, const QString& mainWindowDisplay) {
    if (!stored) {
        m_toldMissing.reset();
        return {};
    }
    for (qsizetype i = 0; i < connected.size(); ++i) {
        if (connected[i].name == stored->name) {
            m_toldMissing.reset();
            return {i, std::nullopt};
        }
    }
    const QSize size(stored->width, stored->height);
    std::optional<qsizetype> bySize;
    int sameSize = 0;
    for (qsizetype i = 0; i < connected.size(); ++i) {
        if (connected[i].name != mainWindowDisplay && !size.isEmpty() && connected[i].size == size) {
            bySize = i;
            ++sameSize;
        }
    }
    if (sameSize == 1) {
        m_toldMissing.reset();
        return {bySize, std::nullopt};
    }
    if (m_toldMissing == stored)
        return {};
    m_toldMissing = stored;
    return {std::nullopt, missingNotice(stored->name)};
}

QString DisplayChoice::missingNotice(const QString& name) {
    return QStringLiteral("The display \"%1\" is not connected — the prompter opens in this window.")
        .arg(name);
}

StoredDisplay storedDisplay(const DisplayInfo& display) {
    return {display.name, display.size.width(), display.size.height()};
}
