/*
 * Turns scripts into JSON and back, and keeps the list in memory in step with one file. A load
 * parses that file on a worker thread into plain Script values, which the store then wraps in
 * shared pointers, prunes and sorts. The store's changing calls edit the list first and then ask
 * the FileSaver to write; the saver gets its bytes from a snapshot the constructor's callback
 * takes. A fault found while reading has to reach the saver before the first write, or the damaged
 * file would be replaced without a copy. Times travel as microsecond counts in memory and as local
 * time text in the file.
 */
#include "script.h"

#include "common/data_folder.h"
#include "common/file_saver.h"
#include "common/whitespace.h"
#include "stored_json.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <QtConcurrent>

#include <algorithm>
#include <chrono>
#include <stdexcept>

using nlohmann::ordered_json;

namespace {

// A missing key, a null and a non-string all end in the same exception, which readScriptsFile
// catches to drop that one entry.
QString jsonString(const ordered_json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        throw std::runtime_error(std::string("\"") + key + "\" is not a string");
    return QString::fromStdString(it->get<std::string>());
}

// What a load reads off the disk, on a worker thread.
struct LoadedScripts {
    std::vector<Script> scripts;
    // Set when the file did not load whole.
    std::optional<FileSaver::LoadFault> fault;
};

bool sameScript(const Script& a, const Script& b) {
    return a.id == b.id && a.title == b.title && a.source == b.source && a.text == b.text &&
           a.lastOpened == b.lastOpened;
}

// Ids stay unique, as remove relies on: an exact repeat of an entry is dropped, and a
// different script under a taken id gets the next free one.
void appendWithUniqueId(std::vector<Script>& scripts, Script script) {
    const auto holds = [&scripts](qint64 id) {
        return std::any_of(scripts.begin(), scripts.end(), [id](const Script& s) { return s.id == id; });
    };
    // This runs before the id is changed, because the comparison includes the id.
    if (std::any_of(scripts.begin(), scripts.end(), [&](const Script& s) { return sameScript(s, script); }))
        return;
    // With 7 and 8 taken, a different script with id 7 becomes 9. A later entry stored as 9 then
    // moves on to 10.
    while (holds(script.id))
        ++script.id;
    scripts.push_back(std::move(script));
}

// Works on its arguments alone and never touches a store, so it can run on a worker thread.
// Scripts and a fault can come back together: the readable entries plus the note that something
// was lost.
LoadedScripts readScriptsFile(const QString& path, qint64 readTime) {
    LoadedScripts loaded;
    const StoredJson stored = readStoredJson(path);
    loaded.fault = stored.fault;
    if (!stored.json)
        return loaded;
    const ordered_json& json = *stored.json;
    if (!json.is_array()) {
        loaded.fault = FileSaver::LoadFault::damaged;
        return loaded;
    }
    // A bad entry is skipped; the scripts before and after it are kept.
    for (const auto& element : json) {
        try {
            Script script = Script::fromJson(element);
            // The least qint64 is fromJson's mark for "no usable date". It is replaced before the
            // duplicate check, and with one shared time, so two undated copies of a script still
            // compare equal and undated scripts keep their file order when sorted.
            if (script.lastOpened == std::numeric_limits<qint64>::min())
                script.lastOpened = readTime;
            appendWithUniqueId(loaded.scripts, std::move(script));
        } catch (const std::exception&) {
            loaded.fault = FileSaver::LoadFault::damaged;
        }
    }
    return loaded;
}

QByteArray encodeScripts(const std::vector<Script>& scripts) {
    ordered_json array = ordered_json::array();
    for (const Script& script : scripts)
        array.push_back(script.toJson());
    // Compact output on one line with non-ASCII characters left as they are. The replace handler
    // substitutes invalid UTF-8, where the default handler would throw and stop the write.
    const std::string text = array.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

// The load asks every script whether it is blank, and the library counts the words of each row it
// draws: both look at the characters without cutting the text into words.
bool Script::isBlank() const {
    // An empty text gives true as well, since all_of holds for an empty range.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return isWhitespace(c.unicode()); });
}

int Script::wordCount() const {
    return int(countWords(text));
}

int readingMinutes(int words, int wordsPerMinute) {
    // Rounds up in integers: 280 words at 140 give 419 / 140 = 2, 281 give 420 / 140 = 3, and 0
    // words give 0. The rate must be above zero, as it is the divisor.
    return (words + wordsPerMinute - 1) / wordsPerMinute;
}

int Script::readMinutes(int wordsPerMinute) const {
    return readingMinutes(wordCount(), wordsPerMinute);
}

Script Script::fromJson(const ordered_json& json) {
    if (!json.is_object())
        throw std::runtime_error("a script is not an object");
    Script script;
    const auto id = json.find("id");
    if (id == json.end() || !id->is_number_integer())
        throw std::runtime_error("\"id\" is not an integer");
    script.id = id->get<qint64>();
    script.title = jsonString(json, "title");
    script.source = jsonString(json, "source");
    script.text = jsonString(json, "text");
    // Zero would be a real moment in 1970, so the least value marks the missing date. A null,
    // absent or unparsable date keeps the mark; a date that is not a string throws and costs the
    // whole entry.
    script.lastOpened = std::numeric_limits<qint64>::min();
    const auto lastOpened = json.find("lastOpened");
    if (lastOpened != json.end() && !lastOpened->is_null()) {
        if (!lastOpened->is_string())
            throw std::runtime_error("\"lastOpened\" is not a string");
        if (const auto time = parseTimestamp(QString::fromStdString(lastOpened->get<std::string>())))
            script.lastOpened = *time;
    }
    return script;
}

ordered_json Script::toJson() const {
    return ordered_json{{"id", id},
                        {"title", title.toStdString()},
                        {"source", source.toStdString()},
                        {"text", text.toStdString()},
                        {"lastOpened", formatLocalTimestamp(lastOpened).toStdString()}};
}

namespace {
// One function object shared by the getter and the setter, built on first use; while it is empty,
// nowMicroseconds uses the system clock.
std::function<qint64()>& testClock() {
    static std::function<qint64()> clock;
    return clock;
}
} // namespace

qint64 nowMicroseconds() {
    if (const auto& clock = testClock())
        return clock();
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void setMicrosecondClockForTesting(std::function<qint64()> clock) {
    testClock() = std::move(clock);
}

QString formatLocalTimestamp(qint64 microseconds) {
    // Rounds down for negative times too, so the remainder stays within 0 to 999: -1 gives millis
    // -1 and micros 999, where plain division would leave -1. The least qint64 cannot be negated,
    // so fromJson's mark must be replaced before formatting.
    const qint64 millis = microseconds >= 0 ? microseconds / 1000 : -((-microseconds + 999) / 1000);
    const int micros = int(microseconds - millis * 1000);
    QString text = QDateTime::fromMSecsSinceEpoch(millis).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // The padding matters because the digits continue the fraction: 5 microseconds after .123 must
    // read .123005, not .1235.
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}

std::optional<qint64> parseTimestamp(const QString& text) {
    // Groups 1 to 3 are the date, 4 to 7 the time and fraction, 8 the zone. The time parts are
    // nested, so minutes need an hour before them. For "20240501" the year first takes six digits,
    // then backs off to four so that month and day can match.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)?)"
        R"(\s*(Z|z|[+-]\d\d(?::?\d\d)?)?$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // Groups that took no part in the match convert to 0, so a bare date means midnight.
    const int hour = match.captured(4).toInt();
    const int minute = match.captured(5).toInt();
    const int second = match.captured(6).toInt();
    // Brings the fraction to six digits: "5" becomes 500000 microseconds, and "1234567" is cut,
    // not rounded, to 123456.
    const QString fraction = (match.captured(7) + QStringLiteral("000000")).left(6);
    const QTime time(hour, minute, second);
    // The pattern checks digits, not ranges; month 13 or hour 25 is turned away here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = match.captured(8);
    QDateTime dateTime;
    if (zone.isEmpty()) {
        dateTime = QDateTime(date, time, Qt::LocalTime);
    } else if (zone.compare(QStringLiteral("z"), Qt::CaseInsensitive) == 0) {
        dateTime = QDateTime(date, time, Qt::UTC);
    } else {
        // Without the colon the digits sit at fixed places: "+05:30" becomes "+0530", or 19800
        // seconds. For "-08" the minutes are empty and count as 0, giving -28800.
        const QString digits = QString(zone).remove(u':');
        const int sign = digits.startsWith(u'-') ? -1 : 1;
        const int offset = sign * (digits.mid(1, 2).toInt() * 3600 + digits.mid(3, 2).toInt() * 60);
        dateTime = QDateTime(date, time, QTimeZone(offset));
    }
    if (!dateTime.isValid())
        return std::nullopt;
    // The fraction is added here because QTime holds no more than milliseconds. Adding it also
    // suits times before 1970: second -1 with fraction 999999 gives -1, matching the rounding in
    // formatLocalTimestamp.
    return dateTime.toMSecsSinceEpoch() * 1000 + fraction.toLongLong();
}

// The callback copies the scripts themselves, not the pointers, and the function it returns owns
// that copy, so later edits cannot alter what is being encoded. It captures this, so the store
// must stay at one address; load hands it out by unique_ptr.
ScriptStore::ScriptStore(QString file)
    : m_saver(std::make_unique<FileSaver>(std::move(file), [this] {
          std::vector<Script> copy;
          copy.reserve(m_scripts.size());
          for (const ScriptPtr& script : m_scripts)
              copy.push_back(*script);
          return [copy = std::move(copy)] { return encodeScripts(copy); };
      })) {}

// Defined here because the header only declares FileSaver, and unique_ptr needs the full type to
// delete it. The saver is declared after the list, so it is destroyed first, while the list its
// callback reads still exists.
ScriptStore::~ScriptStore() = default;

const QString& ScriptStore::file() const {
    return m_saver->path();
}

QCoro::Task<std::unique_ptr<ScriptStore>> ScriptStore::load() {
    QString file = dataFolder() + QStringLiteral("/quillory_scripts.json");
    auto store = co_await load(std::move(file));
    co_return store;
}

QCoro::Task<std::unique_ptr<ScriptStore>> ScriptStore::load(QString file) {
    // The constructor is private, which rules out make_unique.
    std::unique_ptr<ScriptStore> store(new ScriptStore(file));
    const qint64 readTime = nowMicroseconds();
    QFuture<LoadedScripts> reading = QtConcurrent::run(readScriptsFile, file, readTime);
    LoadedScripts loaded = co_await reading;
    // Must come before the save below, which may already replace the file.
    if (loaded.fault)
        store->m_saver->keepCopyBeforeNextWrite(*loaded.fault);
    for (Script& script : loaded.scripts)
        store->m_scripts.push_back(std::make_shared<Script>(std::move(script)));
    // The file is rewritten during a load only when blank scripts were dropped; otherwise loading
    // leaves it alone.
    const size_t before = store->m_scripts.size();
    store->pruneEmpty();
    if (store->m_scripts.size() != before)
        co_await store->save();
    store->_sort();
    co_return store;
}

QCoro::Task<> ScriptStore::save() {
    return m_saver->save();
}

QCoro::Task<ScriptPtr> ScriptStore::add(QString source, QString text, QString title) {
    const qint64 now = nowMicroseconds();
    // The clock serves as the id, stepped forward past taken ones, for instance when two scripts
    // are added at the same clock reading.
    qint64 id = now;
    while (std::any_of(m_scripts.begin(), m_scripts.end(), [id](const ScriptPtr& s) { return s->id == id; }))
        ++id;
    // The fields follow the struct's order, with title before source and text, unlike the
    // parameters.
    auto script =
        std::make_shared<Script>(Script{id, std::move(title), std::move(source), std::move(text), now});
    m_scripts.push_back(script);
    _sort();
    co_await save();
    co_return script;
}

// The pointer shares its object with the list, so setting the time here is what moves the script
// when sorting.
QCoro::Task<> ScriptStore::touch(ScriptPtr script) {
    script->lastOpened = nowMicroseconds();
    _sort();
    return save();
}

QCoro::Task<> ScriptStore::remove(ScriptPtr script) {
    const qint64 id = script->id;
    // Matches by id, not by pointer, so ids must be unique or other scripts would go too. If
    // nothing matches, the file is still written.
    std::erase_if(m_scripts, [id](const ScriptPtr& s) { return s->id == id; });
    return save();
}

QCoro::Task<> ScriptStore::clear() {
    m_scripts.clear();
    return save();
}

void ScriptStore::setCopyKeptHandler(std::function<void(const QString& copyPath)> handler) {
    m_saver->setCopyKeptHandler(std::move(handler));
}

// Changes the list in memory alone; a caller that wants the file to follow must save, as load
// does.
void ScriptStore::pruneEmpty() {
    std::erase_if(m_scripts, [](const ScriptPtr& s) { return s->isBlank(); });
}

// Newest first. The stable sort leaves scripts with equal times in their present order.
void ScriptStore::_sort() {
    std::stable_sort(m_scripts.begin(), m_scripts.end(),
                     [](const ScriptPtr& a, const ScriptPtr& b) { return a->lastOpened > b->lastOpened; });
}
