#pragma once

#include <QLayout>
#include <QList>

// Lays its items out in rows that wrap onto further lines when the width runs out; rows are
// centred unless told otherwise, and items are centred vertically within their row.
class FlowLayout : public QLayout {
    Q_OBJECT
public:
    FlowLayout(int spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // Qt::AlignLeft starts every row at the left edge.
    void setRowAlignment(Qt::Alignment alignment) { m_rowAlignment = alignment; }
    // The gap between rows; the gap between items in a row unless set.
    void setRowSpacing(int spacing) { m_rowSpacing = spacing; }

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items within rect when apply is set; returns the height used.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_spacing;
    int m_rowSpacing = -1;
    Qt::Alignment m_rowAlignment = Qt::AlignHCenter;
};
