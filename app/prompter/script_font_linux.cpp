#include "prompter/script_font.h"

#ifndef Q_OS_WIN

#include <QFontDatabase>
#include <QList>
#include <QStringList>

namespace {

// An offered Windows family and the installed ones that stand in for it, the closest first
// (scripts/setup and the package install the first of each).
struct Equivalent {
    QString offered;
    QStringList standIns;
    QFont::StyleHint hint;
};

const QList<Equivalent>& equivalents() {
    static const QList<Equivalent> list{
        // Humanist sans-serifs of open proportions.
        {QStringLiteral("Segoe UI"),
         {QStringLiteral("Open Sans"), QStringLiteral("Noto Sans")},
         QFont::SansSerif},
        // Bitstream Vera, which DejaVu continues, was drawn to Verdana's wide, large-eyed letters.
        {QStringLiteral("Verdana"), {QStringLiteral("DejaVu Sans")}, QFont::SansSerif},
        {QStringLiteral("Trebuchet MS"),
         {QStringLiteral("Cabin"), QStringLiteral("Cantarell")},
         QFont::SansSerif},
        // Tahoma is a narrower Verdana.
        {QStringLiteral("Tahoma"), {QStringLiteral("DejaVu Sans Condensed")}, QFont::SansSerif},
        // Metric-compatible with Arial: lines break where they do on Windows.
        {QStringLiteral("Arial"),
         {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")},
         QFont::SansSerif},
        // Gelasio is metric-compatible with Georgia; the others are serifs drawn for screens.
        {QStringLiteral("Georgia"),
         {QStringLiteral("Gelasio"), QStringLiteral("DejaVu Serif"), QStringLiteral("Noto Serif")},
         QFont::Serif},
    };
    return list;
}

} // namespace

QFont scriptFont(const QString& storedFamily) {
    QFont font(storedFamily);
    font.setStyleHint(QFont::SansSerif);
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(storedFamily, Qt::CaseInsensitive))
        return font;
    for (const Equivalent& equivalent : equivalents()) {
        if (equivalent.offered.compare(storedFamily, Qt::CaseInsensitive) != 0)
            continue;
        font.setStyleHint(equivalent.hint);
        for (const QString& standIn : equivalent.standIns) {
            if (installed.contains(standIn, Qt::CaseInsensitive)) {
                font.setFamily(standIn);
                break;
            }
        }
    }
    return font;
}

#endif
