#pragma once

#include "import_result.h"

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

// The parts of a web answer the importer uses.
struct FetchedResponse {
    int status = 0;
    std::optional<QByteArray> contentType; // none when the answer had no content-type header
    QByteArray body;
};

// Fetches the entered address over https and turns the page or PDF into a script; raises
// ImportException. The time limit covers the whole exchange including redirects and the body;
// tests pass a configuration that trusts their own server.
QCoro::Task<ImportResult> importUrl(QString entered,
                                    std::chrono::milliseconds timeLimit = std::chrono::seconds(10),
                                    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration());

// The script made from a 200 answer for the address; raises ImportException.
ImportResult resultFromFetched(const QUrl& address, const QString& entered, const FetchedResponse& response);

// The first title element of the raw HTML, trimmed and entity-decoded; none when there is none.
std::optional<QString> _titleFrom(const QString& html);

// The tidied readable text of a page.
QString extractReadableText(const QString& html);
