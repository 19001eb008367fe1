/*
 * Turns the bytes of a chosen file into the title, source and text of a script. importFileAt has a
 * worker read the file and passes the bytes to importFile, which has a worker run convertFile;
 * that picks the .docx, PDF or plain text path by file name. The .docx path unpacks one XML part
 * of a zip archive and gathers its paragraphs, while the PDF path chains Poppler's words into
 * lines and leaves the paragraphs to pdfLayoutText. Size limits are tested before, during and
 * after conversion, because a small file can hold a very long text.
 */
#include "importers.h"

#include "common/worker.h"
#include "import_limits.h"
#include "pdf_layout.h"
#include "text_tidy.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QStringList>

#include <poppler-qt6.h>
#include <pugixml.hpp>
#include <zip.h>

#include <stdexcept>
#include <utility>

namespace {

ImportException fileTooLarge() {
    // The integer division shows the limit in whole megabytes, rounded down.
    return ImportException(
        QObject::tr("That file is too large to import (over %1 MB).").arg(maxImportBytes / (1024 * 1024)));
}

ImportException notAWordDocument() {
    return ImportException(QObject::tr("That file is not a Word document"));
}

ImportException damagedWordDocument() {
    return ImportException(QObject::tr("That .docx file is damaged and cannot be read"));
}

// Whether the bytes are a compound file (the container of Word's older .doc files, and the one
// its password protection wraps the encrypted package in) whose directory names the stream
// (names are spelt in UTF-16LE there).
bool isCompoundFileWith(const QByteArray& bytes, QStringView stream) {
    static const QByteArray compoundFile("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    if (!bytes.startsWith(compoundFile))
        return false;
    QByteArray utf16le;
    // Low byte first: W (U+0057) becomes the bytes 57 00.
    for (const QChar c : stream)
        utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    // The whole buffer is searched instead of following the container's directory, so the name
    // counts wherever it occurs.
    return bytes.contains(utf16le);
}

// The comparison ignores case, so Report.DOCX becomes Report. A name with another ending comes
// back whole: notes.md stays notes.md when .txt is asked for.
QString withoutExtension(const QString& name, QStringView extension) {
    return name.endsWith(extension, Qt::CaseInsensitive) ? name.chopped(extension.size()) : name;
}

// The decompressed content of the archive's first "word/document.xml"; none when there is none.
std::optional<QByteArray> documentPart(const QByteArray& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // Scope guards run in reverse order of creation, so the entry is closed before the archive,
    // and the archive before the error object is released.
    const auto finish = qScopeGuard([&error] { zip_error_fini(&error); });
    // The 0 tells libzip not to free the buffer. It reads straight from bytes, which must
    // therefore outlive the archive.
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source)
        throw std::runtime_error(std::string("Cannot read the .docx archive: ") + zip_error_strerror(&error));
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // The archive takes over the source only when opening succeeds; after a failure it still
        // belongs to us and would leak.
        zip_source_free(source);
        throw notAWordDocument();
    }
    // zip_discard closes without trying to write anything back, which suits a read-only archive.
    const auto close = qScopeGuard([archive] { zip_discard(archive); });
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        // The raw flag returns the name's bytes as stored, without a guess at their encoding; the
        // result can be null.
        const char* name = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!name || std::string_view(name) != "word/document.xml")
            continue;
        zip_file_t* entry = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!entry)
            throw damagedWordDocument();
        const auto closeEntry = qScopeGuard([entry] { zip_fclose(entry); });
        QByteArray content;
        char buffer[64 * 1024];
        zip_int64_t read = 0;
        while ((read = zip_fread(entry, buffer, sizeof buffer)) > 0) {
            // Tested before appending, so content cannot grow past the limit however far the entry
            // would inflate. The count is of bytes really unpacked, not of a size the archive
            // declares.
            if (content.size() + read > maxDocumentPartBytes)
                throw ImportException(
                    QObject::tr(
                        "That .docx file is too large to import (its document is over %1 MB unpacked).")
                        .arg(maxDocumentPartBytes / (1024 * 1024)));
            content.append(buffer, qsizetype(read));
        }
        // zip_fread returns 0 at the end of the entry and a negative number on failure, so a
        // partly read document is not mistaken for a complete one.
        if (read < 0)
            throw damagedWordDocument();
        return content;
    }
    return std::nullopt;
}

// Calls visit for the node and every element below it, parents before children, without recursion.
template <typename Visit> void forEachElement(const pugi::xml_node& top, Visit visit) {
    pugi::xml_node node = top;
    while (node) {
        // A document node is no element: it is not visited itself, but its children are.
        if (node.type() == pugi::node_element)
            visit(node);
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        // Climbs from a finished branch to the nearest ancestor with a sibling still to come.
        // Stopping at top keeps the walk from running on into the siblings of top.
        while (node != top && !node.next_sibling())
            node = node.parent();
        if (node == top)
            break;
        node = node.next_sibling();
    }
}

// The walk reports elements, not text nodes, so a visit collects just the text and CDATA directly
// inside that element; nested elements add theirs on their own visit.
QString textContent(const pugi::xml_node& element) {
    QString text;
    forEachElement(element, [&text](const pugi::xml_node& e) {
        for (const pugi::xml_node& child : e.children())
            if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
                text += QString::fromUtf8(child.value());
    });
    return text;
}

// Word splits a paragraph into runs, often in mid-word, so the w:t texts are joined without a
// separator. Trimming comes last because a blank at the edge of one w:t may part two words.
QString paragraphText(const pugi::xml_node& paragraph) {
    QString text;
    forEachElement(paragraph, [&text](const pugi::xml_node& e) {
        if (std::string_view(e.name()) == "w:t")
            text += textContent(e);
    });
    return text.trimmed();
}

QString pdfPlainText(const QByteArray& bytes) {
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    // A document that needs a password loads but stays locked, so a non-null pointer is not
    // enough.
    if (!document || document->isLocked())
        throw ImportException(QObject::tr("Could not read that PDF file"));
    QList<PdfPage> pages;
    qsizetype length = 0;
    for (int i = 0; i < document->numPages(); ++i) {
        const std::unique_ptr<Poppler::Page> page = document->page(i);
        if (!page)
            throw ImportException(QObject::tr("Could not read that PDF file"));
        // The extractor's words in reading order; those of one printed line are chained.
        PdfPage layout{{}, page->pageSizeF().height()};
        const Poppler::TextBox* previous = nullptr;
        for (const std::unique_ptr<Poppler::TextBox>& word : page->textList()) {
            // A word that is not the successor of the one before opens a new line; the first word
            // of a page does so too, which makes last() below valid.
            if (!previous || previous->nextWord() != word.get())
                layout.lines.append(PdfLine());
            const QRectF box = word->boundingBox();
            layout.lines.last().append(
                {word->text(), box.left(), box.top(), box.right(), box.bottom(), word->hasSpaceAfter()});
            // One extra character per word stands for a separator, so this is an estimate;
            // convertFile measures the final text.
            length += word->text().size() + 1;
            previous = word.get();
        }
        // Checked after each page, so an overlong document is given up before its remaining pages
        // are extracted.
        checkScriptLength(length);
        pages.append(layout);
    }
    return pdfLayoutText(pages);
}

} // namespace

// The path is taken by value because the coroutine suspends: a reference could dangle by the time
// it is used again.
QCoro::Task<ImportResult> importFileAt(QString path) {
    auto reading = onWorker([path] { return readImportFile(path); });
    QByteArray bytes = co_await std::move(reading);
    auto converting = importFile(QFileInfo(path).fileName(), std::move(bytes));
    ImportResult result = co_await std::move(converting);
    co_return result;
}

QCoro::Task<ImportResult> importFile(QString fileName, QByteArray bytes) {
    auto converting = onWorker([fileName, bytes] { return convertFile(fileName, bytes); });
    ImportResult result = co_await std::move(converting);
    co_return result;
}

QByteArray readImportFile(const QString& path) {
    QFile file(path);
    // The exception is built when the lambda is called, so it carries the file's error text of
    // that moment.
    const auto unreadable = [&file] {
        return ImportException(QObject::tr("Could not read that file (%1).").arg(file.errorString()));
    };
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable();
    // Read one byte past the limit: the size the file system reports may change while we read.
    if (file.size() > maxImportBytes)
        throw fileTooLarge();
    QByteArray bytes = file.read(maxImportBytes + 1);
    // An empty or short result of read() does not tell a failure from the end of the file; the
    // error state does.
    if (file.error() != QFileDevice::NoError)
        throw unreadable();
    if (bytes.size() > maxImportBytes)
        throw fileTooLarge();
    return bytes;
}

// The size is tested here as well because bytes can arrive without passing through readImportFile.
// The type follows from the name alone, and a name with neither known ending is taken as plain
// text.
ImportResult convertFile(const QString& fileName, const QByteArray& bytes) {
    if (bytes.size() > maxImportBytes)
        throw fileTooLarge();
    ImportResult result;
    if (fileName.endsWith(u".docx", Qt::CaseInsensitive))
        result = {withoutExtension(fileName, u".docx"), fileName, extractDocxText(bytes)};
    else if (fileName.endsWith(u".pdf", Qt::CaseInsensitive))
        result = {withoutExtension(fileName, u".pdf"), fileName, extractPdfText(bytes)};
    else
        result = {withoutExtension(fileName, u".txt"), fileName, QString::fromUtf8(bytes)};
    checkScriptLength(result.text.size());
    return result;
}

QString extractDocxText(const QByteArray& bytes) {
    // Word saves a password-protected document as an encrypted package inside a compound file,
    // which is the user's choice rather than a broken file; so is a .doc of older Word versions.
    if (isCompoundFileWith(bytes, u"EncryptedPackage"))
        throw ImportException(QObject::tr(
            "That .docx file is password-protected — save it without a password and import it again."));
    // Both compound file checks must precede documentPart: such a file is no zip archive and would
    // be reported as not being a Word document at all.
    if (isCompoundFileWith(bytes, u"WordDocument"))
        throw ImportException(QObject::tr(
            "That file is an older Word document (.doc) — save it as .docx and import it again."));
    const std::optional<QByteArray> part = documentPart(bytes);
    if (!part)
        throw ImportException(QObject::tr("Not a valid .docx file (no word/document.xml)"));
    // Stateless makes a sequence cut off at the very end count as an error instead of being held
    // back for a further call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts when its result is stored in the QString, so hasError() has to be asked
    // after this line.
    const QString decoded = utf8.decode(*part);
    if (utf8.hasError())
        throw damagedWordDocument();
    const QByteArray xml = decoded.toUtf8();
    pugi::xml_document document;
    // parse_ws_pcdata_single keeps a text of blanks that is its element's sole child. Without it a
    // w:t holding one blank would come out empty, and the runs "new", " " and "script" would read
    // "newscript".
    const pugi::xml_parse_result parsed =
        document.load_buffer(xml.constData(), size_t(xml.size()),
                             pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
    if (!parsed)
        throw damagedWordDocument();
    QStringList paragraphs;
    forEachElement(document, [&paragraphs](const pugi::xml_node& e) {
        // pugixml does not resolve namespaces, so the name is compared whole, prefix included;
        // w:pPr does not match.
        if (std::string_view(e.name()) != "w:p")
            return;
        const QString text = paragraphText(e);
        if (!text.isEmpty())
            paragraphs.append(text);
    });
    if (paragraphs.isEmpty())
        throw ImportException(QObject::tr("The .docx file contains no readable text"));
    return tidyPunctuationSpacing(paragraphs.join(u"\n\n"_qs));
}

QString extractPdfText(const QByteArray& bytes) {
    // Trimming comes before the emptiness test, so a PDF whose pages yield nothing but white space
    // is reported like one without words.
    const QString text = tidyPunctuationSpacing(pdfPlainText(bytes).trimmed());
    if (text.isEmpty())
        throw ImportException(
            QObject::tr("No readable text found in that PDF (scanned image PDFs are not supported)"));
    return text;
}
