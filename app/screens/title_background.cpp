/*
 * Paints a backdrop picture and a rounded translucent panel to lay over it. Each widget does its
 * size-dependent work in resizeEvent(), and paintEvent() draws from the result. In the panel,
 * panelRect() is the one source of geometry for both the painted shape and the content margins, so
 * the two stay aligned.
 */
#include "title_background.h"

#include "artwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int panelMargin = 24;
constexpr int panelPadding = 24;
constexpr qreal cornerRadius = 16;
// Alpha 0xD9 is 217 of 255, about 85 percent opaque.
const QColor panelFill = QColor::fromRgba(0xD914161A);

} // namespace

TitleBackground::TitleBackground(const QString& picturePath, QWidget* parent)
    : QWidget(parent), m_picture(artwork::picture(picturePath)) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TitleBackground::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Scaled once per size rather than on every paint.
    if (m_picture.isNull())
        return;
    // Scaled to device pixels, then tagged with the ratio, so the picture stays sharp on
    // high-density screens.
    m_scaled = m_picture.scaled(size() * devicePixelRatioF(), Qt::KeepAspectRatioByExpanding,
                                Qt::SmoothTransformation);
    m_scaled.setDevicePixelRatio(devicePixelRatioF());
}

void TitleBackground::paintEvent(QPaintEvent*) {
    if (m_scaled.isNull())
        return;
    QPainter painter(this);
    const QSizeF shown = m_scaled.deviceIndependentSize();
    // The overhang is split between left and right, while at the top nothing is cut.
    painter.drawPixmap(QPointF((width() - shown.width()) / 2, 0), m_scaled);
}

TitlePanel::TitlePanel(int maximumWidth, QWidget* parent)
    : QWidget(parent), m_maximumWidth(maximumWidth), m_content(new QVBoxLayout(this)) {
    m_content->setSpacing(20);
}

QRect TitlePanel::panelRect() const {
    const QRect area = rect().adjusted(panelMargin, panelMargin, -panelMargin, -panelMargin);
    const int width = std::min(area.width(), m_maximumWidth);
    // For a widget 1000 wide and a maximum of 600, the area is 952 wide and the panel starts at 24
    // + 176 = 200.
    return QRect(area.x() + (area.width() - width) / 2, area.y(), width, area.height());
}

void TitlePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QRect panel = panelRect();
    // QRect::right() is the last pixel inside, hence the extra 1: 1000 - 799 - 1 = 200, the same
    // as on the left.
    m_content->setContentsMargins(panel.left() + panelPadding, panel.top() + panelPadding,
                                  width() - panel.right() - 1 + panelPadding,
                                  height() - panel.bottom() - 1 + panelPadding);
}

void TitlePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(panelRect(), cornerRadius, cornerRadius);
    painter.fillPath(path, panelFill);
}
