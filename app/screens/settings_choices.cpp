/*
 * Holds the entries of the settings drop-downs and the conversions for the slider values. The
 * fixed lists are built on first use and returned by reference, so they live as long as the
 * program. Two functions build a list per call instead: offered extends a list with an unlisted
 * stored value, and displays depends on what is connected at the moment.
 */
#include "settings_choices.h"

#include "audio/recognition_language.h"

#include <algorithm>
#include <cmath>

namespace settings_choices {

const QList<Choice>& fonts() {
    static const QList<Choice> list{
        {QStringLiteral("Segoe UI (default)"), QStringLiteral("Segoe UI")},
        {QStringLiteral("Verdana (widest)"), QStringLiteral("Verdana")},
        {QStringLiteral("Trebuchet MS"), QStringLiteral("Trebuchet MS")},
        {QStringLiteral("Tahoma"), QStringLiteral("Tahoma")},
        {QStringLiteral("Arial"), QStringLiteral("Arial")},
        {QStringLiteral("Georgia (serif)"), QStringLiteral("Georgia")},
    };
    return list;
}

const QList<Choice>& models() {
    static const QList<Choice> list{
        {QStringLiteral("base.en — accurate (default)"), QStringLiteral("base.en")},
        {QStringLiteral("tiny.en — fastest, tracks fast readers"), QStringLiteral("tiny.en")},
    };
    return list;
}

const QList<Choice>& languages() {
    // The lambda runs once, on the first call, so the offered languages are read a single time.
    static const QList<Choice> list = [] {
        QList<Choice> choices;
        for (const OfferedLanguage& language : offeredLanguages())
            choices.append({language.name, language.setting});
        return choices;
    }();
    return list;
}

const QList<Choice>& countdowns() {
    static const QList<Choice> list{
        {QStringLiteral("Off"), QStringLiteral("0")},
        {QStringLiteral("3 s"), QStringLiteral("3")},
        {QStringLiteral("5 s"), QStringLiteral("5")},
    };
    return list;
}

const QList<Choice>& withoutVoice() {
    static const QList<Choice> list{
        {QStringLiteral("Simulated reader"), QStringLiteral("simulated")},
        {QStringLiteral("Steady scroll at a reading rate"), QStringLiteral("steady")},
    };
    return list;
}

QList<Choice> offered(const QList<Choice>& listed, const QString& stored) {
    const bool known = std::any_of(listed.begin(), listed.end(),
                                   [&](const Choice& choice) { return choice.stored == stored; });
    if (known)
        return listed;
    // The listed entries are shared, so the extra one goes into a copy. With the countdowns and a
    // stored "10", the result is Off, 3 s, 5 s and 10, the last showing its raw value.
    QList<Choice> withStored = listed;
    withStored.append({stored, stored});
    return withStored;
}

QList<Choice> displays(const QList<DisplayInfo>& connected, const std::optional<StoredDisplay>& stored,
                       const QString& mainWindowDisplay) {
    // With displays A and B connected, the main window on A and C stored, the list becomes This
    // window, B and "C (not connected)".
    QList<Choice> list{{QStringLiteral("This window"), QString()}};
    for (const DisplayInfo& display : connected)
        if (display.name != mainWindowDisplay)
            list.append({display.name, display.name});
    if (!stored)
        return list;
    // The main window's display was left out by the loop above, so it is tested first; the
    // connected list alone would count it as present and the stored choice would have no entry. A
    // stored display that the loop has already added gets no second one.
    if (stored->name == mainWindowDisplay)
        list.append({stored->name + QStringLiteral(" (this window's display)"), stored->name});
    else if (std::none_of(connected.begin(), connected.end(),
                          [&](const DisplayInfo& display) { return display.name == stored->name; }))
        list.append({stored->name + QStringLiteral(" (not connected)"), stored->name});
    return list;
}

const QList<Choice>& mirrors() {
    // The stored values come from mirrorModeName, so they cannot drift from the names that
    // function gives the modes.
    static const QList<Choice> list{
        {QStringLiteral("None"), mirrorModeName(MirrorMode::none)},
        {QStringLiteral("Horizontal — for glass"), mirrorModeName(MirrorMode::horizontal)},
        {QStringLiteral("Vertical"), mirrorModeName(MirrorMode::vertical)},
    };
    return list;
}

int glideMsFor(double sliderValue) {
    // lround takes halves away from zero, so 187.5 becomes 188, where a plain cast would cut it to
    // 187.
    return int(std::lround(sliderValue));
}

QString glideText(double value) {
    // Rounded the same way as glideMsFor, so the label shows the number that is stored.
    return QString::number(std::lround(value)) + QStringLiteral(" ms");
}

QString guideText(double value) {
    // Only the label is rounded: 0.333 reads as 33% from top while the value itself stays
    // unchanged.
    return QString::number(std::lround(value * 100)) + QStringLiteral("% from top");
}

} // namespace settings_choices
