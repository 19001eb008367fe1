#pragma once

#include <QStyledItemDelegate>

// Draws one library row: the title, the caption below it in smaller muted type, and a
// small close button at the row's end.
class ScriptRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ScriptRowDelegate(QObject* parent = nullptr);

    // Where the close button of a row with the given rectangle lies.
    static QRect closeButtonRect(const QRect& row);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
