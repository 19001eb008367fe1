/*
 * Derives the language code, the model and the texts of a recognition language from its setting.
 * Model names carry their kind in the suffix ".en", which the functions here test, remove or keep
 * when they choose another model. The list of offered languages is also the source of the display
 * names.
 */
#include "audio/recognition_language.h"

#include "audio/whisper_server.h"

#include <algorithm>

namespace {

const QString englishOnlySuffix = QStringLiteral(".en");

bool englishOnly(const QString& model) {
    return model.endsWith(englishOnlySuffix);
}

} // namespace

const QList<OfferedLanguage>& offeredLanguages() {
    static const QList<OfferedLanguage> languages{
        {QStringLiteral("en-US"), QStringLiteral("English (US)")},
        {QStringLiteral("en-GB"), QStringLiteral("English (UK)")},
        {QStringLiteral("es-ES"), QStringLiteral("Español")},
        {QStringLiteral("fr-FR"), QStringLiteral("Français")},
        {QStringLiteral("de-DE"), QStringLiteral("Deutsch")},
        {QStringLiteral("it-IT"), QStringLiteral("Italiano")},
        {QStringLiteral("pt-BR"), QStringLiteral("Português")},
    };
    return languages;
}

// The code is the part before the first hyphen, in lower case: "pt-BR" gives "pt". An empty
// setting counts as English, although m_setting stays empty.
RecognitionLanguage::RecognitionLanguage(const QString& setting)
    : m_setting(setting), m_code(setting.section(u'-', 0, 0).toLower()) {
    if (m_code.isEmpty())
        m_code = QStringLiteral("en");
}

QString RecognitionLanguage::modelFor(const QString& chosenModel) const {
    // English keeps the chosen model whatever its kind, and a multilingual model suits every
    // language. Otherwise the suffix is cut off: "small.en" becomes "small".
    if (english() || !englishOnly(chosenModel))
        return chosenModel;
    return chosenModel.chopped(englishOnlySuffix.size());
}

QString RecognitionLanguage::name() const {
    const QList<OfferedLanguage>& languages = offeredLanguages();
    auto found = std::find_if(languages.begin(), languages.end(), [this](const OfferedLanguage& language) {
        return language.setting == m_setting;
    });
    // No exact match, so the first entry with the same code is taken: "de-AT" finds "Deutsch", and
    // "en-AU" finds "English (US)" because it stands before the UK entry.
    if (found == languages.end()) {
        found = std::find_if(languages.begin(), languages.end(), [this](const OfferedLanguage& language) {
            return RecognitionLanguage(language.setting).code() == m_code;
        });
    }
    return found != languages.end() ? found->name : m_setting;
}

QString RecognitionLanguage::missingModelSentence(const QString& model) const {
    return QStringLiteral("%1 needs the multilingual speech model ggml-%2.bin, which is not installed — the "
                          "prompter cannot follow your voice.")
        .arg(name(), model);
}

QString fasterModelOf(const QString& model) {
    return englishOnly(model) ? QStringLiteral("tiny.en") : QStringLiteral("tiny");
}

// Keeps the kind of the model and replaces only its size: "small.en" leads to "base.en", "small"
// to "base".
QString defaultModelOf(const QString& model) {
    return englishOnly(model) ? QStringLiteral("base.en") : QStringLiteral("base");
}

QCoro::Task<std::optional<QString>> missingModelSentence(RecognitionLanguage language, QString chosenModel,
                                                         QStringList folders) {
    if (language.english())
        co_return std::nullopt;
    // The same converted name is used for the search and for the sentence, so with "base.en"
    // chosen for German the user reads about ggml-base.bin.
    const QString model = language.modelFor(chosenModel);
    auto detecting = WhisperSetup::detect(model, std::move(folders));
    const std::optional<WhisperSetup> setup = co_await detecting;
    if (setup)
        co_return std::nullopt;
    co_return language.missingModelSentence(model);
}
