#pragma once

#include <QList>
#include <QString>

// Short texts in German, French and Spanish with the letters and quotation marks of their
// language, for tests that such a text reaches the prompter as written.
struct LanguageSample {
    const char* name;
    // Paragraphs, one per entry.
    QList<QString> paragraphs;

    // The paragraphs with an empty line between them, as an import gives them.
    QString text() const;
};

const QList<LanguageSample>& languageSamples();
