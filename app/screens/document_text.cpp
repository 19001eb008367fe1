#include "document_text.h"

#include <algorithm>
#include <initializer_list>

namespace {

constexpr char16_t paragraphSeparator = 0x2029;
constexpr char16_t lineSeparator = 0x2028;

bool isCrLfAt(QStringView text, qsizetype i) {
    return i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n';
}

// How many characters at the start of text make up its first `count` document characters.
qsizetype leadingLength(QStringView text, qsizetype count) {
    qsizetype i = 0;
    for (qsizetype n = 0; n < count && i < text.size(); ++n)
        i += isCrLfAt(text, i) ? 2 : 1;
    return i;
}

// How many characters at the end of text make up its last `count` document characters.
qsizetype trailingLength(QStringView text, qsizetype count) {
    qsizetype i = text.size();
    for (qsizetype n = 0; n < count && i > 0; ++n)
        i -= i >= 2 && isCrLfAt(text, i - 2) ? 2 : 1;
    return text.size() - i;
}

// Text the user put into the document, with its line breaks as "\n".
QString typed(QStringView shown) {
    QString text = shown.toString();
    text.replace(QChar(paragraphSeparator), u'\n').replace(QChar(lineSeparator), u'\n');
    return text;
}

QString joined(std::initializer_list<QStringView> parts) {
    QString text;
    for (QStringView part : parts)
        text.append(part);
    return text;
}

} // namespace

QString documentForm(QStringView text) {
    QString form;
    form.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isCrLfAt(text, i)) {
            form.append(QChar(paragraphSeparator));
            ++i;
        } else if (c == u'\n' || c == u'\r') {
            form.append(QChar(paragraphSeparator));
        } else {
            form.append(c);
        }
    }
    return form;
}

QString applyDocumentEdit(const QString& text, QStringView shown) {
    const QString before = documentForm(text);
    if (before == shown)
        return text;
    const qsizetype common = std::min(before.size(), shown.size());
    qsizetype prefix = 0;
    while (prefix < common && before[prefix] == shown[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < common - prefix && before[before.size() - 1 - suffix] == shown[shown.size() - 1 - suffix])
        ++suffix;

    const QStringView textView(text);
    const qsizetype headLength = leadingLength(textView, prefix);
    const qsizetype tailLength = trailingLength(textView, suffix);
    const QStringView head = textView.left(headLength);
    const QStringView tail = textView.right(tailLength);
    const QStringView oldStretch = textView.mid(headLength, text.size() - headLength - tailLength);
    const QStringView oldShown = QStringView(before).mid(prefix, before.size() - prefix - suffix);
    const QStringView newShown = shown.mid(prefix, shown.size() - prefix - suffix);

    // One edit block can change two places at once (emphasis markers put around a stretch or
    // taken away): the stretch between them keeps its own characters.
    if (const qsizetype at = oldShown.isEmpty() ? -1 : newShown.indexOf(oldShown); at >= 0)
        return joined(
            {head, typed(newShown.left(at)), oldStretch, typed(newShown.mid(at + oldShown.size())), tail});
    if (const qsizetype at = newShown.isEmpty() ? -1 : oldShown.indexOf(newShown); at >= 0) {
        const qsizetype start = leadingLength(oldStretch, at);
        const qsizetype length = leadingLength(oldStretch.mid(start), newShown.size());
        return joined({head, oldStretch.mid(start, length), tail});
    }
    return joined({head, typed(newShown), tail});
}
