/*
 * Extracts the fixtures folder from the command line and checks it before a benchmark starts work.
 * The checks go from no folder given, to not a directory, to a needed file that is absent; the
 * first that fails prints one message and yields none, so a caller can simply exit.
 */
#include "bench_fixtures.h"

#include <QFileInfo>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

std::optional<QString> takeFixturesFolder(QStringList& arguments, const QStringList& needed,
                                          const QString& fallback) {
    const QString program = QFileInfo(arguments.value(0)).fileName();
    QString folder = fallback;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i].startsWith(u"--fixtures="_s)) {
            // 11 is the length of "--fixtures=", so "--fixtures=/data" leaves "/data".
            folder = arguments.takeAt(i).mid(11);
            break;
        }
        // A final "--fixtures" without a value does not match and stays in the arguments.
        if (arguments[i] == u"--fixtures"_s && i + 1 < arguments.size()) {
            folder = arguments[i + 1];
            arguments.remove(i, 2);
            break;
        }
    }
    const auto missing = [&](const QString& what) {
        std::fprintf(stderr,
                     "%s: %s. Give the fixture collection (speech/, noise/, pdf/, … with their MANIFEST.md) "
                     "as --fixtures DIR.\n",
                     qPrintable(program), qPrintable(what));
        return std::nullopt;
    };
    if (folder.isEmpty())
        return missing(u"no fixtures folder given"_s);
    if (!QFileInfo(folder).isDir())
        return missing(u"the fixtures folder %1 does not exist"_s.arg(folder));
    for (const QString& path : needed) {
        if (!QFileInfo::exists(folder + u'/' + path))
            return missing(u"%1 is not in the fixtures folder %2"_s.arg(path, folder));
    }
    std::printf("fixtures: %s\n", qPrintable(QFileInfo(folder).absoluteFilePath()));
    return folder;
}
