/*
 * Lays items out in rows from left to right, starting a new row when the next item does not fit.
 * arrange() does the work for both uses: heightForWidth() runs it only to measure, setGeometry()
 * runs it to place the items, so the two agree on the row breaks. Empty items, such as hidden
 * widgets, take no room.
 */
#include "flow_layout.h"

#include <QWidget>

FlowLayout::FlowLayout(int spacing, QWidget* parent) : QLayout(parent), m_spacing(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// takeAt() hands over ownership, so the items are deleted here; its null on an empty list ends the
// loop.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return m_items.value(index);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

// The size with all items in a single row.
QSize FlowLayout::sizeHint() const {
    QSize size;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        size.setWidth(size.width() + (size.width() > 0 ? m_spacing : 0) + hint.width());
        size.setHeight(std::max(size.height(), hint.height()));
    }
    return size;
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    return size;
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    int top = rect.y();
    qsizetype first = 0;
    while (first < m_items.size()) {
        // Take as many items as fit on this row (at least one), then place the row.
        int rowWidth = 0;
        int rowHeight = 0;
        qsizetype last = first;
        for (; last < m_items.size(); ++last) {
            if (m_items[last]->isEmpty())
                continue;
            const QSize hint = m_items[last]->sizeHint();
            const int widened = rowWidth + (rowWidth > 0 ? m_spacing : 0) + hint.width();
            // With spacing 8 and width 250, three items 100 wide reach 100, 208 and 316, so the
            // third starts a new row. The first item is taken even when it is too wide; otherwise
            // the outer loop would not advance.
            if (rowWidth > 0 && widened > rect.width())
                break;
            rowWidth = widened;
            rowHeight = std::max(rowHeight, hint.height());
        }
        if (apply) {
            // In that example 42 pixels are free, so a centred row starts 21 pixels in.
            const int free = std::max(0, rect.width() - rowWidth);
            int x = rect.x() + (m_rowAlignment & Qt::AlignLeft ? 0 : free / 2);
            for (qsizetype i = first; i < last; ++i) {
                if (m_items[i]->isEmpty())
                    continue;
                const QSize hint = m_items[i]->sizeHint();
                m_items[i]->setGeometry(QRect(QPoint(x, top + (rowHeight - hint.height()) / 2), hint));
                x += hint.width() + m_spacing;
            }
        }
        first = last;
        // The gap is added only when items remain, and a negative m_rowSpacing means that
        // m_spacing applies between rows too.
        top += rowHeight + (first < m_items.size() ? (m_rowSpacing >= 0 ? m_rowSpacing : m_spacing) : 0);
    }
    return top - rect.y();
}
