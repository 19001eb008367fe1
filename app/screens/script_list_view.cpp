/*
 * Shows the script rows and turns mouse input on them into open and delete requests. The model
 * supplies the scripts, the delegate paints the rows, and the view asks the delegate for the close
 * button's rectangle, since that button is painted and not a widget. A click is put together from
 * a press, which stores its row, and a release on the same row.
 */
#include "script_list_view.h"

#include "script_list_model.h"
#include "script_row_delegate.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

ScriptListView::ScriptListView(QWidget* parent) : QListView(parent), m_model(new ScriptListModel(this)) {
    setModel(m_model);
    setItemDelegate(new ScriptRowDelegate(this));
    // Rows have one height, so the view never measures rows that are not drawn.
    setUniformItemSizes(true);
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

void ScriptListView::setScripts(std::vector<ScriptPtr> scripts, int wordsPerMinute) {
    m_model->setScripts(std::move(scripts), wordsPerMinute);
}

bool ScriptListView::onCloseButton(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    // visualRect gives the rectangle the delegate receives as option.rect, so the area that reacts
    // matches the button that is painted.
    return index.isValid() && ScriptRowDelegate::closeButtonRect(visualRect(index)).contains(point);
}

QString ScriptListView::toolTipAt(const QPoint& point) const {
    return onCloseButton(point) ? QStringLiteral("Delete this script") : QString();
}

void ScriptListView::mousePressEvent(QMouseEvent* event) {
    // A persistent index follows its row when the model changes and turns invalid on a reset, so
    // replacing the list between press and release cancels the click.
    m_pressed = indexAt(event->position().toPoint());
    QListView::mousePressEvent(event);
}

void ScriptListView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    const bool click = event->button() == Qt::LeftButton && index.isValid() && index == m_pressed;
    // Cleared on every release, whatever the button, so a later release cannot pair with an old
    // press.
    m_pressed = QPersistentModelIndex();
    if (!click)
        return;
    ScriptPtr script = m_model->scriptAt(index);
    if (onCloseButton(point))
        Q_EMIT deleteRequested(std::move(script));
    else
        Q_EMIT openRequested(std::move(script));
}

bool ScriptListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The position is in viewport coordinates, as indexAt expects. Passing the button's
        // rectangle to showText makes the tip vanish once the pointer leaves the button.
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport(),
                               ScriptRowDelegate::closeButtonRect(visualRect(indexAt(help->pos()))));
        return true;
    }
    return QListView::viewportEvent(event);
}
