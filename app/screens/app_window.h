#pragma once

#include "session/app_state.h"
#include "session/display_choice.h"

#include <QCoroTask>
#include <QStringList>
#include <QWidget>

#include <memory>

class DialogGate;
class MessageBar;
class QStackedLayout;

// The application window: a loading view until both stores have loaded,
// then the screen that AppState names.
class AppWindow : public QWidget {
    Q_OBJECT
public:
    explicit AppWindow(QStringList arguments, QWidget* parent = nullptr);
    ~AppWindow() override;

    // None while the stores are still loading.
    AppState* appState() const { return m_appState.get(); }

private:
    QCoro::Task<> _load();
    void _checkForUpdates();
    QCoro::Task<> _checkForUpdatesAfterFirstFrame();
    void showScreen();
    // The prompter of a new run: in this window, or on the chosen display with the operator's
    // view here.
    QWidget* openPrompter();

    QStringList m_arguments;
    std::unique_ptr<AppState> m_appState;
    QStackedLayout* m_stack;
    // Messages for screens without a message bar of their own, and answers that arrive after
    // the screen that asked was left: shown over whichever screen is shown.
    MessageBar* m_messages;
    // Shut while the prompter is shown.
    DialogGate* m_dialogGate;
    QWidget* m_screenWidget = nullptr;
    AppScreen m_shownScreen = AppScreen::library;
    DisplayChoice m_displayChoice;
};

// Applies the application's look (dark theme, font, locale) to the running QApplication.
void applyAppTheme();
