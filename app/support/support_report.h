#pragma once

#include <QCoroTask>
#include <QSslConfiguration>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QRegularExpression;

// Where support reports go: the hosted backend's functions, the key that identifies the
// program to it (a public client token, not a secret) and the address used when the backend
// names none. The values of the build come from configured().
struct SupportBackend {
    QString functionsBaseUrl;
    QString publishableKey;
    QString fallbackSupportEmail; // empty when none is configured
    QString domainSuffix;         // of the hosted service, as in functionsBaseUrl
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    std::chrono::milliseconds responseLimit = std::chrono::seconds(30); // for a report's answer to begin
    std::chrono::milliseconds lookupLimit = std::chrono::seconds(8);    // for the whole address lookup

    static SupportBackend configured();
};

// A report that did not reach support; message() is the ready-to-show sentence.
class SupportReportException : public std::runtime_error {
public:
    explicit SupportReportException(const QString& message);
    QString message() const;
};

// Sends a support report, optionally with a log file, to the backend's "/support-report".
class SupportReportSender {
public:
    explicit SupportReportSender(SupportBackend backend = SupportBackend::configured());
    ~SupportReportSender();

    // An address with one "@", a point after it and at least two characters after the last point.
    static const QRegularExpression& emailPattern();

    // Completes when the backend accepted the report; throws SupportReportException otherwise.
    QCoro::Task<> send(QString name, QString email, QString comments, std::optional<QString> log);

private:
    SupportBackend m_backend;
    std::unique_ptr<QNetworkAccessManager> m_http;
};

// The backend project's base URL (scheme and host), or none when functionsBaseUrl is not one
// of the hosted service's.
std::optional<QString> supabaseBaseUrl(const SupportBackend& backend = SupportBackend::configured());

// The support address the backend names, else the configured fallback; never throws.
QCoro::Task<std::optional<QString>> fetchSupportEmail(SupportBackend backend = SupportBackend::configured());
