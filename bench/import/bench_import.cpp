// Prints how long the import conversions take, and the longest stretch the UI loop is kept busy
// while an import runs through the worker.

#include "common/worker.h"
#include "import/importers.h"
#include "import/readability.h"

#include "bench_fixtures.h"

#include <QCoreApplication>
#include <gumbo.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

// Times the import conversions in two ways and prints the figures. main loads its inputs into
// memory first, and medianMs then runs each conversion directly on the main thread, so disk reads
// stay out of the numbers. After that longestLoopStall starts imports as coroutines and measures,
// with a 1 ms timer, how long the event loop goes without a turn. importPdf, importDocx and
// importPage give these imports the one signature it accepts.
QByteArray readFile(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Median wall time of a few runs, in milliseconds.
double medianMs(const std::function<void()>& work, int runs = 5) {
    // After sorting, the middle run is at index size / 2: index 2 of the default five, index 1 of
    // three. One slow run does not shift it as it would an average. runs must be at least 1, or
    // there is no element to return.
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// An article page of about the given size: navigation, a long article with links and lists,
// comments and a footer, repeated.
QString generatedPage(qsizetype bytes) {
    QString html =
        u"<!DOCTYPE html><html><head><title>Generated</title></head><body><nav><a href=/>Home</a></nav>"_qs;
    int n = 0;
    // The size is checked before a section is added, so the page overshoots by up to one section
    // plus the footer. size() counts UTF-16 units, which equal UTF-8 bytes here because the
    // generated text is all ASCII.
    while (html.size() < bytes) {
        ++n;
        html += u"<div class=\"post-body\"><h2>Section %1</h2>"_qs.arg(n);
        for (int p = 0; p < 8; ++p)
            html += u"<p>Paragraph %1.%2 tells the story, with commas, clauses and a <a href=\"/x\">link</a> "
                    "or two, until it is long enough to count as a real paragraph of text.</p>"_qs.arg(n)
                        .arg(p);
        html +=
            u"<ul><li>One point</li><li><a href=/y>A linked point</a></li></ul></div>"
            "<div class=comments><p>A comment that is long enough to be scored, but removed.</p></div>"_qs;
    }
    return html + u"<footer>Footer</footer></body></html>"_qs;
}

// Counts the CPU time of the calling thread alone, so work on a worker thread does not show. Only
// differences between calls on the same thread mean anything.
qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct LoopStall {
    double wallMs = 0; // longest gap between ticks, scheduling delays of a busy machine included
    double cpuMs = 0;  // most CPU time the loop thread itself spent between two ticks
};

// Ticks a 1 ms timer on the loop while the task runs.
LoopStall longestLoopStall(QCoro::Task<ImportResult> (*start)(const QByteArray&), const QByteArray& input) {
    QElapsedTimer clock;
    clock.start();
    // Both baselines are read before start() is called, so whatever the import does before it
    // first suspends counts towards the first gap.
    qint64 lastWall = clock.nsecsElapsed();
    qint64 lastCpu = threadCpuNs();
    qint64 longestWall = 0;
    qint64 longestCpu = 0;
    // Each call closes one gap and opens the next. With calls at 0, 1 and 9 ms the gaps are 1 and
    // 8 ms, and 8 is kept. The wall and CPU maxima are tracked separately and may come from
    // different gaps.
    const auto tick = [&] {
        const qint64 wall = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        longestWall = std::max(longestWall, wall - lastWall);
        longestCpu = std::max(longestCpu, cpu - lastCpu);
        lastWall = wall;
        lastCpu = cpu;
    };
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, tick);
    ticker.start(1);
    bool done = false;
    // The task is taken by value so that the coroutine's frame owns it. An import that throws
    // still sets the flag; otherwise the loop below would never end.
    auto watch = [](QCoro::Task<ImportResult> task, bool& finished) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
        }
        finished = true;
    };
    auto task = start(input);
    auto watching = watch(std::move(task), done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Closes the last gap, from the latest timer tick to the end of the import.
    tick();
    return {double(longestWall) / 1e6, double(longestCpu) / 1e6};
}

void printStall(const char* what, const LoopStall& stall) {
    std::printf("longest UI-loop stall during %s: %.2f ms wall, %.2f ms CPU on the loop thread\n", what,
                stall.wallMs, stall.cpuMs);
}

QCoro::Task<ImportResult> importPdf(const QByteArray& bytes) {
    return importFile(u"long.pdf"_qs, bytes);
}

QCoro::Task<ImportResult> importDocx(const QByteArray& bytes) {
    return importFile(u"large.docx"_qs, bytes);
}

QCoro::Task<ImportResult> importPage(const QByteArray& body) {
    // The lambda captures its own QByteArray, which shares the data, so the worker does not depend
    // on the caller's reference. The response is made up here, with no download to measure.
    return onWorker([body] {
        return resultFromFetched(QUrl(u"https://example.com/page"_qs), u"https://example.com/page"_qs,
                                 FetchedResponse{200, QByteArray("text/html; charset=utf-8"), body});
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    const QString pdfPath = u"pdf/redp5110_sampled.pdf"_qs;
    const QString docxPath = u"docx/docling_word_sample.docx"_qs;
    const std::optional<QString> fixtures = takeFixturesFolder(
        arguments, {u"readability-pages"_qs, pdfPath, docxPath}, QStringLiteral(QUILLORY_TEST_DATA));
    if (!fixtures)
        return 1;

    QString largestPage;
    qint64 largestSize = 0;
    const QString pages = *fixtures + u"/readability-pages"_qs;
    for (const QString& name : QDir(pages).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QFileInfo source(pages + u'/' + name + u"/source.html"_qs);
        // A folder without source.html gives size 0 and never passes this test.
        if (source.size() > largestSize) {
            largestSize = source.size();
            largestPage = source.filePath();
        }
    }
    const QString fixturePage = QString::fromUtf8(readFile(largestPage));
    const QString bigPage = generatedPage(5 * 1024 * 1024);
    const QByteArray pdf = readFile(*fixtures + u'/' + pdfPath);
    const QByteArray docx = readFile(*fixtures + u'/' + docxPath);

    std::printf("readabilityExtract, largest fixture page (%s, %lld KB): %.1f ms\n",
                qPrintable(QFileInfo(largestPage).dir().dirName()), largestSize / 1024,
                medianMs([&] { readabilityExtract(fixturePage); }));
    std::printf("readabilityExtract, generated page (%lld KB of HTML): %.1f ms\n",
                qlonglong(bigPage.toUtf8().size() / 1024), medianMs([&] { readabilityExtract(bigPage); }, 3));
    // Converted outside the timed lambda, so the parse figure includes no UTF-8 conversion. The
    // buffer must outlive each parse, because gumbo's tree points into its input.
    const QByteArray bigPageUtf8 = bigPage.toUtf8();
    std::printf("  of which the HTML parse alone (gumbo, parse and release): %.1f ms\n",
                medianMs(
                    [&] {
                        gumbo_destroy_output(&kGumboDefaultOptions,
                                             gumbo_parse_with_options(&kGumboDefaultOptions,
                                                                      bigPageUtf8.constData(),
                                                                      size_t(bigPageUtf8.size())));
                    },
                    3));
    std::printf("extractPdfText, redp5110_sampled.pdf (18 pages, %lld KB): %.1f ms\n",
                qlonglong(pdf.size() / 1024), medianMs([&] { extractPdfText(pdf); }));
    std::printf("extractDocxText, docling_word_sample.docx (%lld KB): %.1f ms\n",
                qlonglong(docx.size() / 1024), medianMs([&] { extractDocxText(docx); }));
    printStall("importFile(.pdf)", longestLoopStall(importPdf, pdf));
    printStall("importFile(.docx)", longestLoopStall(importDocx, docx));
    printStall("the conversion of a 5 MB page", longestLoopStall(importPage, bigPageUtf8));
    return 0;
}
