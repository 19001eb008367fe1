/*
 * Turns the text of a release manifest into checked values and puts version strings in order.
 * ReleaseInfo::fromJson parses the whole text and hands the objects under "platforms" to
 * PlatformRelease::fromJson; both read typed values through _field, which tells a missing value (a
 * null pointer) from one of the wrong kind (an exception). Nothing half-read gets out: the caller
 * receives a filled ReleaseInfo or an exception. compareVersions stands apart from the parsing and
 * works on plain strings.
 */
#include "release_info.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

using Json = nlohmann::ordered_json;

// The value under key when it is present and not null, checked to be of the expected kind.
const Json* _field(const Json& object, const char* key, Json::value_t expected) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    // number_float stands for a number of any sort here: the parser stores 1024 as an integer type
    // and 1024.0 as a float, so comparing the types alone would refuse whole sizes.
    const bool fits =
        expected == Json::value_t::number_float ? found->is_number() : found->type() == expected;
    if (!fits)
        throw ManifestTypeError(std::string("manifest value \"") + key + "\" is a " + found->type_name());
    // The pointer leads into object itself, so it is good only while that JSON value lives and
    // stays unchanged.
    return &*found;
}

QString _text(const Json& value) {
    return QString::fromStdString(value.get<std::string>());
}

// A size with any fraction dropped; a size no file can have is refused rather than wrapped.
qint64 _wholeBytes(const Json& bytes) {
    // Just below 2^63 (about 9.22e18), so the casts to qint64 cannot overflow.
    constexpr double largest = 9.0e18;
    const double value = bytes.get<double>();
    if (!(value > -largest && value < largest))
        throw ManifestFormatError("bad bytes: " + bytes.dump());
    // Integers are read directly because a double holds whole numbers exactly only up to 2^53. A
    // float such as 1536.9 is cut to 1536.
    return bytes.is_number_float() ? static_cast<qint64>(value) : bytes.get<qint64>();
}

// Accepts the ASCII digits only, and not an empty part, so the middle of "1..2" is compared as
// text.
bool _isWholeNumber(const QString& part) {
    if (part.isEmpty())
        return false;
    for (const QChar c : part)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// Compares two runs of decimal digits by value, however long they are.
int _compareNumbers(QString a, QString b) {
    const auto stripZeros = [](QString& digits) {
        qsizetype zeros = 0;
        // Stops before the last digit, so "000" becomes "0" and not an empty string.
        while (zeros < digits.size() - 1 && digits[zeros] == u'0')
            ++zeros;
        digits.remove(0, zeros);
    };
    stripZeros(a);
    stripZeros(b);
    // Without leading zeros the longer run is the larger number: "10" beats "9", although it sorts
    // before it as text. At equal length, text order is number order.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

PlatformRelease PlatformRelease::fromJson(const nlohmann::ordered_json& entry) {
    PlatformRelease release;
    const Json* url = _field(entry, "url", Json::value_t::string);
    if (!url || url->get_ref<const std::string&>().empty())
        throw ManifestFormatError("platform entry missing \"url\"");
    release.url = _text(*url);
    if (const Json* sha256 = _field(entry, "sha256", Json::value_t::string)) {
        // Lowered before the check, so an upper-case digest is accepted and stored in the one form
        // the field promises.
        const QString digest = _text(*sha256).toLower();
        static const QRegularExpression hexDigest(QStringLiteral("^[0-9a-f]{64}$"));
        // A final line break would satisfy "$"; the digest must be exactly 64 characters.
        if (digest.size() != 64 || !hexDigest.match(digest).hasMatch())
            throw ManifestFormatError("bad sha256: " + digest.toStdString());
        release.sha256 = digest;
    }
    if (const Json* bytes = _field(entry, "bytes", Json::value_t::number_float))
        release.bytes = _wholeBytes(*bytes);
    return release;
}

ReleaseInfo ReleaseInfo::fromJson(const QString& text) {
    Json manifest;
    try {
        manifest = Json::parse(text.toStdString());
    } catch (const Json::parse_error& error) {
        throw ManifestFormatError(error.what());
    }
    if (!manifest.is_object())
        throw ManifestFormatError("manifest is not a JSON object");
    ReleaseInfo release;
    const Json* version = _field(manifest, "version", Json::value_t::string);
    if (!version || version->get_ref<const std::string&>().empty())
        throw ManifestFormatError("manifest missing \"version\"");
    release.version = _text(*version);
    const auto platforms = manifest.find("platforms");
    // Lenient about shape, strict about content: without a "platforms" object the map stays empty,
    // and entries that are not objects are skipped, but one malformed entry fails the whole
    // manifest, even when it belongs to another platform.
    if (platforms != manifest.end() && platforms->is_object())
        for (const auto& [name, entry] : platforms->items())
            if (entry.is_object())
                release.platforms.insert_or_assign(QString::fromStdString(name),
                                                   PlatformRelease::fromJson(entry));
    if (const Json* notes = _field(manifest, "notes", Json::value_t::string))
        release.notes = _text(*notes);
    // Called only for its type check: a "published" that is a number, say, throws
    // ManifestTypeError, while a missing one passes.
    _field(manifest, "published", Json::value_t::string);
    return release;
}

std::optional<PlatformRelease> ReleaseInfo::operator[](const QString& platform) const {
    const auto found = platforms.find(platform);
    if (found == platforms.end())
        return std::nullopt;
    return found->second;
}

// "1.10" against "1.9.3" is decided at the second part, 10 over 9, so the third is not looked at.
// "1.2" equals "1.2.0", as the missing part is read as "0".
int compareVersions(const QString& a, const QString& b) {
    const QStringList partsA = a.split(u'.');
    const QStringList partsB = b.split(u'.');
    const qsizetype positions = std::max(partsA.size(), partsB.size());
    for (qsizetype i = 0; i < positions; ++i) {
        const QString partA = partsA.value(i, QStringLiteral("0"));
        const QString partB = partsB.value(i, QStringLiteral("0"));
        const int order = _isWholeNumber(partA) && _isWholeNumber(partB) ? _compareNumbers(partA, partB)
                                                                         : partA.compare(partB);
        if (order != 0)
            return order;
    }
    return 0;
}
