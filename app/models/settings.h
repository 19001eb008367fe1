#pragma once

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class FileSaver;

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

    // glideMs and guideFraction brought into those ranges where they are used: the file can be
    // edited by hand, and such a value is kept in it as it is.
    int glideMsInRange() const;
    double guideFractionInRange() const;

    // Throws std::runtime_error on a value of the wrong type.
    static Settings fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const Settings&) const = default;
};

// Owns the live Settings and mirrors them into one JSON file.
class SettingsStore {
public:
    ~SettingsStore();

    // Reads the settings file of the data folder; never fails on the file's content. A file
    // that did not load whole is copied beside itself before it is first saved over.
    static QCoro::Task<std::unique_ptr<SettingsStore>> load();
    // Reads the given file; for tools and tests.
    static QCoro::Task<std::unique_ptr<SettingsStore>> load(QString file);

    const QString& file() const;
    Settings& settings() { return m_settings; }
    const Settings& settings() const { return m_settings; }

    QCoro::Task<> save();

    // Told, on the event loop, where the copy of a file that did not load whole was kept;
    // a copy kept before the handler was set is reported at once.
    void setCopyKeptHandler(std::function<void(const QString& copyPath)> handler);

private:
    explicit SettingsStore(QString file);

    Settings m_settings;
    std::unique_ptr<FileSaver> m_saver;
};
