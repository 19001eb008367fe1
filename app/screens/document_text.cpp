#include "document_text.h"

#include <initializer_list>

namespace {

constexpr char16_t paragraphSeparator = 0x2029;
constexpr char16_t lineSeparator = 0x2028;

bool isCrLfAt(QStringView text, qsizetype i) {
    return i >= 0 && i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n';
}

// How many characters at the start of text make up its first `count` document characters.
qsizetype leadingLength(QStringView text, qsizetype count) {
    qsizetype i = 0;
    for (qsizetype n = 0; n < count && i < text.size(); ++n)
        i += isCrLfAt(text, i) ? 2 : 1;
    return i;
}

// The character that stands for text[i] in the document.
QChar shownAs(QChar c) {
    return c == u'\n' || c == u'\r' ? QChar(paragraphSeparator) : c;
}

// How far text and shown read the same in the document: the lengths of the agreeing
// stretches of each.
struct Agreement {
    qsizetype textLength = 0;
    qsizetype shownLength = 0;
};

Agreement agreeingStart(QStringView text, QStringView shown) {
    Agreement at;
    while (at.textLength < text.size() && at.shownLength < shown.size() &&
           shownAs(text[at.textLength]) == shown[at.shownLength]) {
        at.textLength += isCrLfAt(text, at.textLength) ? 2 : 1;
        ++at.shownLength;
    }
    return at;
}

// The same from the end, never reaching into the agreeing start.
Agreement agreeingEnd(QStringView text, QStringView shown, Agreement start) {
    Agreement at;
    while (text.size() - at.textLength > start.textLength &&
           shown.size() - at.shownLength > start.shownLength &&
           shownAs(text[text.size() - 1 - at.textLength]) == shown[shown.size() - 1 - at.shownLength]) {
        at.textLength += isCrLfAt(text, text.size() - 2 - at.textLength) ? 2 : 1;
        ++at.shownLength;
    }
    return at;
}

// Text the user put into the document, with its line breaks as "\n".
QString typed(QStringView shown) {
    QString text = shown.toString();
    text.replace(QChar(paragraphSeparator), u'\n').replace(QChar(lineSeparator), u'\n');
    return text;
}

// The parts one after the other. Where a lone "\r" would meet a "\n" at a seam, the "\n"
// becomes "\r\n", so that the two line breaks the document shows do not merge into one.
QString joined(std::initializer_list<QStringView> parts) {
    QString text;
    qsizetype length = 0;
    for (QStringView part : parts)
        length += part.size();
    text.reserve(length + 1);
    for (QStringView part : parts) {
        if (!part.isEmpty() && part.front() == u'\n' && text.endsWith(u'\r'))
            text.append(u'\r');
        text.append(part);
    }
    return text;
}

} // namespace

QString documentForm(QStringView text) {
    QString form(text.size(), Qt::Uninitialized);
    QChar* out = form.data();
    qsizetype length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n' || c == u'\r') {
            out[length++] = QChar(paragraphSeparator);
            if (isCrLfAt(text, i))
                ++i;
        } else {
            out[length++] = c;
        }
    }
    form.truncate(length);
    return form;
}

QString applyDocumentEdit(const QString& text, QStringView shown) {
    const QStringView textView(text);
    const Agreement head = agreeingStart(textView, shown);
    if (head.textLength == text.size() && head.shownLength == shown.size())
        return text;
    const Agreement tail = agreeingEnd(textView, shown, head);
    const QStringView oldStretch =
        textView.mid(head.textLength, text.size() - head.textLength - tail.textLength);
    const QString oldShown = documentForm(oldStretch);
    const QStringView newShown =
        shown.mid(head.shownLength, shown.size() - head.shownLength - tail.shownLength);
    const QStringView before = textView.left(head.textLength);
    const QStringView after = textView.right(tail.textLength);

    // One edit block can change two places at once (emphasis markers put around a stretch or
    // taken away): the stretch between them keeps its own characters.
    if (const qsizetype at = oldShown.isEmpty() ? -1 : newShown.indexOf(oldShown); at >= 0)
        return joined(
            {before, typed(newShown.left(at)), oldStretch, typed(newShown.mid(at + oldShown.size())), after});
    if (const qsizetype at = newShown.isEmpty() ? -1 : QStringView(oldShown).indexOf(newShown); at >= 0) {
        const qsizetype start = leadingLength(oldStretch, at);
        const qsizetype length = leadingLength(oldStretch.mid(start), newShown.size());
        return joined({before, oldStretch.mid(start, length), after});
    }
    return joined({before, typed(newShown), after});
}
