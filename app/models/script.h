#pragma once

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FileSaver;

// The reading rate a script's time estimate assumes when the user chose none.
constexpr int typicalWordsPerMinute = 140;

// The minutes words take at a reading rate, rounded up.
int readingMinutes(int words, int wordsPerMinute);

// One stored script.
struct Script {
    qint64 id = 0;
    QString title;
    QString source;
    QString text;
    // Microseconds since 1970-01-01 00:00 UTC; written to the file as local time.
    qint64 lastOpened = 0;

    // True when the text holds nothing but white space.
    bool isBlank() const;
    int wordCount() const;
    int readMinutes(int wordsPerMinute = typicalWordsPerMinute) const;

    // Throws std::runtime_error when a field has the wrong type.
    static Script fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
};

using ScriptPtr = std::shared_ptr<Script>;

// Microseconds since 1970-01-01 00:00 UTC, now.
qint64 nowMicroseconds();
// Replaces the clock behind nowMicroseconds; an empty function restores the system clock.
void setMicrosecondClockForTesting(std::function<qint64()> clock);
// "2024-05-01T14:03:22.123456", or "2024-05-01T14:03:22.120" when the microseconds are zero.
QString formatLocalTimestamp(qint64 microseconds);
// Reads an ISO 8601 calendar date with an optional time, fraction and zone; none when the
// text cannot be read so.
std::optional<qint64> parseTimestamp(const QString& text);

// All scripts of the user, most recently opened first, mirrored into one JSON file.
class ScriptStore {
public:
    ~ScriptStore();

    // Reads the scripts file of the data folder; never fails on the file's content. A bad
    // entry is skipped and the others kept. A file that did not load whole is copied beside
    // itself before it is first saved over; an unreadable one is saved over only after a
    // change.
    static QCoro::Task<std::unique_ptr<ScriptStore>> load();
    // Reads the given file; for tools and tests.
    static QCoro::Task<std::unique_ptr<ScriptStore>> load(QString file);

    const QString& file() const;
    const std::vector<ScriptPtr>& scripts() const { return m_scripts; }

    QCoro::Task<> save();
    QCoro::Task<ScriptPtr> add(QString source, QString text, QString title);
    QCoro::Task<> touch(ScriptPtr script);
    QCoro::Task<> remove(ScriptPtr script);
    QCoro::Task<> clear();
    void pruneEmpty();

    // Told, on the event loop, where the copy of a file that did not load whole was kept;
    // a copy kept before the handler was set is reported at once.
    void setCopyKeptHandler(std::function<void(const QString& copyPath)> handler);

private:
    explicit ScriptStore(QString file);
    void _sort();

    std::vector<ScriptPtr> m_scripts;
    std::unique_ptr<FileSaver> m_saver;
};
