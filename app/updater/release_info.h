#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <stdexcept>

// A manifest that breaks the format's rules: not an object, no version, an entry without a URL,
// a malformed digest. The update check reports it as a bad manifest.
class ManifestFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A manifest key that holds a value of the wrong JSON type. Unlike a format error it is not an
// outcome of the check: it travels on to whoever runs the check.
class ManifestTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where one platform's installer lies, how big it is and its digest.
struct PlatformRelease {
    QString url;                   // never empty
    std::optional<QString> sha256; // 64 lower-case hexadecimal digits
    std::optional<qint64> bytes;

    static PlatformRelease fromJson(const nlohmann::ordered_json& entry);
};

// The newest published release as the maker's release manifest describes it.
struct ReleaseInfo {
    QString version; // never empty
    QString notes;   // empty when the manifest has none
    std::map<QString, PlatformRelease> platforms;

    // Reads a whole manifest; throws ManifestFormatError or ManifestTypeError.
    static ReleaseInfo fromJson(const QString& text);

    // The entry for a platform name such as "windows", or none.
    std::optional<PlatformRelease> operator[](const QString& platform) const;
};

// Negative when version a is older than b, zero when equal, positive when newer. Dotted parts
// compare as numbers when both are whole numbers, else as text; missing parts count as "0".
int compareVersions(const QString& a, const QString& b);
