#pragma once

#include <QList>
#include <QString>

// Turns the printed lines of a PDF into text that reads well in the prompter, where the
// extractor would give one paragraph per printed line.

// One word as the extractor places it, in points from the page's top-left corner.
struct PdfWord {
    QString text;
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool spaceAfter = true;
};

// One printed line: its words in reading order.
using PdfLine = QList<PdfWord>;

// One page: its lines in the extractor's reading order, and its height.
struct PdfPage {
    QList<PdfLine> lines;
    double height = 0;
};

// The text of the pages: the lines of one paragraph joined by blanks, a word broken by a hyphen at
// a line end mended (kept hyphenated when the document writes it so, or when the second part is
// capitalised), paragraphs separated by one empty line, list items kept apart, and running
// headers, footers and page numbers that repeat from page to page left out.
QString pdfLayoutText(const QList<PdfPage>& pages);
