// The live voice over about fifty minutes of reading: silences of 30 s, 2 min and 5 min, a kill
// -9 of the speech server and the virtual microphone removed and returned. Needs espeak-ng, paplay and
// the virtual microphone (scripts/virtual-mic start).
//
//   voice_soak [--brief] [--espeak] [--work DIR]
//
// The reader reads the tests' speech recordings in a loop, or with --espeak plain sentences of
// the article fixtures through espeak-ng.
//
// Prints the figures and exits 1 when the text moved while nobody spoke, ran more than a line
// ahead of the reader, or the voice did not come back.

#include "voice_soak.h"

#include "common/async.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QCoro::Task<> soak(voiceSoak::Options options, int& status) {
    auto running = voiceSoak::run(std::move(options));
    const voiceSoak::Figures figures = co_await running;
    std::printf("%s\n", qPrintable(figures.report()));
    status = figures.passed() ? 0 : 1;
    QCoreApplication::exit(status);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    voiceSoak::Options options;
    options.plan =
        arguments.contains(QStringLiteral("--brief")) ? voiceSoak::Plan::brief() : voiceSoak::Plan::hour();
    options.recordings = !arguments.contains(QStringLiteral("--espeak"));
    options.speechDir = QStringLiteral(QUILLORY_BIN_DIR "/whisper");
    options.virtualMicScript = QStringLiteral(QUILLORY_SOURCE_DIR "/scripts/virtual-mic");
    QTemporaryDir temporary;
    options.workDir = temporary.path();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--work"));
        at >= 0 && at + 1 < arguments.size()) {
        options.workDir = arguments[at + 1];
        QDir().mkpath(options.workDir);
    }
    int status = 1;
    startDetached(soak(options, status));
    app.exec();
    return status;
}
