#pragma once

#include "models/settings.h"

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

// A connected display as the prompter sees it: its name and its size in logical pixels.
struct DisplayInfo {
    QString name;
    QSize size;
};

// Where a prompting run opens: on one of the connected displays (its index in the list it was
// chosen from), or in the main window. notice is the sentence for the message bar when the
// stored display was not found.
struct DisplayDecision {
    std::optional<qsizetype> display;
    std::optional<QString> notice;
};

// Finds the stored prompter display among the connected ones at each start of the prompter.
// The display is found by its name; failing that, by its size, when exactly one display other
// than the main window's has it (a display that came back under another name). A stored
// display that is not connected, or that is the one the main window is on, sends the run to the
// main window, and says so once: not again while the same choice stays unusable.
class DisplayChoice {
public:
    DisplayDecision decide(const std::optional<StoredDisplay>& stored, const QList<DisplayInfo>& connected,
                           const QString& mainWindowDisplay);

    // The words of the message bar for a stored display that is not connected.
    static QString missingNotice(const QString& name);
    // The words of the message bar for a stored display that the main window is on.
    static QString mainWindowNotice(const QString& name);

private:
    DisplayDecision fallBack(const StoredDisplay& stored, const QString& notice);

    std::optional<StoredDisplay> m_toldFallback;
};

// The stored form of a connected display.
StoredDisplay storedDisplay(const DisplayInfo& display);
