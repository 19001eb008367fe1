// How closely the engine follows a reading in each recognition language, replayed without audio:
// a script of about 500 words per language (tests/data/languages), heard as a recognizer might
// hear it (similar words for some, others missed, accents left off, 10 % extra words) in the
// tracker's batches. Compares today's ASCII words with the Unicode words of the non-English
// languages.
//
//   build/bin/bench/language_replay [--seeds N]
//
// Prints one row per language and alphabet: the share of batches after which the position is
// within 3 words of the reader (mean and worst over the seeds) and the final position.

#include "misreading.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace {

const QStringList languages{"de", "fr", "es", "it", "pt"};

QString scriptOf(const QString& language) {
    QFile file(QStringLiteral(QUILLORY_TEST_DATA "/languages/%1.txt").arg(language));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void printRow(const QString& language, const char* alphabet, const QString& script, int seeds) {
    double sum = 0;
    double worst = 1;
    qint64 finalSum = 0;
    qint64 finalWorst = 0;
    qint64 tokens = 0;
    for (int seed = 1; seed <= seeds; ++seed) {
        const QList<HeardBatch> batches = misread(script, MisreadingRates{}, quint32(seed));
        const ReplayScore score =
            replay(script, qstrcmp(alphabet, "ascii") == 0 ? Alphabet::ascii : Alphabet::unicode, batches);
        sum += score.nearShare;
        worst = std::min(worst, score.nearShare);
        finalSum += score.finalPosition;
        tokens = score.tokens;
        finalWorst = seed == 1 ? score.finalPosition : std::min(finalWorst, score.finalPosition);
    }
    std::printf("| %-8s | %-8s | %6lld | %6.1f %% | %6.1f %% | %7.1f | %6lld |\n", qPrintable(language),
                alphabet, static_cast<long long>(tokens), 100 * sum / seeds, 100 * worst,
                double(finalSum) / seeds, static_cast<long long>(finalWorst));
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption seedsOption("seeds", "Misreadings per script.", "N", "20");
    parser.addOption(seedsOption);
    parser.process(app);
    const int seeds = std::max(1, parser.value(seedsOption).toInt());

    std::printf(
        "Engine replay, %d misreadings per script (8 %% similar words, 8 %% missed, 30 %% of accented "
        "words without accents, 10 %% extra words)\n\n",
        seeds);
    std::printf("| language | alphabet | tokens | within 3 | worst    | final   | worst  |\n");
    std::printf("|----------|----------|--------|----------|----------|---------|--------|\n");
    for (const QString& language : languages) {
        const QString script = scriptOf(language);
        if (script.isEmpty()) {
            std::fprintf(stderr, "language_replay: no script for %s\n", qPrintable(language));
            return 1;
        }
        printRow(language, "ascii", script, seeds);
        printRow(language, "unicode", script, seeds);
    }
    return 0;
}
