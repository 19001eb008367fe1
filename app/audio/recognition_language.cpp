#include "audio/recognition_language.h"

#include "audio/whisper_server.h"

#include <QList>

#include <algorithm>
#include <utility>

namespace {

const QString englishOnlySuffix = QStringLiteral(".en");

bool englishOnly(const QString& model) {
    return model.endsWith(englishOnlySuffix);
}

const QList<std::pair<QString, QString>>& languageNames() {
    static const QList<std::pair<QString, QString>> names{
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("it"), QStringLiteral("Italiano")},
        {QStringLiteral("pt"), QStringLiteral("Português")},
    };
    return names;
}

} // namespace

RecognitionLanguage::RecognitionLanguage(const QString& setting)
    : m_setting(setting), m_code(setting.section(u'-', 0, 0).toLower()) {
    if (m_code.isEmpty())
        m_code = QStringLiteral("en");
}

QString RecognitionLanguage::modelFor(const QString& chosenModel) const {
    if (english() || !englishOnly(chosenModel))
        return chosenModel;
    return chosenModel.chopped(englishOnlySuffix.size());
}

QString RecognitionLanguage::name() const {
    const auto& names = languageNames();
    const auto found =
        std::find_if(names.begin(), names.end(), [this](const auto& entry) { return entry.first == m_code; });
    return found != names.end() ? found->second : m_setting;
}

QString RecognitionLanguage::missingModelSentence(const QString& model) const {
    return QStringLiteral("%1 needs the multilingual speech model ggml-%2.bin, which is not installed — the "
                          "prompter cannot follow your voice.")
        .arg(name(), model);
}

QString fasterModelOf(const QString& model) {
    return englishOnly(model) ? QStringLiteral("tiny.en") : QStringLiteral("tiny");
}

QString defaultModelOf(const QString& model) {
    return englishOnly(model) ? QStringLiteral("base.en") : QStringLiteral("base");
}

QCoro::Task<std::optional<QString>> missingModelSentence(RecognitionLanguage language, QString chosenModel,
                                                         QStringList folders) {
    if (language.english())
        co_return std::nullopt;
    const QString model = language.modelFor(chosenModel);
    auto detecting = WhisperSetup::detect(model, std::move(folders));
    const std::optional<WhisperSetup> setup = co_await detecting;
    if (setup)
        co_return std::nullopt;
    co_return language.missingModelSentence(model);
}
