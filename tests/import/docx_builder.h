#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// A ZIP archive in memory with the given entries (path, content), as a .docx would be.
QByteArray zipArchive(const QList<std::pair<QString, QByteArray>>& entries);

// A .docx whose word/document.xml holds the given body content inside the Word namespace.
QByteArray docxWithBody(const QByteArray& bodyXml);

// A .docx whose word/document.xml, paragraph after paragraph, inflates to the given size while
// the archive stays small (the part is compressed as it is made).
QByteArray inflatingDocx(qint64 inflatedBytes);

// The archive of one entry with the uncompressed size its headers declare replaced.
QByteArray withDeclaredSize(QByteArray archive, quint32 size);

// A compound file (the container of Office's password protection, and of old Word files) holding
// empty streams of the given names.
QByteArray compoundFile(const QStringList& streamNames);
