/*
 * Serves a flat, read-only list of scripts to a view. Each setScripts call replaces the whole list
 * and the reading rate together, and data builds the title or caption on request through scriptAt.
 */
#include "script_list_model.h"

ScriptListModel::ScriptListModel(QObject* parent) : QAbstractListModel(parent) {}

void ScriptListModel::setScripts(std::vector<ScriptPtr> scripts, int wordsPerMinute) {
    // The reset makes views drop their old indexes, including persistent ones, before they read
    // the new rows.
    beginResetModel();
    m_scripts = std::move(scripts);
    m_wordsPerMinute = wordsPerMinute;
    endResetModel();
}

ScriptPtr ScriptListModel::scriptAt(const QModelIndex& index) const {
    return index.isValid() && index.row() < int(m_scripts.size()) ? m_scripts[size_t(index.row())] : nullptr;
}

int ScriptListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_scripts.size());
}

QVariant ScriptListModel::data(const QModelIndex& index, int role) const {
    const ScriptPtr script = scriptAt(index);
    if (!script)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return script->title;
    case CaptionRole:
        return caption(*script, m_wordsPerMinute);
    default:
        return {};
    }
}

QString ScriptListModel::caption(const Script& script, int wordsPerMinute) {
    // The source is filled in last, so a sequence such as %1 inside it is not taken for a marker.
    return QStringLiteral("%1 words · ~%2 min · %3")
        .arg(script.wordCount())
        .arg(script.readMinutes(wordsPerMinute))
        .arg(script.source);
}
