/*
 * Takes the stored family as it stands, with sans-serif as fallback hint.
 */
#include "prompter/script_font.h"

#ifdef Q_OS_WIN

QFont scriptFont(const QString& storedFamily) {
    QFont font(storedFamily);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

#endif
