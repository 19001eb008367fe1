/*
 * Reads the user's preferences from JSON, writes them back, and keeps the live object in step with
 * one file. Small typed readers supply a default for a missing or null key and throw on a wrong
 * type; a throw while loading rejects the whole file, so the settings are never half taken over.
 * Numbers outside the offered ranges are stored as found and are limited by separate getters at
 * the point of use. The store loads on a worker thread, passes a fault to the saver before anyone
 * can save, and afterwards writes snapshots of the live settings.
 */
#include "settings.h"

#include "common/data_folder.h"
#include "common/file_saver.h"
#include "script.h"
#include "stored_json.h"

#include <QCoroFuture>
#include <QtConcurrent>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

using nlohmann::ordered_json;

namespace {

// Marked noreturn so that the readers can use the value right after the check without a branch of
// their own.
[[noreturn]] void wrongType(const char* key) {
    throw std::runtime_error(std::string("\"") + key + "\" has the wrong type");
}

// The value under key, or none when it is missing or null.
const ordered_json* present(const ordered_json& json, const char* key) {
    // The pointer leads into the given json, so it is valid only while that object lives
    // unchanged.
    const auto it = json.find(key);
    return it == json.end() || it->is_null() ? nullptr : &*it;
}

int readInteger(const ordered_json& json, const char* key, int fallback) {
    const ordered_json* value = present(json, key);
    if (!value)
        return fallback;
    if (!value->is_number())
        wrongType(key);
    // Clamped before narrowing: 3000000000 becomes 2147483647 where a bare conversion to int would
    // not keep its size or sign.
    if (value->is_number_integer())
        return int(std::clamp<qint64>(value->get<qint64>(), std::numeric_limits<int>::min(),
                                      std::numeric_limits<int>::max()));
    // A fraction is cut towards zero, so 190.9 reads as 190 and -1.5 as -1.
    const double number = std::trunc(value->get<double>());
    // NaN would pass through clamp unchanged, and converting it to int is undefined. Infinities
    // need no such check, as clamp brings them to the limits.
    if (std::isnan(number))
        return fallback;
    return int(std::clamp<double>(number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

bool readBool(const ordered_json& json, const char* key, bool fallback) {
    const ordered_json* value = present(json, key);
    if (!value)
        return fallback;
    if (!value->is_boolean())
        wrongType(key);
    return value->get<bool>();
}

// Unlike the number and bool readers it has no fallback, so a caller can tell a missing key from a
// text that is present but empty.
std::optional<QString> readString(const ordered_json& json, const char* key) {
    const ordered_json* value = present(json, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key);
    return QString::fromStdString(value->get<std::string>());
}

// The text form of a JSON value as the wake lists store it.
QString textForm(const ordered_json& value) {
    // Strings are taken without quotes at any depth, which is why lists and objects are built by
    // hand and not dumped: ["a", 1] becomes [a, 1], and {"k": true} becomes {k: true}. Numbers,
    // booleans and null use their JSON spelling.
    switch (value.type()) {
    case ordered_json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case ordered_json::value_t::array: {
        QStringList items;
        for (const auto& item : value)
            items.append(textForm(item));
        return u'[' + items.join(QStringLiteral(", ")) + u']';
    }
    case ordered_json::value_t::object: {
        QStringList items;
        for (const auto& [key, item] : value.items())
            items.append(QString::fromStdString(key) + QStringLiteral(": ") + textForm(item));
        return u'{' + items.join(QStringLiteral(", ")) + u'}';
    }
    default:
        return QString::fromStdString(value.dump());
    }
}

constexpr const char* simulatedReaderText = "simulated";
constexpr const char* steadyScrollText = "steady";

// None is written as null, not left out; readString turns that null back into none.
ordered_json optionalString(const std::optional<QString>& value) {
    return value ? ordered_json(value->toStdString()) : ordered_json(nullptr);
}

// No display is a valid setting, but a display without a name is an error, reported under the
// outer key. A missing width or height reads as 0.
std::optional<StoredDisplay> readDisplay(const ordered_json& json, const char* key) {
    const ordered_json* value = present(json, key);
    if (!value)
        return std::nullopt;
    if (!value->is_object())
        wrongType(key);
    const std::optional<QString> name = readString(*value, "name");
    if (!name)
        wrongType(key);
    return StoredDisplay{*name, readInteger(*value, "width", 0), readInteger(*value, "height", 0)};
}

// What a load reads off the disk, on a worker thread.
struct LoadedSettings {
    Settings settings;
    // Set when the file did not load whole; the settings are then all defaults.
    std::optional<FileSaver::LoadFault> fault;
};

LoadedSettings readSettingsFile(const QString& path) {
    LoadedSettings loaded;
    const StoredJson stored = readStoredJson(path);
    loaded.fault = stored.fault;
    if (!stored.json)
        return loaded;
    // fromJson builds a separate object, and the assignment happens after it has returned, so a
    // throw leaves the defaults untouched.
    try {
        const ordered_json& json = *stored.json;
        if (json.is_object()) {
            loaded.settings = Settings::fromJson(json);
            return loaded;
        }
    } catch (const std::exception&) {
        // Taken over whole or not at all: the defaults stay, and the fault below keeps the file.
    }
    // Reached both by a thrown type error and by valid JSON that is not an object, such as a list.
    loaded.fault = FileSaver::LoadFault::damaged;
    return loaded;
}

// One table serves both directions. A new mode needs a row here, or mirrorModeName would write it
// as "none" and the choice would be lost at the next load.
constexpr std::array<std::pair<MirrorMode, const char*>, 3> mirrorNames{
    {{MirrorMode::none, "none"}, {MirrorMode::horizontal, "horizontal"}, {MirrorMode::vertical, "vertical"}}};

} // namespace

QString mirrorModeName(MirrorMode mode) {
    for (const auto& [named, text] : mirrorNames)
        if (named == mode)
            return QLatin1String(text);
    return QStringLiteral("none");
}

// The comparison is case-sensitive, so "Vertical" gives no mirror.
MirrorMode mirrorModeNamed(const QString& name) {
    for (const auto& [mode, text] : mirrorNames)
        if (name == QLatin1String(text))
            return mode;
    return MirrorMode::none;
}

// Starts from a default Settings and passes its values as fallbacks, so the defaults are written
// down in the struct alone. Ranges are not checked here; only types are.
Settings Settings::fromJson(const ordered_json& json) {
    Settings settings;
    settings.skinIndex = readInteger(json, "skinIndex", settings.skinIndex);
    settings.glideMs = readInteger(json, "glideMs", settings.glideMs);
    // Any JSON number will do, so a whole number such as 0 is accepted as well as a fraction.
    if (const ordered_json* value = present(json, "guideFraction")) {
        if (!value->is_number())
            wrongType("guideFraction");
        settings.guideFraction = value->get<double>();
    }
    settings.language = readString(json, "language").value_or(settings.language);
    settings.voiceCommands = readBool(json, "voiceCommands", settings.voiceCommands);
    // Assigned without value_or, since none is itself a meaning for this field.
    settings.micDeviceId = readString(json, "micDeviceId");
    settings.fontFamily = readString(json, "fontFamily").value_or(settings.fontFamily);
    settings.modelName = readString(json, "modelName").value_or(settings.modelName);
    settings.skippedUpdateVersion = readString(json, "skippedUpdateVersion");
    settings.remoteControl = readBool(json, "remoteControl", settings.remoteControl);
    settings.remoteAddress = readString(json, "remoteAddress");
    if (const ordered_json* wakes = present(json, "customWakes")) {
        if (!wakes->is_object())
            wrongType("customWakes");
        // Keys come in file order and are appended to a vector, which keeps that order for the
        // next write. An entry that is not a list is passed over without rejecting the file, and
        // list items that are not strings are stored in their text form.
        for (const auto& [key, value] : wakes->items()) {
            if (!value.is_array())
                continue;
            QStringList variants;
            for (const auto& item : value)
                variants.append(textForm(item));
            settings.customWakes.emplace_back(QString::fromStdString(key), variants);
        }
    }
    settings.showTime = readBool(json, "showTime", settings.showTime);
    settings.countdownSeconds = readInteger(json, "countdownSeconds", settings.countdownSeconds);
    // A missing key compares unequal and leaves the default, while a value that is not a string
    // still throws inside readString.
    if (readString(json, "withoutVoice") == QLatin1String(steadyScrollText))
        settings.withoutVoice = WithoutVoice::steadyScroll;
    settings.steadyWpm = readInteger(json, "steadyWpm", settings.steadyWpm);
    settings.prompterDisplay = readDisplay(json, "prompterDisplay");
    settings.outputMirror = mirrorModeNamed(readString(json, "outputMirror").value_or(QString()));
    return settings;
}

// A stored 50 gives 100 and 1000 gives 320. The field itself is not changed, so toJson writes back
// the number the user had.
int Settings::glideMsInRange() const {
    return std::clamp(glideMs, minGlideMs, maxGlideMs);
}

double Settings::guideFractionInRange() const {
    return std::clamp(guideFraction, minGuideFraction, maxGuideFraction);
}

// Other values are not moved to the nearest choice: 4 gives 0, not 3 or 5.
int Settings::countdownSecondsOffered() const {
    return countdownSeconds == shortCountdownSeconds || countdownSeconds == longCountdownSeconds
               ? countdownSeconds
               : 0;
}

int Settings::steadyWpmInRange() const {
    return std::clamp(steadyWpm, minSteadyWpm, maxSteadyWpm);
}

// The result is always above zero, at least 60 from the clamp or else the fixed typical rate, so
// it can serve as the divisor in readingMinutes.
int Settings::estimateWpm() const {
    return withoutVoice == WithoutVoice::steadyScroll ? steadyWpmInRange() : typicalWordsPerMinute;
}

ordered_json Settings::toJson() const {
    ordered_json wakes = ordered_json::object();
    for (const auto& [key, variants] : customWakes) {
        ordered_json list = ordered_json::array();
        for (const QString& variant : variants)
            list.push_back(variant.toStdString());
        // If customWakes held the same key twice, the later list would replace the earlier one in
        // the file.
        wakes[key.toStdString()] = std::move(list);
    }
    ordered_json json{{"skinIndex", skinIndex},
                      {"glideMs", glideMs},
                      {"guideFraction", guideFraction},
                      {"language", language.toStdString()},
                      {"voiceCommands", voiceCommands},
                      {"micDeviceId", optionalString(micDeviceId)},
                      {"fontFamily", fontFamily.toStdString()},
                      {"modelName", modelName.toStdString()},
                      {"skippedUpdateVersion", optionalString(skippedUpdateVersion)},
                      {"customWakes", std::move(wakes)}};
    // A fresh object supplies the values to compare with. Leaving out a field that equals its
    // default loses nothing, because fromJson fills the same default in; but changing a default
    // later also changes what files without that key mean.
    const Settings defaults;
    if (showTime != defaults.showTime)
        json["showTime"] = showTime;
    if (countdownSeconds != defaults.countdownSeconds)
        json["countdownSeconds"] = countdownSeconds;
    if (withoutVoice != defaults.withoutVoice)
        json["withoutVoice"] =
            withoutVoice == WithoutVoice::steadyScroll ? steadyScrollText : simulatedReaderText;
    if (steadyWpm != defaults.steadyWpm)
        json["steadyWpm"] = steadyWpm;
    // The name is written with the size because readDisplay rejects a display that lacks it.
    if (prompterDisplay)
        json["prompterDisplay"] = ordered_json{{"name", prompterDisplay->name.toStdString()},
                                               {"width", prompterDisplay->width},
                                               {"height", prompterDisplay->height}};
    if (outputMirror != MirrorMode::none)
        json["outputMirror"] = mirrorModeName(outputMirror).toStdString();
    if (remoteControl)
        json["remoteControl"] = true;
    if (remoteAddress)
        json["remoteAddress"] = remoteAddress->toStdString();
    return json;
}

// The callback turns the settings into JSON when it is called, and the function it returns holds
// that result and does the dump. Edits made in between therefore do not reach this write. As this
// is captured, the store must not move.
SettingsStore::SettingsStore(QString file)
    : m_saver(std::make_unique<FileSaver>(std::move(file), [this] {
          return [json = m_settings.toJson()] {
              const std::string text = json.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
              return QByteArray(text.data(), qsizetype(text.size()));
          };
      })) {}

// FileSaver is a complete type here, as deleting it requires. Members are destroyed in reverse
// order, so the saver goes before the settings its callback reads.
SettingsStore::~SettingsStore() = default;

const QString& SettingsStore::file() const {
    return m_saver->path();
}

QCoro::Task<std::unique_ptr<SettingsStore>> SettingsStore::load() {
    QString file = dataFolder() + QStringLiteral("/quillory_settings.json");
    auto store = co_await load(std::move(file));
    co_return store;
}

QCoro::Task<std::unique_ptr<SettingsStore>> SettingsStore::load(QString file) {
    std::unique_ptr<SettingsStore> store(new SettingsStore(file));
    QFuture<LoadedSettings> reading = QtConcurrent::run(readSettingsFile, file);
    LoadedSettings loaded = co_await reading;
    // Set directly, so loading emits no changed signal.
    store->m_settings = std::move(loaded.settings);
    // Done before the store is handed out, so no caller can write over the damaged file first.
    if (loaded.fault)
        store->m_saver->keepCopyBeforeNextWrite(*loaded.fault);
    co_return store;
}

// A plain function, not a coroutine, so the edit is applied before it returns and the reference to
// it is not kept. The write is started before the signal, and listeners already see the new
// values. If edit throws, nothing is written or announced, though fields it had already set stay
// set.
QCoro::Task<> SettingsStore::change(const std::function<void(Settings&)>& edit) {
    edit(m_settings);
    QCoro::Task<> writing = m_saver->save();
    Q_EMIT changed();
    return writing;
}

// Serves edits made through the mutable settings() reference; unlike change, it emits no signal.
QCoro::Task<> SettingsStore::save() {
    return m_saver->save();
}

void SettingsStore::setCopyKeptHandler(std::function<void(const QString& copyPath)> handler) {
    m_saver->setCopyKeptHandler(std::move(handler));
}
