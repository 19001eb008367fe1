#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class FileSaver;

// How the prompter's output display is mirrored: not at all, left to right (for the glass of a
// beam-splitter) or top to bottom.
enum class MirrorMode { none, horizontal, vertical };

// A mirror as the settings file names it: "none", "horizontal", "vertical".
QString mirrorModeName(MirrorMode mode);
// The mirror of a name; one this version does not know (a later version's, or a hand edit)
// is none.
MirrorMode mirrorModeNamed(const QString& name);

// The display the prompter opens on, as stored: its name, and its size in logical pixels to
// find it by when its name is not among the connected displays.
struct StoredDisplay {
    QString name;
    int width = 0;
    int height = 0;

    bool operator==(const StoredDisplay&) const = default;
};

// The user's preferences; one live object for the whole run.
struct Settings {
    int skinIndex = 0;
    int glideMs = 190;
    double guideFraction = 0.35;
    QString language = QStringLiteral("en-US");
    bool voiceCommands = true;
    std::optional<QString> micDeviceId;
    QString fontFamily = QStringLiteral("Segoe UI");
    QString modelName = QStringLiteral("base.en");
    std::optional<QString> skippedUpdateVersion;
    // Learned spoken variants per key, in the order the keys were first stored.
    std::vector<std::pair<QString, QStringList>> customWakes;
    // The prompter's time line: elapsed, remaining, reading rate and a progress bar.
    bool showTime = false;
    // Seconds counted down in the guide band before the reader starts; 0 is off.
    int countdownSeconds = 0;
    // What moves the text when there is no voice to follow.
    enum class WithoutVoice { simulatedReader, steadyScroll };
    WithoutVoice withoutVoice = WithoutVoice::simulatedReader;
    // The steady scroll's reading rate, in words per minute.
    int steadyWpm = 140;
    // The display the prompter fills while the main window shows the operator's view; none:
    // the prompter opens in the main window.
    std::optional<StoredDisplay> prompterDisplay;
    // The mirror of that display; the main window's prompter has its own (the M key).
    MirrorMode outputMirror = MirrorMode::none;
    // The phone remote: off until the user turns it on. The address it listens on is set only by
    // hand or by tests (one address, such as 127.0.0.1); none means the machine's local addresses.
    // Both are written to the file only when they differ from these defaults.
    bool remoteControl = false;
    std::optional<QString> remoteAddress;

    // The ranges the settings screen offers for the scroll glide and the guide band position.
    static constexpr int minGlideMs = 100;
    static constexpr int maxGlideMs = 320;
    static constexpr double minGuideFraction = 0.1;
    static constexpr double maxGuideFraction = 0.5;
    // The countdowns offered besides off, and the steady scroll's rates: its range and step.
    static constexpr int shortCountdownSeconds = 3;
    static constexpr int longCountdownSeconds = 5;
    static constexpr int minSteadyWpm = 60;
    static constexpr int maxSteadyWpm = 400;
    static constexpr int steadyWpmStep = 10;

    // glideMs and guideFraction brought into those ranges where they are used: the file can be
    // edited by hand, and such a value is kept in it as it is.
    int glideMsInRange() const;
    double guideFractionInRange() const;
    // The countdown as offered: 3 or 5 seconds, any other stored value is off.
    int countdownSecondsOffered() const;
    int steadyWpmInRange() const;
    // The reading rate of a script's time estimate: the steady scroll's while it is what moves
    // the text without a voice, else a typical reader's.
    int estimateWpm() const;

    // Throws std::runtime_error on a value of the wrong type. A "withoutVoice" text it does not
    // know reads as the simulated reader.
    static Settings fromJson(const nlohmann::ordered_json& json);
    // The ten keys the file has always held, in their order, then the keys of the time line,
    // countdown, steady scroll and output display, each only while it differs from its default:
    // settings that never used them are written byte for byte as before.
    nlohmann::ordered_json toJson() const;

    bool operator==(const Settings&) const = default;
};

// Owns the live Settings and mirrors them into one JSON file.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    ~SettingsStore() override;

    // Reads the settings file of the data folder; never fails on the file's content. A file
    // that did not load whole is copied beside itself before it is first saved over.
    static QCoro::Task<std::unique_ptr<SettingsStore>> load();
    // Reads the given file; for tools and tests.
    static QCoro::Task<std::unique_ptr<SettingsStore>> load(QString file);

    const QString& file() const;
    Settings& settings() { return m_settings; }
    const Settings& settings() const { return m_settings; }

    // The way to change a setting: applies edit to the live settings, starts writing them to the
    // file and emits changed. The task completes when that write has finished and throws its
    // failure; a caller that does not wait for it hands it to startDetached.
    [[nodiscard]] QCoro::Task<> change(const std::function<void(Settings&)>& edit);

    // Writes the settings as they are.
    QCoro::Task<> save();

    // Told, on the event loop, where the copy of a file that did not load whole was kept;
    // a copy kept before the handler was set is reported at once.
    void setCopyKeptHandler(std::function<void(const QString& copyPath)> handler);

Q_SIGNALS:
    // A change was made through change(); the settings hold it already.
    void changed();

private:
    explicit SettingsStore(QString file);

    Settings m_settings;
    std::unique_ptr<FileSaver> m_saver;
};
