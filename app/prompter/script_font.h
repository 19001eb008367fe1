#pragma once

#include <QFont>
#include <QString>

// The typeface the prompter shows a script in, for the family stored in the settings (its
// size, weight and slant are the caller's). Windows has the offered families themselves;
// elsewhere each is replaced by an installed close equivalent, unless the family itself is
// installed.
QFont scriptFont(const QString& storedFamily);
