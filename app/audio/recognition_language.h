#pragma once

#include "engine/align.h"
#include "engine/tokens.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The language the reader speaks, from the settings' "Recognition language" ("de-DE"), and what
// follows from it for recognition. English reads with the English-only models and sends no
// language; every other language reads with the multilingual model of the chosen size, names
// its code in every request and cuts words with the Unicode alphabet.
class RecognitionLanguage {
public:
    explicit RecognitionLanguage(const QString& setting);

    bool english() const { return m_code == u"en"; }
    // The two-letter code before the region: "de" for "de-DE".
    const QString& code() const { return m_code; }
    // The code every request names: none for English.
    QString requestedCode() const { return english() ? QString() : m_code; }
    Alphabet alphabet() const { return english() ? Alphabet::ascii : Alphabet::unicode; }
    // How much of a reading its model hears: the multilingual model hears fewer of the words.
    Hearing hearing() const { return english() ? Hearing::most : Hearing::some; }
    // The model of the chosen size that knows this language: the chosen English-only model for
    // English, its multilingual counterpart otherwise ("base.en" → "base").
    QString modelFor(const QString& chosenModel) const;
    // The language as the settings screen lists it ("Deutsch"); another region of a listed
    // language by that language's name, and a language not listed by its setting.
    QString name() const;
    // Why a reading in this language is not followed when its model is not installed.
    QString missingModelSentence(const QString& model) const;

private:
    QString m_setting;
    QString m_code;
};

// A recognition language the settings offer: the value stored in the settings and its name.
struct OfferedLanguage {
    QString setting;
    QString name;
};

// The recognition languages in the order the settings screen lists them, each by its own name
// ("Deutsch"), English once per region.
const QList<OfferedLanguage>& offeredLanguages();

// The model a machine too slow for `model` moves to: "tiny.en" for the English-only models,
// "tiny" for the multilingual ones.
QString fasterModelOf(const QString& model);
// The model looked for when `model` is not installed: "base.en" or "base", of the same kind.
QString defaultModelOf(const QString& model);

// The language's missing-model sentence when the run would find no model for it in these
// folders (the chosen size, then "base", as a run looks); none for English, which a run
// without a model reads as it always has.
QCoro::Task<std::optional<QString>> missingModelSentence(RecognitionLanguage language, QString chosenModel,
                                                         QStringList folders);
