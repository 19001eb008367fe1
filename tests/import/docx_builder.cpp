#include "docx_builder.h"

#include <QScopeGuard>

#include <zip.h>

#include <stdexcept>

QByteArray zipArchive(const QList<std::pair<QString, QByteArray>>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(buffer);
    const auto release = qScopeGuard([buffer] { zip_source_free(buffer); });
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("cannot create a zip archive");
    for (const auto& [path, content] : entries) {
        // The archive copies nothing until it is closed, so the content must outlive zip_close.
        zip_source_t* data = zip_source_buffer(archive, content.constData(), zip_uint64_t(content.size()), 0);
        zip_file_add(archive, path.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8);
    }
    if (zip_close(archive) != 0)
        throw std::runtime_error("cannot write the zip archive");
    zip_stat_t stat;
    zip_source_stat(buffer, &stat);
    QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
    zip_source_open(buffer);
    zip_source_read(buffer, bytes.data(), zip_uint64_t(bytes.size()));
    zip_source_close(buffer);
    return bytes;
}

QByteArray docxWithBody(const QByteArray& bodyXml) {
    const QByteArray document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
        bodyXml + "</w:body></w:document>";
    return zipArchive({{u"[Content_Types].xml"_qs, "<Types/>"}, {u"word/document.xml"_qs, document}});
}
