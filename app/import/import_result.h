#pragma once

#include <QString>

#include <stdexcept>

// What an import produces: the title, source and text of a new script.
struct ImportResult {
    QString title;
    QString source;
    QString text;
};

// An anticipated import failure; message() is the ready-to-show sentence.
class ImportException : public std::runtime_error {
public:
    explicit ImportException(const QString& message);
    QString message() const;
};
