// Replays recognizer output against the alignment engine: one batch of heard words per line
// of the heard file, and after each batch one JSON line with the engine's state.

#include "common/whitespace.h"
#include "engine/align.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>

using nlohmann::ordered_json;
using namespace Qt::Literals::StringLiterals;

namespace {

std::optional<QString> readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "quillory-follow: cannot read %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

ordered_json stateLine(qsizetype batch, const Engine& engine) {
    return ordered_json{
        {"batch", batch},
        {"position", engine.position},
        {"lost", engine.lost},
        {"paused", engine.paused},
        {"lastCommand",
         engine.lastCommand ? ordered_json(engine.lastCommand->toStdString()) : ordered_json()},
        {"commandSeq", engine.commandSeq},
    };
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Replays heard words against the alignment engine and prints its state "
                                     u"after every batch as one JSON line."_s);
    parser.addHelpOption();
    const QCommandLineOption scriptOption(u"script"_s, u"The script text (UTF-8)."_s, u"SCRIPT.txt"_s);
    const QCommandLineOption heardOption(u"heard"_s, u"One batch of heard words per line."_s, u"HEARD.txt"_s);
    const QCommandLineOption noCommandsOption(u"no-voice-commands"_s, u"Do not recognize voice commands."_s);
    const QCommandLineOption wakeOption(u"wake"_s, u"A learned wake-word variant (repeatable)."_s,
                                        u"words"_s);
    parser.addOptions({scriptOption, heardOption, noCommandsOption, wakeOption});
    parser.process(app);
    if (!parser.isSet(scriptOption) || !parser.isSet(heardOption)) {
        std::fprintf(stderr, "quillory-follow: --script and --heard are required\n");
        return 2;
    }
    const std::optional<QString> script = readText(parser.value(scriptOption));
    const std::optional<QString> heard = readText(parser.value(heardOption));
    if (!script || !heard)
        return 1;

    Engine engine(*script);
    engine.voiceCommands = !parser.isSet(noCommandsOption);
    for (const QString& variant : parser.values(wakeOption))
        engine.customWakes.append(tokenize(variant));

    QStringList lines = heard->split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        engine.feed(splitAtWhitespace(lines[i]));
        std::printf("%s\n", stateLine(i + 1, engine).dump().c_str());
    }
    return 0;
}
