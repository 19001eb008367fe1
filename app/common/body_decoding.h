#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

// A body that cannot be read as text: its content type cannot be read, or its text is not
// valid in the character set it claims. what() says which, in words that fit after a colon.
class BodyDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The body of an HTTP answer as text, by the charset of its content type: UTF-8 or ASCII when it
// names them, otherwise windows-1252 (Latin-1 with curly quotes and dashes where Latin-1 has
// control codes, as browsers read it); JSON without a charset is UTF-8. Without a charset there,
// a byte-order mark and then the page's own declaration of UTF-8 count before windows-1252.
// Text that is not valid in the server's charset, or an unreadable content type, raise
// BodyDecodingError.
QString decodeBody(const std::optional<QByteArray>& contentType, const QByteArray& body);
