#pragma once

#include "models/settings.h"
#include "session/display_choice.h"

#include <QList>
#include <QString>

#include <optional>

// The values the settings screen offers and how it shows them.
namespace settings_choices {

// One entry of a drop-down list: the text the user sees and the value stored in the settings.
struct Choice {
    QString shown;
    QString stored;
};

const QList<Choice>& fonts();
const QList<Choice>& models();
const QList<Choice>& languages();
// The countdown before the prompter starts, stored as its seconds ("0" is off).
const QList<Choice>& countdowns();
// What moves the text without a voice.
const QList<Choice>& withoutVoice();

// The entries to offer for a stored value: the listed ones, then the stored value itself when
// it is not among them (a hand-edited file), so it is shown rather than silently replaced.
QList<Choice> offered(const QList<Choice>& listed, const QString& stored);

// The prompter display: "This window" (stored as none, an empty value here), then the connected
// displays by name but the one the main window is on, then the stored display when it is not
// among them: not connected, or the main window's.
QList<Choice> displays(const QList<DisplayInfo>& connected, const std::optional<StoredDisplay>& stored,
                       const QString& mainWindowDisplay);

// The output display's mirror, stored by its name in the settings file.
const QList<Choice>& mirrors();

// Glide slider: 100 to 320 ms, stored rounded to whole milliseconds.
constexpr double glideMin = 100;
constexpr double glideMax = 320;
int glideMsFor(double sliderValue);
QString glideText(double value);

// Guide band slider: 0.1 to 0.5 of the height, stored as it is.
constexpr double guideMin = 0.1;
constexpr double guideMax = 0.5;
QString guideText(double value);

} // namespace settings_choices
