/*
 * Cleans imported text in two independent ways. Decoding finds character references with one
 * pattern, resolves each through the number check or the name table, and copies the text between
 * them unchanged. Spacing is tidied by two replacements around punctuation, followed by a scan
 * that pairs straight double quotes. No state is kept between calls apart from the patterns and
 * the table, which are built on first use.
 */
#include "text_tidy.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// Keys are case-sensitive, since Prime and prime or Auml and auml stand for different characters.
const QHash<QString, QString>& entityTable() {
    static const QHash<QString, QString> table{
        {u"amp"_qs, u"&"_qs},    {u"lt"_qs, u"<"_qs},     {u"gt"_qs, u">"_qs},     {u"quot"_qs, u"\""_qs},
        {u"apos"_qs, u"'"_qs},   {u"nbsp"_qs, u" "_qs},   {u"ndash"_qs, u"–"_qs},  {u"mdash"_qs, u"—"_qs},
        {u"lsquo"_qs, u"‘"_qs},  {u"rsquo"_qs, u"’"_qs},  {u"sbquo"_qs, u"‚"_qs},  {u"ldquo"_qs, u"“"_qs},
        {u"rdquo"_qs, u"”"_qs},  {u"bdquo"_qs, u"„"_qs},  {u"prime"_qs, u"′"_qs},  {u"Prime"_qs, u"″"_qs},
        {u"hellip"_qs, u"…"_qs}, {u"middot"_qs, u"·"_qs}, {u"bull"_qs, u"•"_qs},   {u"dagger"_qs, u"†"_qs},
        {u"Dagger"_qs, u"‡"_qs}, {u"laquo"_qs, u"«"_qs},  {u"raquo"_qs, u"»"_qs},  {u"lsaquo"_qs, u"‹"_qs},
        {u"rsaquo"_qs, u"›"_qs}, {u"deg"_qs, u"°"_qs},    {u"plusmn"_qs, u"±"_qs}, {u"times"_qs, u"×"_qs},
        {u"divide"_qs, u"÷"_qs}, {u"minus"_qs, u"−"_qs},  {u"frac12"_qs, u"½"_qs}, {u"frac14"_qs, u"¼"_qs},
        {u"frac34"_qs, u"¾"_qs}, {u"copy"_qs, u"©"_qs},   {u"reg"_qs, u"®"_qs},    {u"trade"_qs, u"™"_qs},
        {u"sect"_qs, u"§"_qs},   {u"para"_qs, u"¶"_qs},   {u"euro"_qs, u"€"_qs},   {u"pound"_qs, u"£"_qs},
        {u"yen"_qs, u"¥"_qs},    {u"cent"_qs, u"¢"_qs},   {u"curren"_qs, u"¤"_qs}, {u"aacute"_qs, u"á"_qs},
        {u"eacute"_qs, u"é"_qs}, {u"iacute"_qs, u"í"_qs}, {u"oacute"_qs, u"ó"_qs}, {u"uacute"_qs, u"ú"_qs},
        {u"Aacute"_qs, u"Á"_qs}, {u"Eacute"_qs, u"É"_qs}, {u"Iacute"_qs, u"Í"_qs}, {u"Oacute"_qs, u"Ó"_qs},
        {u"Uacute"_qs, u"Ú"_qs}, {u"agrave"_qs, u"à"_qs}, {u"egrave"_qs, u"è"_qs}, {u"igrave"_qs, u"ì"_qs},
        {u"ograve"_qs, u"ò"_qs}, {u"ugrave"_qs, u"ù"_qs}, {u"Agrave"_qs, u"À"_qs}, {u"Egrave"_qs, u"È"_qs},
        {u"Igrave"_qs, u"Ì"_qs}, {u"Ograve"_qs, u"Ò"_qs}, {u"Ugrave"_qs, u"Ù"_qs}, {u"auml"_qs, u"ä"_qs},
        {u"euml"_qs, u"ë"_qs},   {u"iuml"_qs, u"ï"_qs},   {u"ouml"_qs, u"ö"_qs},   {u"uuml"_qs, u"ü"_qs},
        {u"Auml"_qs, u"Ä"_qs},   {u"Euml"_qs, u"Ë"_qs},   {u"Iuml"_qs, u"Ï"_qs},   {u"Ouml"_qs, u"Ö"_qs},
        {u"Uuml"_qs, u"Ü"_qs},   {u"atilde"_qs, u"ã"_qs}, {u"ntilde"_qs, u"ñ"_qs}, {u"otilde"_qs, u"õ"_qs},
        {u"Ntilde"_qs, u"Ñ"_qs}, {u"acirc"_qs, u"â"_qs},  {u"ecirc"_qs, u"ê"_qs},  {u"icirc"_qs, u"î"_qs},
        {u"ocirc"_qs, u"ô"_qs},  {u"ucirc"_qs, u"û"_qs},  {u"ccedil"_qs, u"ç"_qs}, {u"Ccedil"_qs, u"Ç"_qs},
        {u"szlig"_qs, u"ß"_qs},  {u"oslash"_qs, u"ø"_qs}, {u"Oslash"_qs, u"Ø"_qs}, {u"aelig"_qs, u"æ"_qs},
        {u"AElig"_qs, u"Æ"_qs},  {u"oelig"_qs, u"œ"_qs},  {u"OElig"_qs, u"Œ"_qs},
    };
    return table;
}

// The number after "#" or "#x"; none when it does not fit a 64-bit signed integer.
std::optional<qint64> referenceNumber(QStringView digits, int base) {
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok, base);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Takes the reference without its ampersand and semicolon; no value means that the caller leaves
// it in the text as written.
std::optional<QString> replacementFor(QStringView reference) {
    // The hexadecimal prefix is tested first because it also starts with the # of a decimal
    // reference.
    if (reference.startsWith(u"#x") || reference.startsWith(u"#X"))
        return _safeChar(referenceNumber(reference.mid(2), 16));
    if (reference.startsWith(u'#'))
        return _safeChar(referenceNumber(reference.mid(1), 10));
    const auto found = entityTable().constFind(reference.toString());
    if (found == entityTable().constEnd())
        return std::nullopt;
    return *found;
}

} // namespace

QString decodeHtmlEntities(const QString& text) {
    // The closing semicolon is required, so a bare ampersand as in "R&D" is not matched.
    static const QRegularExpression reference(u"&(#[0-9]+|#[xX][0-9a-fA-F]+|[a-zA-Z][a-zA-Z0-9]+);"_qs);
    QString out;
    out.reserve(text.size());
    // End of the last replaced reference; everything from here on is still to be copied.
    qsizetype copied = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const std::optional<QString> replacement = replacementFor(match.capturedView(1));
        // Because copied does not move, an unknown reference goes out verbatim with the next
        // stretch of plain text.
        if (!replacement)
            continue;
        out += QStringView(text).mid(copied, match.capturedStart() - copied);
        // The replacement is not scanned again: "&amp;lt;" becomes "&lt;" and stays so.
        out += *replacement;
        copied = match.capturedEnd();
    }
    out += QStringView(text).mid(copied);
    return out;
}

std::optional<QString> _safeChar(std::optional<qint64> code) {
    // The range is checked before the narrowing cast below, which would otherwise turn a huge
    // number into some other code point.
    if (!code || *code <= 0 || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF))
        return std::nullopt;
    const char32_t codePoint = char32_t(*code);
    // A code point above U+FFFF becomes two QChars, so the result's size can be 2.
    return QString::fromUcs4(&codePoint, 1);
}

QString tidyPunctuationSpacing(const QString& text) {
    // Takes out the whole run of blanks, so "word  ." becomes "word."; line breaks are not matched
    // and stay.
    static const QRegularExpression beforeClosing(u" +([;:!?,.…%”’\\)\\]\\}»])"_qs);
    // German closes a quotation with “ and ‘ („so“ and ‚so‘): after a word or its punctuation
    // they close, and the blank after them stays.
    static const QRegularExpression afterOpening(u"((?<![\\p{L}\\p{N}.,;:!?…])[“‘]|[\\(\\[\\{«]) +"_qs);
    QString tidied = text;
    tidied.replace(beforeClosing, u"\\1"_qs);
    tidied.replace(afterOpening, u"\\1"_qs);
    return _pairStraightQuotes(tidied);
}

// Each quote flips between opening and closing, with the state carried over line breaks: say "hi "
// now becomes say "hi" now.
QString _pairStraightQuotes(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool open = false;
    for (const QChar c : text) {
        if (c == u'"') {
            // Looks at the output built so far, so the blank can be dropped before the quote is
            // added. Just one blank goes, and only before a closing quote; the one before an
            // opening quote separates words.
            if (open && out.endsWith(u' '))
                out.chop(1);
            open = !open;
        }
        out += c;
    }
    return out;
}
