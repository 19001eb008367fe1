// Replays recognizer output against the alignment engine: one batch of heard words per line
// of the heard file, and after each batch one JSON line with the engine's state.

#include "audio/recognition_language.h"
#include "common/whitespace.h"
#include "engine/align.h"
#include "live_follow.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>

using nlohmann::ordered_json;
using namespace Qt::Literals::StringLiterals;

namespace {

// An unreadable file gives nullopt, while an empty one gives an empty string, so the caller can
// tell failure from a file without text.
std::optional<QString> readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "quillory-follow: cannot read %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

// Keys are printed in the order written here, because ordered_json keeps insertion order. Until a
// command has been recognized, "lastCommand" is null instead of being left out, so each line has
// the same keys.
ordered_json stateLine(qsizetype batch, const Engine& engine) {
    return ordered_json{
        {"batch", batch},
        {"position", engine.position()},
        {"lost", engine.lost()},
        {"paused", engine.paused()},
        {"lastCommand", engine.lastCommand()
                            ? ordered_json(voiceCommandName(*engine.lastCommand()).toString().toStdString())
                            : ordered_json()},
        {"commandSeq", engine.commandCount()},
    };
}

} // namespace

// Checks the options, then either follows a recording live or replays the heard file. The exit
// status is 2 for wrong usage and 1 when a file cannot be read or the live run fails.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Replays heard words against the alignment engine and prints its state after every batch as one "
        u"JSON "
        u"line (--heard), or follows a recording live through the speech server and the speech tracker and "
        u"prints every position report and tracker log line (--wav)."_s);
    parser.addHelpOption();
    const QCommandLineOption scriptOption(u"script"_s, u"The script text (UTF-8)."_s, u"SCRIPT.txt"_s);
    const QCommandLineOption heardOption(u"heard"_s, u"One batch of heard words per line."_s, u"HEARD.txt"_s);
    const QCommandLineOption noCommandsOption(u"no-voice-commands"_s, u"Do not recognize voice commands."_s);
    const QCommandLineOption wakeOption(u"wake"_s, u"A learned wake-word variant (repeatable)."_s,
                                        u"words"_s);
    const QCommandLineOption wavOption(u"wav"_s, u"Speech to follow live (16 kHz mono 16-bit)."_s,
                                       u"SPEECH.wav"_s);
    const QCommandLineOption modelOption(u"model"_s, u"Speech model: base.en (default) or tiny.en."_s,
                                         u"model"_s, u"base.en"_s);
    const QCommandLineOption languageOption(
        u"language"_s, u"Recognition language as the settings store it: en-US (default), de-DE, fr-FR, …"_s,
        u"language"_s, u"en-US"_s);
    const QCommandLineOption micOption(u"mic"_s,
                                       u"virtual (default): play into the virtual microphone and capture it; "
                                       u"file: feed the file at real-time pace."_s,
                                       u"virtual|file"_s, u"virtual"_s);
    const QCommandLineOption noiseOption(u"noise"_s, u"Noise to mix into the speech."_s, u"NOISE.wav"_s);
    const QCommandLineOption snrOption(u"snr"_s, u"Speech-to-noise ratio in dB (default 10)."_s, u"DB"_s,
                                       u"10"_s);
    parser.addOptions({scriptOption, heardOption, noCommandsOption, wakeOption, wavOption, modelOption,
                       languageOption, micOption, noiseOption, snrOption});
    // Handles --help and unknown options itself by printing a message and ending the program, so
    // the code below sees only options that parsed.
    parser.process(app);
    // The two isSet() results are equal when both options are given or both are missing, so this
    // one comparison rejects either case.
    if (!parser.isSet(scriptOption) || parser.isSet(heardOption) == parser.isSet(wavOption)) {
        std::fprintf(stderr, "quillory-follow: --script and one of --heard or --wav are required\n");
        return 2;
    }
    if (parser.isSet(wavOption)) {
        // The wake-word and voice-command options are not passed on here; they affect only the
        // replay below.
        LiveOptions options;
        options.scriptPath = parser.value(scriptOption);
        options.wavPath = parser.value(wavOption);
        options.model = parser.value(modelOption);
        options.language = parser.value(languageOption);
        options.mic = parser.value(micOption);
        options.noisePath = parser.value(noiseOption);
        options.snrDb = parser.value(snrOption).toDouble();
        // LiveFollow::run() treats everything except "file" as the virtual microphone, so a
        // mistyped value has to be stopped here.
        if (options.mic != u"virtual"_s && options.mic != u"file"_s) {
            std::fprintf(stderr, "quillory-follow: --mic is virtual or file\n");
            return 2;
        }
        LiveFollow live;
        // Runs an event loop until the coroutine finishes, which its timers and processes depend
        // on. The local object outlives the wait, as the coroutine uses its members.
        return QCoro::waitFor(live.run(options));
    }
    // Both files are read before either result is tested, so two unreadable paths are reported in
    // one go.
    const std::optional<QString> script = readText(parser.value(scriptOption));
    const std::optional<QString> heard = readText(parser.value(heardOption));
    if (!script || !heard)
        return 1;

    // The language shapes how the engine reads the script and hears words, so it matters in the
    // replay too, although no audio is recognized.
    const RecognitionLanguage language(parser.value(languageOption));
    Engine engine(*script, language.alphabet(), language.hearing());
    engine.setVoiceCommands(!parser.isSet(noCommandsOption));
    QList<QStringList> wakes;
    // Each --wake option adds one variant, which may have several words: giving the option twice
    // makes two word lists, not one long list.
    for (const QString& variant : parser.values(wakeOption))
        wakes.append(tokenize(variant));
    engine.setCustomWakes(std::move(wakes));

    QStringList lines = heard->split(u'\n');
    // A final line break leaves an empty last piece: "a\nb\n" splits into "a", "b" and "", and the
    // last is no batch. Empty lines in between stay and are fed as batches without words. An empty
    // file ends up with no batches and prints nothing.
    if (lines.last().isEmpty())
        lines.removeLast();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The same engine takes all batches in order, so each printed state builds on the lines
        // before it. Numbering from 1 makes the batch number equal to the line number in the heard
        // file.
        engine.feed(splitAtWhitespace(lines[i]));
        std::printf("%s\n", stateLine(i + 1, engine).dump().c_str());
    }
    return 0;
}
