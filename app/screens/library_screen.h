#pragma once

#include <QCoroTask>
#include <QWidget>

class AppState;
class QListWidget;

// The list of scripts, with the ways to create one and to reach the settings.
class LibraryScreen : public QWidget {
    Q_OBJECT
public:
    explicit LibraryScreen(AppState& state, QWidget* parent = nullptr);

private:
    void refresh();
    QCoro::Task<> pasteNewScript();

    AppState& m_state;
    QListWidget* m_list;
};
