#pragma once

#include "import/importers.h"
#include "models/script.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>

class AppState;
class MessageBar;
class QLabel;
class QPushButton;
class ScriptListView;

// The first screen and the hub of the program: lists the stored scripts, opens one in the
// editor, creates new ones (empty, from a file, from a web page), deletes them, and leads to
// the settings. It keeps no state of its own and is drawn anew whenever AppState notifies.
class LibraryScreen : public QWidget {
    Q_OBJECT
public:
    explicit LibraryScreen(AppState& state, QWidget* parent = nullptr);

    // The web importer the screen calls; tests put one here that they control.
    using UrlImporter = std::function<QCoro::Task<ImportResult>(QString entered)>;
    static void setUrlImporterForTesting(UrlImporter importer);

private:
    QWidget* createButtonRow();
    void refresh();
    bool isShown() const;
    void showDataNotices();

    // Where an imported script comes from: a file the user picks, or a web page whose address
    // the user enters.
    enum class ImportFrom { file, web };

    QCoro::Task<> _newScript();
    // Asks for the file or the address, reads it off the event loop, adds the script and opens
    // it in the editor: one write of the scripts file.
    QCoro::Task<> _import(ImportFrom from);
    QCoro::Task<> _deleteScript(ScriptPtr script);
    QCoro::Task<> _clearHistory();
    void _showError(const QString& message);

    AppState& m_state;
    QPushButton* m_clearHistory = nullptr;
    QLabel* m_empty = nullptr;
    ScriptListView* m_list = nullptr;
    MessageBar* m_messages = nullptr;
};
