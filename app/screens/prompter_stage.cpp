/*
 * Runs the prompter on another display while this widget shows the operator a smaller, unmirrored
 * copy with a status row and controls. The output window holds the real PrompterScreen; its paint
 * events trigger repaints here, and keys and clicks made here are passed on to it. When the output
 * window is closed or its display is removed, _bringPrompterHome moves the screen into this
 * widget, and from then on m_output is null. The handlers test that pointer to tell the two states
 * apart.
 */
#include "prompter_stage.h"

#include "operator_status.h"
#include "prompter/prompter.h"
#include "prompter_screen.h"
#include "session/app_state.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr double margin = 16;
constexpr double statusRowHeight = 28;
constexpr double markerWidth = 6;

const QColor& pageColor() {
    static const QColor color(0x14, 0x16, 0x1A);
    return color;
}

const QColor& accentColor() {
    static const QColor color(0x4F, 0x8E, 0xF7);
    return color;
}

QVBoxLayout* fillingLayout(QWidget* widget) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

} // namespace

PrompterStage::PrompterStage(AppState& state, Prompter& prompter, QScreen* output, QWidget* parent)
    : QWidget(parent), m_output(new QWidget(this, Qt::Window | Qt::FramelessWindowHint)),
      m_outputScreen(output) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    fillingLayout(this);

    m_output->setWindowTitle(QStringLiteral("Quillory prompter"));
    // The operator keeps the keyboard: the output display only shows.
    m_output->setAttribute(Qt::WA_ShowWithoutActivating);
    m_prompter = new PrompterScreen(state, prompter, m_output);
    fillingLayout(m_output)->addWidget(m_prompter);
    m_prompter->setOutputDisplay(true);
    prompter.setMirror(state.settingsStore().settings().outputMirror);
    m_chrome.setRateControls(prompter.steadyRateOffered());
    m_prompter->installEventFilter(this);
    m_output->installEventFilter(this);
    // The geometry is set before the window is shown, so that it goes full screen on the chosen
    // display.
    m_output->setGeometry(output->geometry());
    m_output->showFullScreen();
    m_prompter->setFocus();

    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &PrompterStage::_onScreenRemoved);
}

PrompterStage::~PrompterStage() = default;

QRectF PrompterStage::scriptRect() const {
    // Empty when there is nothing to copy: the prompter is already back here or has no size yet.
    if (!m_output || m_prompter->width() <= 0 || m_prompter->height() <= 0)
        return {};
    const QRectF area = QRectF(rect()).adjusted(margin, margin + statusRowHeight, -margin, -margin);
    const QSizeF source = m_prompter->size();
    // The smaller ratio keeps the whole picture visible in its own proportions. A stage of 1000 by
    // 700 leaves an area of 968 by 640; for a 1920 by 1080 prompter the ratios are 0.504 and
    // 0.593, so the copy is 968 by 544.5.
    const double scale = std::min(area.width() / source.width(), area.height() / source.height());
    // In a stage smaller than its margins the scale would be negative. At zero the rectangle is
    // empty, and paintEvent stops after the status row.
    const QSizeF shown = source * std::max(scale, 0.0);
    return {QPointF(area.left() + (area.width() - shown.width()) / 2, area.top()), shown};
}

void PrompterStage::_onScreenRemoved(QScreen* screen) {
    if (m_output && screen == m_outputScreen)
        _bringPrompterHome();
}

void PrompterStage::_bringPrompterHome() {
    // The filters go first, so that nothing the move sets off comes back through eventFilter.
    m_prompter->removeEventFilter(this);
    m_output->removeEventFilter(this);
    m_prompter->prompter().setMirror(MirrorMode::none);
    m_prompter->setOutputDisplay(false);
    // Adding the prompter to this layout takes it away from the output window. That must happen
    // before the window is deleted, or the prompter would be destroyed with it. The change of
    // parent hides a widget, hence the show.
    layout()->addWidget(m_prompter);
    m_prompter->show();
    setFocusProxy(m_prompter);
    m_prompter->setFocus();
    m_output->hide();
    // This can run inside the output window's own close event, so the window is deleted later,
    // once that event is done.
    m_output->deleteLater();
    m_output = nullptr;
    m_outputScreen = nullptr;
    update();
}

void PrompterStage::paintEvent(QPaintEvent*) {
    if (!m_output)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), pageColor());
    paintOperatorStatus(painter, QRectF(margin, margin, width() - 2 * margin, statusRowHeight - 8),
                        operatorStatusOf(m_prompter->prompter()));
    const QRectF script = scriptRect();
    if (script.isEmpty())
        return;
    const double scale = script.width() / m_prompter->width();
    painter.save();
    painter.translate(script.topLeft());
    painter.scale(scale, scale);
    // Lines at the top and bottom edges can be partly outside the prompter's area. The clip keeps
    // them off the status row and the controls.
    painter.setClipRect(QRectF(QPointF(0, 0), m_prompter->size()));
    // The copy is painted in the prompter's own coordinates and size, so its line breaks match the
    // output; the painter does the scaling.
    m_prompter->_paintScript(painter, MirrorMode::none);
    painter.restore();
    // The line being spoken: a mark beside the band, outside the script.
    const double guide = script.top() + m_prompter->prompter().guideY() * scale;
    // The 0.8 has to match bandHalfHeight in the script layer for the mark to be as tall as the
    // band. With a font size of 48 and a scale of 0.5, it is 38.4 high.
    const double half = 0.8 * m_prompter->prompter().fontSize() * scale;
    painter.fillRect(QRectF(script.left() - markerWidth - 4, guide - half, markerWidth, 2 * half),
                     accentColor());
    // This chrome is separate from the prompter's own, so the notice is carried over at each
    // paint.
    m_chrome.setNotice(m_prompter->prompter().notice());
    m_chrome.paintControls(painter, size(), m_prompter->chromeState(), 1);
}

void PrompterStage::mousePressEvent(QMouseEvent* event) {
    if (!m_output)
        return;
    if (const auto hit = m_chrome.hitTest(size(), event->position()))
        m_prompter->prompter().act(PrompterChrome::actionOf(*hit));
}

void PrompterStage::keyPressEvent(QKeyEvent* event) {
    // Once the prompter is back here it has the focus and takes its keys itself; a key it
    // leaves comes up here and goes on to the window.
    if (!m_output) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The prompter's parent is a window of its own, and key events do not travel past a window, so
    // a key the prompter leaves does not come back here in a loop.
    QCoreApplication::sendEvent(m_prompter, event);
}

bool PrompterStage::eventFilter(QObject* watched, QEvent* event) {
    // Whatever the prompter paints, the operator sees too.
    if (watched == m_prompter && event->type() == QEvent::Paint)
        update();
    // The output window closed by the system (Alt+F4 on it): the run goes on here.
    if (watched == m_output && event->type() == QEvent::Close)
        _bringPrompterHome();
    // The output window still exists at this point even after _bringPrompterHome, because its
    // deletion waits for the event loop.
    return QWidget::eventFilter(watched, event);
}

QList<DisplayInfo> connectedDisplays() {
    QList<DisplayInfo> displays;
    for (const QScreen* screen : QGuiApplication::screens())
        displays.append({screen->name(), screen->geometry().size()});
    return displays;
}
