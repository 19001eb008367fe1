/*
 * Paints a library row straight onto the view, with no child widgets. The row's rectangle is split
 * into a text area, with the title at its top and the caption at its bottom, and a close button at
 * the right. closeButtonRect is static so that painting and hit testing can share one geometry.
 */
#include "script_row_delegate.h"

#include "artwork.h"
#include "screen_style.h"
#include "script_list_model.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int rowHeight = 54;
constexpr int minimumRowWidth = 240;
constexpr int padding = 12;
constexpr int closeSize = 28;

} // namespace

ScriptRowDelegate::ScriptRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QRect ScriptRowDelegate::closeButtonRect(const QRect& row) {
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. For a row 400 wide and
    // 54 high at the origin, the button starts at x 360 and y 12, and 12 pixels stay free to its
    // right.
    return QRect(row.right() - padding - closeSize + 1, row.center().y() - closeSize / 2, closeSize,
                 closeSize);
}

void ScriptRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Two pixels off the top and bottom leave a gap of four between the highlights of neighbouring
    // rows.
    const QRect row = option.rect.adjusted(0, 2, 0, -2);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    if (hovered) {
        QPainterPath path;
        path.addRoundedRect(row, 8, 8);
        painter->fillPath(path, QColor(255, 255, 255, 18));
    }

    const QRect close = closeButtonRect(option.rect);
    // The right inset covers the button and the padding on both its sides, 52 pixels in all, so
    // long text is elided before it reaches the button.
    const QRect text = row.adjusted(padding, 7, -(padding * 2 + closeSize), -7);
    QFont titleFont = option.font;
    titleFont.setWeight(QFont::DemiBold);
    painter->setFont(titleFont);
    painter->setPen(option.palette.color(QPalette::Text));
    const QString title = index.data(Qt::DisplayRole).toString();
    painter->drawText(text, Qt::AlignLeft | Qt::AlignTop,
                      QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, text.width()));

    QFont captionFont = option.font;
    captionFont.setPointSizeF(captionFont.pointSizeF() * 0.85);
    painter->setFont(captionFont);
    painter->setPen(screen_style::mutedText());
    const QString caption = index.data(ScriptListModel::CaptionRole).toString();
    painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom,
                      QFontMetrics(captionFont).elidedText(caption, Qt::ElideRight, text.width()));

    // Opacity applies to the whole icon; the restore below keeps it from reaching the next row.
    painter->setOpacity(hovered ? 0.9 : 0.45);
    artwork::icon(QStringLiteral("close")).paint(painter, close.adjusted(6, 6, -6, -6));
    painter->restore();
}

QSize ScriptRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The list gives every row its full width.
    return {minimumRowWidth, rowHeight};
}
