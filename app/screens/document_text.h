#pragma once

#include <QString>

// A QTextDocument holds a script's text almost as it is: every line break ("\r\n", "\n",
// "\r" or U+2029) becomes one paragraph separator (U+2029), and everything else, no-break
// spaces and U+2028 included, stays. Its plain-text export, however, also turns no-break
// spaces into spaces and every separator into "\n". These functions keep the script's own
// characters instead, so that showing a script in the editor never changes it.

// The script text as the document holds it (QTextDocument::toRawText after setPlainText).
QString documentForm(QStringView text);

// The script text after an edit in the document: `shown` is the document's raw text, and
// the one stretch in which it differs from documentForm(text) replaces the matching stretch
// of text. The characters around it keep their exact form; line breaks inside the new
// stretch become "\n". Returns text itself when nothing but formatting changed.
QString applyDocumentEdit(const QString& text, QStringView shown);
