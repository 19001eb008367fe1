/*
 * Refuses a text longer than maxScriptLength, which itself still passes; the message says 10
 * million.
 */
#include "import_limits.h"

#include "import_result.h"

#include <QObject>

void checkScriptLength(qsizetype length) {
    if (length > maxScriptLength)
        throw ImportException(
            QObject::tr("That text is too long for one script (over %1 million characters).")
                .arg(maxScriptLength / 1'000'000));
}
