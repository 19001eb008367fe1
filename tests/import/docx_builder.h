#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// A ZIP archive in memory with the given entries (path, content), as a .docx would be.
QByteArray zipArchive(const QList<std::pair<QString, QByteArray>>& entries);

// A .docx whose word/document.xml holds the given body content inside the Word namespace.
QByteArray docxWithBody(const QByteArray& bodyXml);
