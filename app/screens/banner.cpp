/*
 * Paints one picture across the widget's width, or holds a text label when the picture is null.
 * The constructor settles which form applies, and hasPicture() then steers the size policy, the
 * size hint and the painting.
 */
#include "banner.h"

#include "artwork.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

Banner::Banner(const QString& picturePath, QWidget* parent)
    : QWidget(parent), m_picture(artwork::picture(picturePath)) {
    if (hasPicture()) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        return;
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(QStringLiteral("Quillory"), this);
    QFont font = text->font();
    font.setPointSize(24);
    font.setWeight(QFont::DemiBold);
    text->setFont(font);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
}

// Needs a picture, since its width is the divisor: one of 820 by 236 at width 410 gives 118.
int Banner::heightForWidth(int width) const {
    const QSizeF size = m_picture.deviceIndependentSize();
    return int(width * size.height() / size.width());
}

QSize Banner::sizeHint() const {
    return hasPicture() ? m_picture.deviceIndependentSize().toSize() / 2 : QWidget::sizeHint();
}

void Banner::paintEvent(QPaintEvent*) {
    if (!hasPicture())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Fitted inside the widget, then centred across it and kept at the top.
    const QSizeF size = m_picture.deviceIndependentSize().scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    painter.drawPixmap(QRectF(QPointF((width() - size.width()) / 2, 0), size), m_picture, m_picture.rect());
}
