#pragma once

#include "models/script.h"

#include <QAbstractListModel>

// The scripts of the library as list rows: the title, and a caption such as
// "352 words · ~3 min · notes.docx". Captions are computed only for the rows that are drawn.
class ScriptListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { CaptionRole = Qt::UserRole + 1 };

    explicit ScriptListModel(QObject* parent = nullptr);

    // Shows these scripts, in this order, with time estimates at this reading rate.
    void setScripts(std::vector<ScriptPtr> scripts, int wordsPerMinute);
    ScriptPtr scriptAt(const QModelIndex& index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    static QString caption(const Script& script, int wordsPerMinute);

private:
    std::vector<ScriptPtr> m_scripts;
    int m_wordsPerMinute = typicalWordsPerMinute;
};
