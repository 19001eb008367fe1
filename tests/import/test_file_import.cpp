/*
 * Tests file import on fixture documents and on files built in memory: the text that comes out,
 * the title and source, and the exact sentence of each refusal. A test with a _data twin runs once
 * per row of that table, and Qt Test pairs the two by name. Most tests go through importFile() and
 * wait for it with testing::await(), where a failure arrives as an ImportException. Others call
 * extractPdfText() or extractDocxText() directly, which leaves the file name out of play.
 */
#include "common/whitespace.h"
#include "docx_builder.h"
#include "import/import_limits.h"
#include "import/importers.h"
#include "language_samples.h"
#include "screens/file_picker.h"
#include "test_support.h"
#include "word_match.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// The tests compare these sentences in full, so a change of wording in the importer has to be made
// here too.
const QString scannedPdf = u"No readable text found in that PDF (scanned image PDFs are not supported)"_qs;
const QString unreadablePdf = u"Could not read that PDF file"_qs;
const QString tooLargeFile = u"That file is too large to import (over 64 MB)."_qs;
const QString tooLargeDocx =
    u"That .docx file is too large to import (its document is over 64 MB unpacked)."_qs;
const QString notAWordDocument = u"That file is not a Word document"_qs;
const QString damagedDocx = u"That .docx file is damaged and cannot be read"_qs;
const QString passwordProtected =
    u"That .docx file is password-protected — save it without a password and import it again."_qs;

// Gives the sentence of the failure, or an empty string when the import succeeds, so an unexpected
// success shows up as a mismatch. Any other exception is let through and is not mistaken for a
// refusal.
QString importFailure(const QString& fileName, const QByteArray& bytes) {
    try {
        testing::await(importFile(fileName, bytes));
    } catch (const ImportException& failure) {
        return failure.message();
    }
    return {};
}

// A PDF of the paragraphs as a word processor prints them: wrapped to the page's width, a blank
// line after each.
QByteArray printedPdf(const QList<QString>& paragraphs) {
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        // The inner block matters: the painter and then the writer are destroyed at its end, which
        // completes the PDF. Reading the buffer earlier would give an unfinished file.
        QPdfWriter writer(&pdf);
        // At 72 dots per inch one unit is one point, so the margins below are 40 points wide.
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.setFont(QFont(u"DejaVu Sans"_qs, 11));
        const QRect page = painter.viewport().adjusted(40, 40, -40, -40);
        int top = page.top();
        for (const QString& paragraph : paragraphs) {
            QRect printed;
            // The rectangle reaches from the current top to the bottom margin, and drawText()
            // reports in printed the area the wrapped paragraph really took.
            painter.drawText(QRect(page.left(), top, page.width(), page.bottom() - top), Qt::TextWordWrap,
                             paragraph, &printed);
            // One line's spacing below the last paragraph leaves the blank line. No new page is
            // ever begun, so the paragraphs must fit on one.
            top = printed.bottom() + painter.fontMetrics().lineSpacing();
        }
    }
    return pdf.data();
}

} // namespace

class TestFileImport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Real documents: the words of the source project's expected text, in order. The minimum
    // share allows for what that project reads and this importer leaves out by design (notes,
    // headers) and for the PDF extractor's own layout.
    void fixtureText_data() {
        // Column names and types have to match the QFETCH lines of the test, which looks them up
        // at run time.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        // With 1.0 every expected word must be found in order; 0.9 lets one in ten be missing.
        QTest::addColumn<double>("minimumShare");
        QTest::newRow("word sample") << "docx/docling_word_sample.docx"
                                     << "docx/expected/docling_word_sample.docling.md" << 0.9;
        QTest::newRow("lorem ipsum") << "docx/docling_lorem_ipsum.docx"
                                     << "docx/expected/docling_lorem_ipsum.docling.md" << 1.0;
        QTest::newRow("first-page header")
            << "docx/docling_header_footer_first_page.docx"
            << "docx/expected/docling_header_footer_first_page.docling.md" << 1.0;
        QTest::newRow("strict ooxml") << "docx/docling_strict_ooxml.docx"
                                      << "docx/expected/docling_strict_ooxml.docling.md" << 1.0;
        QTest::newRow("tracked insertion")
            << "docx/pandoc_track_changes_insertion.docx"
            << "docx/expected/pandoc_track_changes_insertion_accept.plain.txt" << 1.0;
        QTest::newRow("tracked deletion")
            << "docx/pandoc_track_changes_deletion.docx"
            << "docx/expected/pandoc_track_changes_deletion_accept.plain.txt" << 1.0;
        QTest::newRow("right-to-left runs") << "docx/pandoc_i18n_blocks.docx"
                                            << "docx/expected/pandoc_i18n_blocks.plain.txt" << 1.0;
        QTest::newRow("empty field") << "docx/pandoc_empty_field.docx"
                                     << "docx/expected/pandoc_empty_field.plain.txt" << 1.0;
        QTest::newRow("hyperlink field") << "docx/pandoc_instrText_hyperlink.docx"
                                         << "docx/expected/pandoc_instrText_hyperlink.plain.txt" << 1.0;
        QTest::newRow("multi-page article") << "pdf/multi_page.pdf"
                                            << "pdf/expected/multi_page.md" << 0.99;
        QTest::newRow("redbook, 18 pages") << "pdf/redp5110_sampled.pdf"
                                           << "pdf/expected/redp5110_sampled.md" << 0.95;
        QTest::newRow("two-column paper") << "pdf/arxiv_2305.03393v1_pg9.pdf"
                                          << "pdf/expected/arxiv_2305.03393v1_pg9.md" << 0.8;
        QTest::newRow("character spacing") << "pdf/pdfminer_simple1.pdf"
                                           << "pdf/expected/pdfminer_simple1.txt" << 1.0;
        QTest::newRow("pandoc latex") << "pdf/pdfminer_simple5.pdf"
                                      << "pdf/expected/pdfminer_simple5.txt" << 1.0;
        QTest::newRow("many scripts") << "pdf/pypdf_multilang.pdf"
                                      << "pdf/expected/pypdf_multilang.substrings.txt" << 1.0;
    }
    void fixtureText() {
        QFETCH(QString, file);
        QFETCH(QString, expected);
        QFETCH(double, minimumShare);
        // The importer gets the bare name, "docx/a.docx" becoming "a.docx", because title and
        // source are made from it.
        const QString name = file.section(u'/', -1);
        const ImportResult result =
            testing::await(importFile(name, testing::readFile(testing::fixture(file))));
        // Only the last extension goes: "arxiv_2305.03393v1_pg9.pdf" must give
        // "arxiv_2305.03393v1_pg9", with its inner dot.
        QCOMPARE(result.title, name.section(u'.', 0, -2));
        QCOMPARE(result.source, name);
        // Words are compared, not whole texts, since the expected files carry markup and line
        // breaks of their own.
        const double share = orderedWordShare(
            wordsOf(QString::fromUtf8(testing::readFile(testing::fixture(expected)))), wordsOf(result.text));
        QVERIFY2(share >= minimumShare, qPrintable(u"%1 of the expected words in order"_qs.arg(share)));
        QCOMPARE(result.text, result.text.trimmed());
    }

    // German, French and Spanish letters and quotation marks come through as written.
    void keepsTheWordsOfEveryLanguage_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("sample");
        // Every sample is run in both formats. The row carries its index in languageSamples(), and
        // the test looks the sample up again.
        for (const QString& format : {u"docx"_qs, u"pdf"_qs}) {
            for (int i = 0; i < languageSamples().size(); ++i)
                QTest::addRow("%s %s", qPrintable(format), languageSamples()[i].name) << format << i;
        }
    }
    void keepsTheWordsOfEveryLanguage() {
        QFETCH(QString, format);
        QFETCH(int, sample);
        const LanguageSample& written = languageSamples()[sample];
        QByteArray body;
        // The text goes into the XML unescaped, so a sample must not contain an ampersand or a
        // less-than sign.
        for (const QString& paragraph : written.paragraphs)
            body += "<w:p><w:r><w:t>" + paragraph.toUtf8() + "</w:t></w:r></w:p>";
        const QByteArray bytes = format == u"docx" ? docxWithBody(body) : printedPdf(written.paragraphs);
        const ImportResult result = testing::await(importFile(u"sample."_qs + format, bytes));
        // Splitting at white space evens out the PDF's wrapped lines and the paragraph breaks,
        // while one changed letter or quotation mark still fails.
        QCOMPARE(splitAtWhitespace(result.text), splitAtWhitespace(written.text()));
    }

    void readsDamagedButRecoverablePdfs_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        // The whole text is compared, including the single blank line between pages.
        QTest::newRow("missing xref trailer") << "broken_missing_xref_trailer.pdf"
                                              << "Page1\n\nPage2\n\nPage3\n\nPage4";
        QTest::newRow("broken xref table") << "broken_xref_table.pdf"
                                           << "test example";
        // An empty user password lets the file open without asking. The file with a real user
        // password is refused in failsWithItsSentence().
        QTest::newRow("empty user password") << "encrypted_empty_userpw_rc4.pdf"
                                             << "pdf encryption test password: asdfzxcv";
    }
    void readsDamagedButRecoverablePdfs() {
        QFETCH(QString, file);
        QFETCH(QString, text);
        QCOMPARE(extractPdfText(testing::readFile(testing::fixture("pdf/" + file))), text);
    }

    // In the prompter every line break shows: a paragraph of prose, as the source project's expected
    // text has it, must come out as one line, not one line per printed line.
    void pdfParagraphsStayWhole_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("minimumShare");
        QTest::newRow("multi-page article") << "multi_page" << 0.95;
        QTest::newRow("redbook with running headers") << "redp5110_sampled" << 0.75;
        QTest::newRow("two-column paper") << "arxiv_2305.03393v1_pg9" << 0.75;
    }
    void pdfParagraphsStayWhole() {
        QFETCH(QString, file);
        QFETCH(double, minimumShare);
        QStringList lines;
        for (const QString& line :
             extractPdfText(testing::readFile(testing::fixture("pdf/" + file + ".pdf"))).split(u'\n'))
            lines.append(u' ' + wordsOf(line).join(u' ') + u' ');
        int paragraphs = 0;
        int whole = 0;
        const QString expected =
            QString::fromUtf8(testing::readFile(testing::fixture("pdf/expected/" + file + ".md")));
        // The expected file holds each paragraph on one line, so splitting at line breaks gives
        // the paragraphs.
        for (const QString& paragraph : expected.split(u'\n')) {
            const QStringList words = wordsOf(paragraph);
            if (paragraph.startsWith(u'|') || words.size() < 15)
                continue; // tables, headings and short lines say nothing about joining
            ++paragraphs;
            const QString run = u' ' + words.join(u' ') + u' ';
            // Adds 1 when a single extracted line holds all the paragraph's words in a row. The
            // line may hold more, but a paragraph broken over two lines counts as 0.
            whole += std::any_of(lines.begin(), lines.end(),
                                 [&run](const QString& line) { return line.contains(run); });
        }
        // Guards the division below, and keeps a fixture without long paragraphs from passing
        // unnoticed.
        QVERIFY(paragraphs > 0);
        QVERIFY2(double(whole) / paragraphs >= minimumShare,
                 qPrintable(u"%1 of %2 paragraphs whole"_qs.arg(whole).arg(paragraphs)));
    }

    // The redbook's footer and its page numbers repeat on every page and are no part of the text.
    void pdfRunningFootersAndPageNumbersGo() {
        const QString text = extractPdfText(testing::readFile(testing::fixture("pdf/redp5110_sampled.pdf")));
        QVERIFY(!text.contains(u"Copyright IBM Corp."_qs));
        // With the multiline option ^ and $ match at every line, so this finds lines made up of
        // nothing but digits or small roman numerals: "14" or "iv", but not "Page 14".
        static const QRegularExpression number(u"^([0-9]+|[ivxlcdm]+)$"_qs,
                                               QRegularExpression::MultilineOption);
        // Of the 14 printed page numbers none is left; one footnote mark printed apart stays.
        QCOMPARE(text.count(number), 1);
    }

    void failsWithItsSentence_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("scanned, OCR page") << "pdf/scanned_ocr_test.pdf" << scannedPdf;
        QTest::newRow("scanned, JBIG2") << "pdf/scanned_jbig2.pdf" << scannedPdf;
        QTest::newRow("truncated download") << "pdf/derived_truncated_multi_page.pdf" << unreadablePdf;
        QTest::newRow("user password") << "pdf/encrypted_userpw_1234.pdf" << unreadablePdf;
        // The part after the colon is the name given to the importer. The name decides the format,
        // so a sound Word file is refused here as a PDF.
        QTest::newRow("a .docx in a .pdf name")
            << "docx/docling_lorem_ipsum.docx:renamed.pdf" << unreadablePdf;
        QTest::newRow("empty zip") << "docx/broken_not_a_docx.docx"
                                   << "Not a valid .docx file (no word/document.xml)";
        // A package that keeps its main part at another path gets the same sentence as one that
        // has none.
        QTest::newRow("main part elsewhere") << "docx/pandoc_alternate_document_path.docx"
                                             << "Not a valid .docx file (no word/document.xml)";
        // A document without text is a failure, whereas an empty .txt file imports as empty text
        // in plainTextFiles().
        QTest::newRow("only empty paragraphs") << "docx/mammoth_empty.docx"
                                               << "The .docx file contains no readable text";
    }
    void failsWithItsSentence() {
        QFETCH(QString, file);
        QFETCH(QString, message);
        // "docx/a.docx:renamed.pdf" reads the fixture docx/a.docx and imports it as renamed.pdf.
        // Without a colon the last part of the path is the name.
        const QString path = file.section(u':', 0, 0);
        const QString name = file.contains(u':') ? file.section(u':', 1) : path.section(u'/', -1);
        QCOMPARE(importFailure(name, testing::readFile(testing::fixture(path))), message);
    }

    // A file named .docx or .pdf that is something else is the user's input, not a fault of the
    // program: it used to raise an ordinary error, which took the crash reporter's path.
    void otherBytesUnderADocumentNameGiveASentence_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("text named .pdf") << "notes.pdf" << QByteArray("just some text") << unreadablePdf;
        QTest::newRow("empty .pdf") << "empty.pdf" << QByteArray() << unreadablePdf;
        QTest::newRow("text named .docx") << "x.docx" << QByteArray("text") << notAWordDocument;
        // An empty file reads as an empty archive.
        QTest::newRow("empty .docx") << "empty.docx" << QByteArray()
                                     << "Not a valid .docx file (no word/document.xml)";
        // A zip archive keeps its directory at the end, so a download cut short cannot be opened
        // as an archive at all. That is why it gets this sentence and not the one for a damaged
        // document.
        QTest::newRow("truncated .docx download")
            << "a.docx" << testing::readFile(testing::fixture("docx/derived_truncated_lorem_ipsum.docx"))
            << notAWordDocument;
        // The archive is sound here, but w:t is still open when w:p closes, so the failure comes
        // from the XML inside it.
        QTest::newRow("main part not well-formed")
            << "a.docx" << docxWithBody("<w:p><w:t>a</w:p>") << damagedDocx;
        // The byte FF cannot occur in UTF-8, so the XML cannot be decoded.
        QTest::newRow("main part not UTF-8")
            << "a.docx" << docxWithBody("<w:p><w:t>\xff</w:t></w:p>") << damagedDocx;
    }
    void otherBytesUnderADocumentNameGiveASentence() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QCOMPARE(importFailure(name, bytes), message);
    }

    // Word keeps a password-protected document as an encrypted package inside a compound file:
    // the user's own file, not a broken one. An old Word file renamed .docx is a compound file too,
    // and says what to do with it.
    void compoundFilesNamedDocx() {
        // The names of the streams inside the compound file decide which of the two sentences is
        // given.
        QCOMPARE(
            importFailure(u"Budget.docx"_qs, compoundFile({u"EncryptionInfo"_qs, u"EncryptedPackage"_qs})),
            passwordProtected);
        QCOMPARE(importFailure(u"Old.docx"_qs, compoundFile({u"WordDocument"_qs})),
                 u"That file is an older Word document (.doc) — save it as .docx and import it again."_qs);
    }

    // Limits far above any real script stop what would exhaust memory, with a sentence: a .docx
    // whose document part inflates without end (whatever size its archive declares), a file or
    // a text too large.
    void refusesWhatExceedsTheImportLimits_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // Shifting by 20 multiplies by 1,048,576, so this is 512 MB, eight times the 64 MB of the
        // message.
        QTest::newRow("docx inflating to 512 MB")
            << "bomb.docx" << inflatingDocx(qint64(512) << 20) << tooLargeDocx;
        // The part is one byte over the limit while the archive declares 1000 bytes. It passes
        // only if the limit is held against the bytes actually unpacked.
        QTest::newRow("docx declaring a small size")
            << "liar.docx" << withDeclaredSize(inflatingDocx(maxDocumentPartBytes + 1), 1000) << tooLargeDocx;
        // One byte over the limit. The content is blanks and no PDF, so this sentence also shows
        // that the size is checked before the content.
        QTest::newRow("file over 64 MB") << "huge.pdf" << QByteArray(maxImportBytes + 1, ' ') << tooLargeFile;
        // One character over the limit, at one byte each. The file stays far below 64 MB, so it is
        // the limit on text that stops it.
        QTest::newRow("text over 10 million characters")
            << "long.txt" << QByteArray(maxScriptLength + 1, 'a')
            << u"That text is too long for one script (over 10 million characters)."_qs;
    }
    void refusesWhatExceedsTheImportLimits() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QCOMPARE(importFailure(name, bytes), message);
    }

    // A huge file is refused by its size, before it is read into memory.
    void refusesAFileTooLargeBeforeReadingIt() {
        QTemporaryDir dir;
        QFile file(dir.filePath(u"huge.txt"_qs));
        // Shifting by 30 makes this 4 GB, which would overflow a 32-bit int without the cast.
        // Where the file system has sparse files, setting the length takes up hardly any disk
        // space.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(4) << 30));
        file.close();
        try {
            // Reached without an exception, the next line fails the test, so a silent success
            // cannot pass.
            readImportFile(file.fileName());
            QFAIL("a 4 GB file was read");
        } catch (const ImportException& failure) {
            QCOMPARE(failure.message(), tooLargeFile);
        }
    }

    void docxParagraphs_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("runs join without separator")
            << QByteArray("<w:p><w:r><w:t>Hello</w:t></w:r><w:r><w:t>World</w:t></w:r></w:p>")
            << "HelloWorld";
        // Word splits a sentence into runs at will, so a run holding just a space is the gap
        // between two words and must survive.
        QTest::newRow("blank-only run kept")
            << QByteArray("<w:p><w:r><w:t>Hello</w:t></w:r><w:r><w:t xml:space=\"preserve\"> </w:t></w:r>"
                          "<w:r><w:t>World</w:t></w:r></w:p>")
            << "Hello World";
        // A tab or a line break inside a run adds no space, so the letters on either side of it
        // meet.
        QTest::newRow("tab and break give nothing")
            << QByteArray("<w:p><w:r><w:t>a</w:t><w:tab/><w:br/><w:t>b</w:t></w:r></w:p>") << "ab";
        // Spaces before punctuation and inside brackets are tidied away: "One , two ." becomes
        // "One, two.". The empty paragraph leaves no extra blank line.
        QTest::newRow("three paragraphs, tidied")
            << QByteArray(
                   "<w:p><w:r><w:t>One , two .</w:t></w:r></w:p><w:p/><w:p><w:r><w:t> ( three )</w:t></w:r>"
                   "</w:p><w:p><w:r><w:t>Four !</w:t></w:r></w:p>")
            << "One, two.\n\n(three)\n\nFour!";
        // The outer paragraph takes in all the text below it, the box included, which gives
        // "OutIn". The paragraph inside the box then comes out once more by itself.
        QTest::newRow("text box read inside and on its own")
            << QByteArray("<w:p><w:r><w:t>Out</w:t><w:txbxContent><w:p><w:r><w:t>In</w:t></w:r></w:p>"
                          "</w:txbxContent></w:r></w:p>")
            << "OutIn\n\nIn";
        // Text counts only inside a paragraph, so the loose w:t is dropped.
        QTest::newRow("text outside paragraphs ignored")
            << QByteArray("<w:t>loose</w:t><w:p><w:r><w:t>kept</w:t></w:r></w:p>") << "kept";
        // An element named t in another namespace is not document text, whatever its local name.
        QTest::newRow("other prefixes are other names")
            << QByteArray("<w:p><w:r><x:t xmlns:x=\"urn:x\">no</x:t><w:t>yes</w:t></w:r></w:p>") << "yes";
    }
    void docxParagraphs() {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QCOMPARE(extractDocxText(docxWithBody(body)), text);
    }

    void plainTextFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // The extension is recognised in any case and left out of the title.
        QTest::newRow("extension in capitals") << "Talk.TXT" << QByteArray("Hi") << "Talk"
                                               << "Hi";
        // An extension the importer does not know is read as plain text, and the title keeps it.
        QTest::newRow("other extension stays in the title") << "notes.md" << QByteArray("# x") << "notes.md"
                                                            << "# x";
        QTest::newRow("empty file") << "empty.txt" << QByteArray() << "empty"
                                    << "";
        // Plain text is taken as it stands: "one , two" keeps the space that the same words in a
        // .docx would lose.
        QTest::newRow("used unchanged, untidied") << "a.txt" << QByteArray("  one , two \n") << "a"
                                                  << "  one , two \n";
        // C3 opens a two-byte character but a space follows, and FF is not valid anywhere. Each
        // becomes one replacement character, and the import goes on instead of failing.
        QTest::newRow("malformed UTF-8") << "bad.txt" << QByteArray("caf\xc3 ok \xff") << "bad"
                                         << "caf\uFFFD ok \uFFFD";
        // The last extension decides, so "x" is read as text and not refused as a broken PDF.
        QTest::newRow("only the last extension") << "a.pdf.txt" << QByteArray("x") << "a.pdf"
                                                 << "x";
    }
    void plainTextFiles() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, title);
        QFETCH(QString, text);
        const ImportResult result = testing::await(importFile(name, bytes));
        QCOMPARE(result.title, title);
        QCOMPARE(result.source, name);
        QCOMPARE(result.text, text);
    }

    void pickFileThroughTheDialogSeam() {
        QStringList folders;
        // This function answers in place of the real dialog and notes the folder it was asked to
        // open in. The empty optional is a dialog closed without a choice, which pickFile() must
        // hand on as no file.
        setNextFileDialogAnswerForTesting([&folders](const QString& folder) {
            folders.append(folder);
            return std::optional<QString>();
        });
        QVERIFY(!testing::await(pickFile(nullptr, u"/some/folder"_qs)));
        QCOMPARE(folders, QStringList{u"/some/folder"_qs});

        const QString pdf = testing::fixture(u"pdf/pdfminer_simple5.pdf"_qs);
        // The second round gives a path as the answer, and pickFile() must return it unchanged.
        setNextFileDialogAnswerForTesting([&pdf](const QString&) { return std::optional(pdf); });
        QCOMPARE(testing::await(pickFile(nullptr, {})), std::optional(pdf));
    }

    // The chosen file is read from the disk, and named by its name without folders.
    void importsTheFileAtAPath() {
        QTemporaryDir dir;
        // The capital extension also checks that the file is still read as a PDF, that the title
        // drops it, and that the source keeps its spelling.
        const QString path = dir.filePath(u"Slides.PDF"_qs);
        QVERIFY(QFile::copy(testing::fixture(u"pdf/pdfminer_simple5.pdf"_qs), path));
        const ImportResult result = testing::await(importFileAt(path));
        QCOMPARE(result.title, u"Slides"_qs);
        QCOMPARE(result.source, u"Slides.PDF"_qs);
        QVERIFY(!result.text.isEmpty());
    }

    // A file that cannot be read is a sentence too, never an ordinary error.
    void aFileThatCannotBeReadGivesASentence_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // No file of this name is ever made, so opening it fails. The words in brackets are the
        // system's own for a missing file, so they depend on the language the test runs in.
        QTest::newRow("gone since it was chosen") << "gone.txt"
                                                  << "Could not read that file (No such file or directory).";
        QTest::newRow("a folder") << "folder.txt"
                                  << "Could not read that file (file to open is a directory).";
    }
    void aFileThatCannotBeReadGivesASentence() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // Made for both rows, though only the second one opens it: a folder whose name looks like
        // a text file.
        QVERIFY(QDir(dir.path()).mkdir(u"folder.txt"_qs));
        try {
            testing::await(importFileAt(dir.filePath(name)));
            QFAIL("no failure");
        } catch (const ImportException& failure) {
            QCOMPARE(failure.message(), message);
        }
    }
};

// Supplies main() with the application object that the fonts and the painter in printedPdf() need.
// The moc file is included after it because the Q_OBJECT class is defined in this source file, not
// in a header.
QTEST_MAIN(TestFileImport)
#include "test_file_import.moc"
