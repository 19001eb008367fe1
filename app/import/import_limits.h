#pragma once

#include <QtGlobal>

// How much an import reads, inflates and keeps. Real scripts are far smaller (100,000 words are
// about 600 KB of text); the limits stop a huge file or page, or a .docx whose document part
// inflates to gigabytes, before it exhausts memory, and the user gets a sentence instead.

// A picked file or a fetched body: Word and PDF files carry pictures and fonts besides the text.
inline constexpr qint64 maxImportBytes = 64 * 1024 * 1024;

// The inflated word/document.xml of a .docx, counted as it inflates: its XML is many times the
// size of its text, and the size the archive declares may be false.
inline constexpr qint64 maxDocumentPartBytes = 64 * 1024 * 1024;

// The text of one imported script, in UTF-16 code units.
inline constexpr qsizetype maxScriptLength = 10'000'000;

// Raises ImportException when an extracted text is longer than one script may be.
void checkScriptLength(qsizetype length);
