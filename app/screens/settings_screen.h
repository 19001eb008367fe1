#pragma once

#include <QCoroTask>
#include <QWidget>

#include <functional>

class AppState;
class MessageBar;
class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
struct Settings;

namespace settings_ui {
class SkinChoice;
class SliderRow;
class ToggleSwitch;
} // namespace settings_ui

// The user's preferences. Every control edits the one live Settings object in place, starts a
// save and notifies AppState's listeners; there is no apply or cancel. The screen keeps no
// values of its own: whenever AppState notifies, it shows what the settings hold.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(AppState& state, QWidget* parent = nullptr);

    QPushButton* checkForUpdatesButton() const { return m_checkForUpdates; }
    QAbstractButton* contactSupportEntry() const { return m_contactSupport; }
    MessageBar* messages() const { return m_messages; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* createTopBar();
    QWidget* createAppearance();
    QWidget* createPrompting();
    // The prompter display and its mirror, in the "Prompting" section.
    void addDisplayRows(QVBoxLayout* body);
    QWidget* createVoice();
    QWidget* createMicrophone();
    QWidget* createRemote();
    QWidget* createUpdates();
    QWidget* createPrivacy();
    QWidget* createSupport();

    // The manual update check; the button reads "Checking…" while it runs.
    QCoro::Task<> _checkNow();
    void setChecking(bool checking);
    // The support report dialog with the newest diagnostic log.
    QCoro::Task<> _contactSupport();

    void refresh();
    // Shows the sentence of a missing multilingual model under the language, or hides it.
    QCoro::Task<> _showLanguageModel();
    void showWakeLearning(bool shown);
    // Writes one change into the live settings, starts the save and tells the listeners.
    void applyChange(const std::function<void(Settings&)>& edit);
    Settings& settings() const;

    AppState& m_state;
    QList<settings_ui::SkinChoice*> m_skins;
    QComboBox* m_font = nullptr;
    settings_ui::SliderRow* m_glide = nullptr;
    settings_ui::SliderRow* m_guide = nullptr;
    settings_ui::ToggleSwitch* m_showTime = nullptr;
    QComboBox* m_countdown = nullptr;
    QComboBox* m_withoutVoice = nullptr;
    QSpinBox* m_steadyWpm = nullptr;
    // Why the reading rate is greyed out while the simulated reader is chosen.
    QLabel* m_steadyWpmNote = nullptr;
    QComboBox* m_model = nullptr;
    QComboBox* m_language = nullptr;
    QLabel* m_languageModelNote = nullptr;
    // Counts the model look-ups, so that only the newest one shows its answer.
    int m_languageLookups = 0;
    QComboBox* m_display = nullptr;
    QComboBox* m_outputMirror = nullptr;
    settings_ui::ToggleSwitch* m_voiceCommands = nullptr;
    QVBoxLayout* m_voiceBody = nullptr;
    QWidget* m_wakeLearning = nullptr;
    settings_ui::ToggleSwitch* m_remoteSwitch = nullptr;
    QWidget* m_remoteDetails = nullptr;
    QLabel* m_remoteAddress = nullptr;
    QLabel* m_remoteApiCode = nullptr;
    QLabel* m_remoteQr = nullptr;
    QPushButton* m_checkForUpdates = nullptr;
    QAbstractButton* m_contactSupport = nullptr;
    MessageBar* m_messages = nullptr;
};
