/*
 * Builds the settings page's widgets from plain Qt parts and filters wheel events for the page
 * that holds them. SliderRow maps a real-valued range onto an integer slider: a value set from
 * code moves the handle silently, while a handle move updates the value and its text and is then
 * reported by moved. SkinChoice and ToggleSwitch paint themselves from their current state.
 * PageWheel listens on the application object and decides for each wheel event whether the control
 * or the scroll area gets it.
 */
#include "settings_controls.h"

#include "screen_style.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace settings_ui {

namespace {

constexpr int sectionGap = 36;
constexpr int sliderLabelWidth = 170;
constexpr int sliderValueWidth = 110;
// Handle positions across a slider's range: fine enough to pass any aimed value unrounded.
constexpr int sliderSteps = 1'000'000;
constexpr int tileWidth = 132;
constexpr int tileHeight = 76;

} // namespace

PageWheel::PageWheel(QScrollArea* area) : QObject(area), m_area(area) {
    // Wheel events go straight to the widget under the pointer: only the application sees them
    // all before the controls do.
    qApp->installEventFilter(this);
}

// True is returned only for a wheel that has been handed to the scroll area, which keeps it from
// the control; false lets the event go on as usual.
bool PageWheel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel && event->type() != QEvent::Polish)
        return false;
    QWidget* page = m_area->widget();
    auto* widget = qobject_cast<QWidget*>(watched);
    // isAncestorOf is false across windows, so an open drop-down list, a window of its own, keeps
    // its wheel scrolling.
    if (!page || !widget || !page->isAncestorOf(widget))
        return false;
    // Qt polishes a widget before it is first shown, which is how controls added later are caught.
    if (event->type() == QEvent::Polish) {
        // A control that a wheel gives the focus to would take that wheel as well.
        if (widget->focusPolicy() == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    // A focused parent below the page counts too, so the wheel over an inner part of a focused
    // control still works. The ancestor test above guarantees that the walk ends at the page.
    for (const QWidget* inPage = widget; inPage != page; inPage = inPage->parentWidget())
        if (inPage->hasFocus())
            return false;
    // The viewport is the page's parent, not its descendant, so this second delivery passes the
    // filter instead of looping.
    QCoreApplication::sendEvent(m_area->viewport(), event);
    return true;
}

QColor accent() {
    return QColor(0x4F, 0x8E, 0xF7);
}

QColor track() {
    return QColor(0x2C, 0x30, 0x38);
}

Section::Section(const QString& title, QWidget* parent) : QWidget(parent), m_title(title) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, sectionGap);
    column->setSpacing(8);
    auto* heading = new QLabel(title, this);
    QFont font = heading->font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: #2A2E36; border: none;"));
    column->addWidget(heading);
    column->addWidget(divider);
    m_body = new QVBoxLayout;
    m_body->setSpacing(12);
    m_body->setContentsMargins(0, 6, 0, 0);
    column->addLayout(m_body);
}

SliderRow::SliderRow(const QString& label, double min, double max, Format format, QWidget* parent)
    : QWidget(parent), m_min(min), m_max(max), m_value(min), m_format(std::move(format)),
      m_slider(new QSlider(Qt::Horizontal, this)), m_valueLabel(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(label, this);
    name->setFixedWidth(sliderLabelWidth);
    m_slider->setFocusPolicy(Qt::StrongFocus);
    m_slider->setRange(0, sliderSteps);
    // A page step is 50,000 positions, 5% of the range; a single step is 4,545, so about 220 key
    // presses cross it.
    m_slider->setPageStep(sliderSteps / 20);
    m_slider->setSingleStep(sliderSteps / 220);
    m_valueLabel->setFixedWidth(sliderValueWidth);
    m_valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette grey = m_valueLabel->palette();
    grey.setColor(QPalette::WindowText, screen_style::mutedText());
    m_valueLabel->setPalette(grey);
    row->addWidget(name);
    row->addWidget(m_slider, 1);
    row->addWidget(m_valueLabel);
    connect(m_slider, &QSlider::valueChanged, this, &SliderRow::onSliderValue);
}

void SliderRow::setValue(double value) {
    m_value = value;
    // The range must not be empty, as its width is the divisor. With a range of 100 to 300, 150
    // gives 0.25 and position 250,000; 350 is clamped to position 1,000,000 while m_value stays
    // 350.
    const double fraction = std::clamp((value - m_min) / (m_max - m_min), 0.0, 1.0);
    // Without the blocker, onSliderValue would replace the exact value with one computed from the
    // rounded position and emit moved.
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(int(std::lround(fraction * sliderSteps)));
    m_valueLabel->setText(m_format(value));
}

QString SliderRow::shownValue() const {
    return m_valueLabel->text();
}

void SliderRow::onSliderValue(int position) {
    // The product is a double, so nothing is truncated: position 250,000 in 100 to 300 gives 150.
    m_value = m_min + (m_max - m_min) * position / sliderSteps;
    m_valueLabel->setText(m_format(m_value));
    Q_EMIT moved(m_value);
}

SkinChoice::SkinChoice(const Skin& skin, QWidget* parent) : QAbstractButton(parent), m_skin(skin) {
    setCursor(Qt::PointingHandCursor);
    setToolTip(skin.name);
    setFixedSize(sizeHint());
}

void SkinChoice::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QSize SkinChoice::sizeHint() const {
    return {tileWidth, tileHeight};
}

void SkinChoice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double border = m_selected ? 2 : 1;
    // A pen is centred on its path, so the tile is inset by half the border to keep the stroke
    // inside the widget.
    const QRectF tile = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter.setPen(QPen(m_selected ? accent() : track(), border));
    painter.setBrush(m_skin.backgroundColor);
    painter.drawRoundedRect(tile, 8, 8);

    QFont sample = font();
    sample.setPixelSize(20);
    painter.setFont(sample);
    painter.setPen(m_skin.textColor);
    painter.drawText(QRectF(0, 10, width(), 30), Qt::AlignCenter, QStringLiteral("Aa"));
    QFont caption = font();
    caption.setPixelSize(12);
    painter.setFont(caption);
    painter.drawText(QRectF(4, 44, width() - 8, 22), Qt::AlignCenter,
                     QFontMetrics(caption).elidedText(m_skin.name, Qt::ElideRight, width() - 8));
}

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize ToggleSwitch::sizeHint() const {
    return {44, 24};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 44 by 24 the track is 42 by 22 and the knob 16 wide, with its left edge at 4 when off and
    // 24 when on.
    const QRectF trackRect = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? accent() : track());
    painter.drawRoundedRect(trackRect, trackRect.height() / 2, trackRect.height() / 2);
    const double knob = trackRect.height() - 6;
    const double x = isChecked() ? trackRect.right() - 3 - knob : trackRect.left() + 3;
    painter.setBrush(isChecked() ? QColor(Qt::white) : screen_style::mutedText());
    painter.drawEllipse(QRectF(x, trackRect.top() + 3, knob, knob));
    if (hasFocus()) {
        painter.setPen(QPen(accent().lighter(130), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0,
                                height() / 2.0);
    }
}

} // namespace settings_ui
