#pragma once

#include "models/script.h"

#include <QListView>

class ScriptListModel;

// The scrolling list of the library. A click on a row asks to open its script; a click on
// the row's close button asks to delete it.
class ScriptListView : public QListView {
    Q_OBJECT
public:
    explicit ScriptListView(QWidget* parent = nullptr);

    // Shows these scripts, with time estimates at this reading rate.
    void setScripts(std::vector<ScriptPtr> scripts, int wordsPerMinute);
    ScriptListModel* scriptModel() const { return m_model; }

    // The tooltip at a point of the viewport: "Delete this script" over a close button.
    QString toolTipAt(const QPoint& point) const;

Q_SIGNALS:
    void openRequested(ScriptPtr script);
    void deleteRequested(ScriptPtr script);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    bool onCloseButton(const QPoint& point) const;

    ScriptListModel* m_model;
    QPersistentModelIndex m_pressed;
};
