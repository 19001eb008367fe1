/*
 * Draws the microphone section and passes the user's actions on. Clicks and device picks call the
 * panel state, whose changed signal runs render, and render reads the values afresh and updates
 * the widgets. The level bar and the lights paint themselves from the values render gives them.
 * The constructor creates every widget before the first render, since render touches them without
 * null checks.
 */
#include "mic_test_panel.h"

#include "artwork.h"
#include "mic_levels.h"
#include "mic_test_state.h"
#include "screen_style.h"
#include "session/app_state.h"
#include "settings_controls.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace settings_ui {

namespace {

const QColor green(0x4A, 0xDE, 0x80);
const QColor red(0xEF, 0x44, 0x44);
const QColor amber(0xF5, 0x9E, 0x0B);
const QColor darkGrey(0x2C, 0x30, 0x38);
constexpr int meterHeight = 10;
constexpr int lightDot = 8;

// Changes a copy of the label's palette and sets it back, so the other colours stay as they were.
// WindowText is the role a QLabel draws its text with.
void colourText(QLabel* label, QColor colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

// Both levels start at -80, below the meter's lower end of -60, so the bar is empty and the marker
// rests at the left edge.
LevelMeter::LevelMeter(QWidget* parent)
    : QWidget(parent), m_levelDb(mic_levels::floorDb), m_peakDb(mic_levels::floorDb) {
    setFixedHeight(meterHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// update only schedules a repaint, so several readings that arrive before the next paint cost a
// single drawing.
void LevelMeter::setLevels(double levelDb, double peakDb) {
    m_levelDb = levelDb;
    m_peakDb = peakDb;
    update();
}

QSize LevelMeter::sizeHint() const {
    return {200, meterHeight};
}

// Paints the track, then the fill, then the half-transparent marker on top. On a bar 200 wide a
// level of -30 fills 100 pixels in green, and -3 gives 0.95, so 190 pixels in red. The whole fill
// changes colour, not just its end.
void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF bar(rect());
    painter.setBrush(darkGrey);
    painter.drawRoundedRect(bar, 4, 4);
    const double fraction = mic_levels::meterFraction(m_levelDb);
    if (fraction > 0) {
        painter.setBrush(mic_levels::meterIsHot(fraction) ? red : green);
        painter.drawRoundedRect(QRectF(0, 0, bar.width() * fraction, bar.height()), 4, 4);
    }
    QColor marker(Qt::white);
    marker.setAlphaF(0.7);
    painter.fillRect(QRectF(mic_levels::peakMarkerLeft(m_peakDb, bar.width()), 0, 2, bar.height()), marker);
}

StatusLight::StatusLight(const QString& label, QWidget* parent) : QWidget(parent), m_label(label) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// render calls this on every reading, so an unchanged light returns early and saves a repaint.
void StatusLight::setLit(bool lit) {
    if (lit == m_lit)
        return;
    m_lit = lit;
    update();
}

// Adds up the dot, a gap of 6, the text and 2 spare pixels: a text 70 wide gives 8 + 6 + 70 + 2 =
// 86. The gap has to match the text's starting point in paintEvent.
QSize StatusLight::sizeHint() const {
    const QFontMetrics metrics(font());
    return {lightDot + 6 + metrics.horizontalAdvance(m_label) + 2, std::max(lightDot, metrics.height())};
}

void StatusLight::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_lit ? green : darkGrey);
    // Dividing by 2.0 keeps the half pixel: at a height of 17 the dot starts at 4.5 and is centred
    // exactly.
    painter.drawEllipse(QRectF(0, (height() - lightDot) / 2.0, lightDot, lightDot));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(lightDot + 6, 0, width() - lightDot - 6, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

} // namespace settings_ui

using namespace settings_ui;

// The panel state is a child of the panel and is deleted with it. It works on the shared
// microphone and settings store taken from AppState.
MicTestPanel::MicTestPanel(AppState& state, QWidget* parent)
    : QWidget(parent), m_panelState(new MicTestPanelState(state.mic(), state.settingsStore(), this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* deviceRow = new QHBoxLayout;
    deviceRow->setSpacing(16);
    deviceRow->addWidget(new QLabel(QStringLiteral("Input device"), this));
    m_detecting = new QLabel(QStringLiteral("detecting…"), this);
    colourText(m_detecting, screen_style::mutedText());
    m_deviceError = new QLabel(this);
    m_deviceError->setWordWrap(true);
    colourText(m_deviceError, amber);
    m_devices = new QComboBox(this);
    m_devices->setObjectName(QStringLiteral("inputDevice"));
    // Sizes the box for 16 characters instead of its longest entry, so a long device name does not
    // widen the settings page; fillDevices puts the whole name in a tooltip.
    m_devices->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_devices->setMinimumContentsLength(16);
    m_devices->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // These three share one place in the row, and render picks what is seen: the waiting text at
    // first, then the error or the device list.
    deviceRow->addWidget(m_detecting, 1);
    deviceRow->addWidget(m_deviceError, 1);
    deviceRow->addWidget(m_devices, 1);
    column->addLayout(deviceRow);
    column->addSpacing(16);

    auto* testRow = new QHBoxLayout;
    testRow->setSpacing(16);
    m_testButton = new QPushButton(this);
    m_testButton->setAutoDefault(false);
    screen_style::makeFilled(m_testButton);
    m_testButton->setDefault(false);
    m_testButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_hint = new QLabel(QStringLiteral("Read a sentence aloud at your presenting volume…"), this);
    colourText(m_hint, screen_style::mutedText());
    testRow->addWidget(m_testButton);
    testRow->addWidget(m_hint, 1);
    testRow->addStretch();
    column->addLayout(testRow);

    m_meterArea = new QWidget(this);
    auto* meterColumn = new QVBoxLayout(m_meterArea);
    meterColumn->setContentsMargins(0, 14, 0, 0);
    meterColumn->setSpacing(12);
    m_meter = new LevelMeter(m_meterArea);
    meterColumn->addWidget(m_meter);
    auto* lightsRow = new QHBoxLayout;
    lightsRow->setSpacing(20);
    // The order matters: render addresses the lights by index, 0 for signal, 1 for healthy and 2
    // for clipping.
    for (const char* label : {"signal detected", "level healthy", "not clipping"}) {
        m_lights.append(new StatusLight(QString::fromLatin1(label), m_meterArea));
        lightsRow->addWidget(m_lights.last());
    }
    lightsRow->addStretch(1);
    meterColumn->addLayout(lightsRow);
    column->addWidget(m_meterArea);

    m_testError = new QLabel(this);
    m_testError->setObjectName(QStringLiteral("testError"));
    m_testError->setWordWrap(true);
    m_testError->setContentsMargins(0, 12, 0, 0);
    colourText(m_testError, red);
    column->addWidget(m_testError);

    connect(m_testButton, &QPushButton::clicked, this, [this] {
        if (m_panelState->testing())
            m_panelState->stopTest();
        else
            m_panelState->startTest();
    });
    // activated comes from the user's own picks, not from setCurrentIndex, so filling the box does
    // not write the setting.
    connect(m_devices, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_devices->itemData(index);
        // The system-default entry carries a null QVariant, which becomes an empty optional; other
        // entries carry the device id.
        m_panelState->chooseDevice(id.isNull() ? std::nullopt : std::optional<QString>(id.toString()));
    });
    connect(m_panelState, &MicTestPanelState::changed, this, &MicTestPanel::render);
    render();
    // Asked last, when changed is already connected and the waiting text drawn, so the answer
    // finds its way to render.
    m_panelState->listDevices();
}

QString MicTestPanel::systemDefaultText() {
#ifdef Q_OS_WIN
    return QStringLiteral("System default (Windows sound settings)");
#else
    return QStringLiteral("System default (desktop sound settings)");
#endif
}

// Runs for every change, including each level reading during a test, so it sets widgets to the
// present state and adds nothing, apart from the one filling of the device box.
void MicTestPanel::render() {
    const MicTestPanelState& state = *m_panelState;
    const bool listed = state.devices().has_value();
    m_detecting->setVisible(!listed && !state.deviceError());
    m_deviceError->setVisible(state.deviceError().has_value());
    if (state.deviceError())
        m_deviceError->setText(QStringLiteral("could not list devices: ") + *state.deviceError());
    m_devices->setVisible(listed);
    // Filling again on a later change would repeat the entries, so the flag lets this happen once.
    if (listed && !m_devicesFilled)
        fillDevices();

    const bool testing = state.testing();
    m_testButton->setText(testing ? QStringLiteral("Stop test") : QStringLiteral("Start mic test"));
    m_testButton->setIcon(artwork::icon(testing ? QStringLiteral("stop") : QStringLiteral("mic")));
    m_hint->setVisible(testing);

    m_meterArea->setVisible(state.meterShown());
    m_meter->setLevels(state.levelDb(), state.peakDb());
    // Judged on the peak, not the present level, so a light does not go out merely because the
    // speaker pauses.
    const mic_levels::Lights lights = mic_levels::lightsFor(state.peakDb());
    m_lights[0]->setLit(lights.signalDetected);
    m_lights[1]->setLit(lights.levelHealthy);
    m_lights[2]->setLit(lights.notClipping);

    m_testError->setVisible(state.testError().has_value());
    m_testError->setText(state.testError().value_or(QString()));
}

// Must not run before the device list has arrived, as it dereferences the optional. The default
// entry goes in first, which makes it index 0.
void MicTestPanel::fillDevices() {
    m_devicesFilled = true;
    const std::optional<QString> chosen = m_panelState->chosenDevice();
    m_devices->addItem(systemDefaultText(), QVariant());
    for (const InputDeviceInfo& device : *m_panelState->devices()) {
        m_devices->addItem(device.label, device.id);
        m_devices->setItemData(m_devices->count() - 1, device.label, Qt::ToolTipRole);
    }
    if (!chosen) {
        m_devices->setCurrentIndex(0);
        return;
    }
    // Searches the stored ids, not the visible labels, and gives -1 when the chosen device is
    // absent. An id "mic7" is then added as "mic7 (not connected)" with the id still as its data,
    // so picking it again keeps the same choice.
    int index = m_devices->findData(*chosen);
    if (index < 0) {
        // A device that is not connected now: shown as stored; recording uses the default input.
        m_devices->addItem(*chosen + QStringLiteral(" (not connected)"), *chosen);
        index = m_devices->count() - 1;
    }
    m_devices->setCurrentIndex(index);
}
