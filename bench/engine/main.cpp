// Times Engine::feed with a 10-word batch, which runs on the UI thread (a frame is 16.7 ms):
// normal tracking in a long script, lost with the prompter's recovery window, and lost with
// no window, when the whole script is searched. Scripts are built from the words of real
// web articles, so word frequencies and near-misses are those of real prose.

#include "engine/align.h"

#include "bench_fixtures.h"
#include "bench_stats.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Tags become a space rather than nothing, so "one</p><p>two" yields two words and not "onetwo".
// Pages that cannot be opened are skipped; if none gives words, main stops.
QStringList articleWords(const QString& fixtures) {
    static const QRegularExpression tags(u"<[^>]*>"_s);
    const QDir pages(fixtures + u"/readability-pages"_s);
    QStringList words;
    for (const QString& name : pages.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(pages.filePath(name + u"/expected.html"_s));
        if (file.open(QIODevice::ReadOnly))
            words += QString::fromUtf8(file.readAll()).replace(tags, u" "_s).split(u' ', Qt::SkipEmptyParts);
    }
    return words;
}

// A script of exactly `count` tokens.
QString scriptOf(const QStringList& source, qsizetype count) {
    QStringList words;
    // Starts over at the first word when the source is shorter than the script. The source must
    // not be empty, as the remainder would divide by zero, and at least one word must survive
    // normalize(), or the loop would not end.
    for (qsizetype i = 0; words.size() < count; i = (i + 1) % source.size()) {
        if (!normalize(source[i]).isEmpty())
            words.append(source[i]);
    }
    return words.join(u' ');
}

// Ten heard words from the script starting at `from`, with every fifth one misheard.
QStringList batchAt(const Engine& engine, qint64 from) {
    QStringList batch;
    // From 1000 the words at 1004 and 1009 get an extra "s" and the other eight are exact; any ten
    // positions in a row hold two such words. The remainder wraps a batch that runs past the
    // script's end.
    for (qint64 i = from; i < from + 10; ++i)
        batch.append(i % 5 == 4 ? engine.words()[i % engine.words().size()] + u"s"_s
                                : engine.words()[i % engine.words().size()]);
    return batch;
}

QStringList unknownWords(QRandomGenerator& random) {
    QStringList batch;
    for (int i = 0; i < 10; ++i)
        batch.append(u"zq%1x"_s.arg(random.bounded(1'000'000)));
    return batch;
}

// Takes its own copy because it sorts. The list must not be empty, as the mean divides by its size
// and the maximum reads its last element.
void report(const char* name, std::vector<double> milliseconds) {
    std::sort(milliseconds.begin(), milliseconds.end());
    double sum = 0;
    for (double value : milliseconds)
        sum += value;
    const auto at = [&](double fraction) {
        // The index is rounded down. With 2,000 runs p99 is element 1979 (0.99 * 1999 = 1979.01);
        // with the five construction runs it is element 3, the second largest.
        return milliseconds[std::size_t(fraction * double(milliseconds.size() - 1))];
    };
    std::printf("%-58s CPU mean %7.3f ms  median %7.3f  p99 %7.3f  max %7.3f  (%zu runs)\n", name,
                sum / double(milliseconds.size()), at(0.5), at(0.99), milliseconds.back(),
                milliseconds.size());
}

// Runs `prepare` untimed and the feed timed, `rounds` times.
std::vector<double> timeFeeds(int rounds, const std::function<QStringList()>& prepare, Engine& engine) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        // Stays ahead of the clock: prepare may also reset the engine, as both lostAt lambdas do,
        // and that work must not count as feeding. It has to act on the same engine that is fed
        // below.
        const QStringList batch = prepare();
        const double start = threadCpuMs();
        engine.feed(batch);
        times.push_back(threadCpuMs() - start);
    }
    return times;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    const std::optional<QString> fixtures =
        takeFixturesFolder(arguments, {u"readability-pages"_s}, QStringLiteral(QUILLORY_TEST_DATA));
    if (!fixtures)
        return 1;
    const QStringList source = articleWords(*fixtures);
    if (source.isEmpty()) {
        std::fprintf(stderr, "no article words found under %s\n", qPrintable(*fixtures));
        return 1;
    }
    // A fixed seed gives the same batches on each run, so results can be compared. Sections (b)
    // and (c) draw from this one generator in turn, so reordering or adding reports changes the
    // batches of the later ones.
    QRandomGenerator random(3);

    {
        const QString script = scriptOf(source, 50'000);
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            const double start = threadCpuMs();
            const Engine engine(script);
            // Taken while the engine still exists, so its destruction is left out of the time.
            times.push_back(threadCpuMs() - start);
        }
        report("construction, 50,000-token script", times);
    }

    {
        Engine engine(scriptOf(source, 50'000));
        // Set once only: each batch is read from wherever the previous feed left the engine. At
        // about ten words a feed, 2,000 feeds end near token 21,000, well before the end of the
        // script.
        engine.moveTo(1000);
        report("(a) tracking, 50,000-token script",
               timeFeeds(
                   2000, [&] { return batchAt(engine, engine.position()); }, engine));
    }
    {
        Engine engine(scriptOf(source, 50'000));
        // Puts the lost state back before every round, since a feed that finds its place may move
        // the engine and the next round would then time ordinary tracking.
        auto lostAt = [&](bool findable) {
            engine.moveTo(25'000);
            engine._setUnmatched(Engine::lostAfter);
            engine._setHeard({});
            engine.setRecoveryWindow(24'900, 25'100);
            // Starts run from 24,950 to 25,089, so the last word lies at 25,098 at most and the
            // whole batch falls inside the window of 24,900 to 25,100.
            return findable ? batchAt(engine, 24'950 + random.bounded(140)) : unknownWords(random);
        };
        report("(b) lost, 200-token window, 50,000 tokens, not found",
               timeFeeds(
                   2000, [&] { return lostAt(false); }, engine));
        report("(b) lost, 200-token window, 50,000 tokens, found",
               timeFeeds(
                   2000, [&] { return lostAt(true); }, engine));
    }
    {
        // A new engine, so the recovery window set in (b) does not narrow this search.
        Engine engine(scriptOf(source, 20'000));
        auto lostAt = [&](bool findable) {
            engine.moveTo(0);
            engine._setUnmatched(Engine::lostAfter);
            engine._setHeard({});
            // The last possible start is 19,989 and its batch ends at 19,998, so no batch wraps
            // round to the beginning of the script.
            return findable ? batchAt(engine, random.bounded(19'990)) : unknownWords(random);
        };
        report("(c) lost, no window, 20,000 tokens, not found",
               timeFeeds(
                   300, [&] { return lostAt(false); }, engine));
        report("(c) lost, no window, 20,000 tokens, found", timeFeeds(
                                                                300, [&] { return lostAt(true); }, engine));
    }
    return 0;
}
