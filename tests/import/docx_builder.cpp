/*
 * Builds small binary documents in memory as input for import tests. The ZIP side runs through
 * writeArchive, which opens an archive on a growing libzip buffer, lets a callback add the
 * entries, closes the archive and copies the bytes out. libzip reads the entry data only at that
 * close, so whatever the callback hands over has to live until then. The compound file is laid out
 * by hand instead, by writing little-endian fields at fixed offsets into a zeroed array.
 */
#include "docx_builder.h"

#include <QScopeGuard>
#include <QtEndian>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// The same paragraph over and over, up to a size, handed to libzip as it asks for it.
struct RepeatedParagraphs {
    // The total to produce and the number of bytes handed out so far; offset never exceeds size.
    qint64 size = 0;
    qint64 offset = 0;
    zip_error_t error{};
};

// Serves the commands libzip sends to a source. The text is cut off at size, even inside a
// paragraph: a paragraph has 49 bytes, so a size of 100 gives two of them and the first two bytes
// of a third.
zip_int64_t readRepeatedParagraphs(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    static const QByteArray paragraph = "<w:p><w:r><w:t>Again and again.</w:t></w:r></w:p>";
    // A long run of copies lets one memcpy cover many paragraphs. Its length is a whole number of
    // paragraphs, so after a piece that reaches its end the next one starts cleanly at 0.
    static const QByteArray paragraphs = paragraph.repeated(4096);
    auto* source = static_cast<RepeatedParagraphs*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        // Each opening starts again at the beginning, so the source can be read more than once.
        source->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // Once everything is handed out the count is 0, which tells libzip that the data has
        // ended.
        const qint64 count = std::min<qint64>(qint64(length), source->size - source->offset);
        for (qint64 done = 0; done < count;) {
            // A read may begin inside a paragraph: at offset 100 the copy starts 100 % 49 = 2
            // bytes into the run, so the text continues without a break.
            const qsizetype from = qsizetype((source->offset + done) % paragraph.size());
            const qint64 piece = std::min<qint64>(count - done, paragraphs.size() - from);
            std::memcpy(static_cast<char*>(data) + done, paragraphs.constData() + from, size_t(piece));
            done += piece;
        }
        source->offset += count;
        return count;
    }
    case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = zip_uint64_t(source->size);
        stat->mtime = 0;
        // The valid flags tell libzip which fields are filled in. The fixed time keeps the clock
        // out of the entry.
        stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // libzip asks this to learn what the source can do; the -1 ends the variable argument
        // list.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Writes an archive with libzip into memory; add puts the entries in (they must outlive zip_close).
template <typename Add> QByteArray writeArchive(Add add) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    // The archive takes over one reference to the buffer and gives it up on closing. The extra one
    // keeps the buffer alive for reading the result, and the guard below releases it on every way
    // out, exceptions included.
    zip_source_keep(buffer);
    const auto release = qScopeGuard([buffer] { zip_source_free(buffer); });
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("cannot create a zip archive");
    add(archive);
    // Compression and writing happen in this call, which is also where entry sources are read.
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

// Writes in place and never grows the array, so at plus the value's size must lie within it.
void putLittleEndian16(QByteArray& bytes, qsizetype at, quint16 value) {
    qToLittleEndian(value, bytes.data() + at);
}

void putLittleEndian32(QByteArray& bytes, qsizetype at, quint32 value) {
    qToLittleEndian(value, bytes.data() + at);
}

} // namespace

QByteArray zipArchive(const QList<std::pair<QString, QByteArray>>& entries) {
    return writeArchive([&entries](zip_t* archive) {
        for (const auto& [path, content] : entries) {
            // The last argument, 0, leaves ownership of the bytes with the caller. The entries
            // stay alive through the zip_close in writeArchive, as it runs before this function
            // returns.
            zip_source_t* data =
                zip_source_buffer(archive, content.constData(), zip_uint64_t(content.size()), 0);
            zip_file_add(archive, path.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8);
        }
    });
}

// The body goes in as it is, without escaping, so it has to be well-formed XML that uses the w
// prefix.
QByteArray docxWithBody(const QByteArray& bodyXml) {
    const QByteArray document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
        bodyXml + "</w:body></w:document>";
    return zipArchive({{u"[Content_Types].xml"_qs, "<Types/>"}, {u"word/document.xml"_qs, document}});
}

QByteArray inflatingDocx(qint64 inflatedBytes) {
    // Lives on the stack until writeArchive has closed the archive, and libzip calls back into it
    // only up to then.
    RepeatedParagraphs paragraphs{inflatedBytes};
    return writeArchive([&paragraphs](zip_t* archive) {
        zip_source_t* data = zip_source_function(archive, readRepeatedParagraphs, &paragraphs);
        const zip_int64_t index = zip_file_add(archive, "word/document.xml", data, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 9);
    });
}

// Changes the declared size alone, in a copy of the caller's archive; the compressed data and its
// checksum stay as they were, so declaration and content can be made to disagree.
QByteArray withDeclaredSize(QByteArray archive, quint32 size) {
    // The local header's field lies 22 bytes after its signature, the central directory's 24.
    putLittleEndian32(archive, 22, size);
    // Searching from the end finds the directory header even if the same four bytes occur in the
    // entry's data, which comes before it.
    const qsizetype central = archive.lastIndexOf(QByteArray("PK\x01\x02", 4));
    if (!archive.startsWith("PK\x03\x04") || central < 0)
        throw std::invalid_argument("not a one-entry zip archive");
    putLittleEndian32(archive, central + 24, size);
    return archive;
}

// The streams have names but no data. Up to three fit beside the root, and a name may have at most
// 31 characters, since its field is 64 bytes with the terminating zero.
QByteArray compoundFile(const QStringList& streamNames) {
    constexpr quint32 free = 0xFFFFFFFF;
    constexpr quint32 endOfChain = 0xFFFFFFFE;
    constexpr quint32 fatSector = 0xFFFFFFFD;
    constexpr quint32 noStream = 0xFFFFFFFF;
    // Header, one FAT sector (sector 0) and one directory sector (sector 1) of 512 bytes each.
    QByteArray bytes(3 * 512, '\0');
    bytes.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    putLittleEndian16(bytes, 24, 0x003E);     // minor version
    putLittleEndian16(bytes, 26, 0x0003);     // major version: 512-byte sectors
    putLittleEndian16(bytes, 28, 0xFFFE);     // byte order
    putLittleEndian16(bytes, 30, 9);          // sector size 2^9
    putLittleEndian16(bytes, 32, 6);          // mini sector size 2^6
    putLittleEndian32(bytes, 44, 1);          // FAT sectors
    putLittleEndian32(bytes, 48, 1);          // first directory sector
    putLittleEndian32(bytes, 56, 4096);       // mini stream cutoff
    putLittleEndian32(bytes, 60, endOfChain); // no mini FAT
    putLittleEndian32(bytes, 68, endOfChain); // no further DIFAT sectors
    // The header's list of FAT sectors fills its last 436 bytes, from 76 to 512. Only the first
    // slot is used, and it points to sector 0.
    for (int i = 0; i < 109; ++i)
        putLittleEndian32(bytes, 76 + 4 * i, i == 0 ? 0 : free);
    // The header comes before sector 0, so sector n starts at byte (n + 1) * 512: the FAT at 512
    // and the directory at 1024.
    const qsizetype fat = 512;
    // One slot per sector: sector 0 is marked as the FAT itself, and sector 1 ends the directory's
    // chain after a single sector.
    for (int i = 0; i < 128; ++i)
        putLittleEndian32(bytes, fat + 4 * i, i == 0 ? fatSector : i == 1 ? endOfChain : free);
    // The root entry's child is the first stream; the streams hang off each other as right siblings,
    // which the directory's ordering (shorter names first) allows for names given in that order.
    const QStringList names = QStringList{u"Root Entry"_qs} + streamNames;
    if (names.size() > 4)
        throw std::invalid_argument("one directory sector holds four entries");
    for (qsizetype i = 0; i < 4; ++i) {
        const qsizetype entry = 2 * 512 + 128 * i;
        // Left sibling, right sibling and child. Unused entries need these as well, because a zero
        // would point to entry 0, the root.
        putLittleEndian32(bytes, entry + 68, noStream);
        putLittleEndian32(bytes, entry + 72, noStream);
        putLittleEndian32(bytes, entry + 76, noStream);
        if (i >= names.size())
            continue;
        for (qsizetype c = 0; c < names[i].size(); ++c)
            putLittleEndian16(bytes, entry + 2 * c, names[i][c].unicode());
        // The length is in bytes and includes the terminating zero: Root Entry has 10 characters,
        // so 2 * 11 = 22.
        putLittleEndian16(bytes, entry + 64, quint16(2 * (names[i].size() + 1)));
        bytes[entry + 66] = char(i == 0 ? 5 : 2); // root storage or stream
        bytes[entry + 67] = 1;                    // black
        if (i == 0 && names.size() > 1)
            putLittleEndian32(bytes, entry + 76, 1);
        // With two streams, the root's child is entry 1 and the right sibling of entry 1 is entry
        // 2; the last stream keeps noStream.
        if (i > 0 && i + 1 < names.size())
            putLittleEndian32(bytes, entry + 72, quint32(i + 1));
        // An empty stream owns no sector, so its chain ends at once; the size field after it is
        // still zero.
        putLittleEndian32(bytes, entry + 116, endOfChain);
    }
    return bytes;
}
