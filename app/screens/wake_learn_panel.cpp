/*
 * Shows the controls for learning the wake word and mirrors the state object behind them. Clicks
 * go straight to that object, and its change signal, like that of the app state, leads back to one
 * render method that sets texts and visibility anew. The panel therefore keeps no busy flag, count
 * or status of its own.
 */
#include "wake_learn_panel.h"

#include "artwork.h"
#include "flow_layout.h"
#include "screen_style.h"
#include "session/app_state.h"
#include "wake_learn_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* greyText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    // Gives 9.375 points; setPointSize takes whole numbers only, so the fractional setter is
    // needed.
    font.setPointSizeF(12.5 * 0.75);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, screen_style::mutedText());
    label->setPalette(palette);
    return label;
}

} // namespace

WakeLearnPanel::WakeLearnPanel(AppState& state, QWidget* parent)
    : QWidget(parent), m_panelState(new WakeLearnPanelState(state, this)) {
    setObjectName(QStringLiteral("wakeLearning"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(
        greyText(QStringLiteral("If the app mishears \"teleprompter\", teach it once: it records you "
                                "saying the wake word and learns how the recognizer hears YOU, for "
                                "each installed model."),
                 this));

    auto* row = new QWidget(this);
    auto* flow = new FlowLayout(12, row);
    flow->setRowSpacing(8);
    flow->setRowAlignment(Qt::AlignLeft);
    m_learn = new QPushButton(row);
    // Push buttons inside a QDialog are auto-default unless told otherwise, so Enter could start a
    // recording the user did not ask for.
    m_learn->setAutoDefault(false);
    m_learn->setStyleSheet(QStringLiteral("QPushButton { background: #27344D; color: #D6E4FF; border: none;"
                                          " border-radius: 6px; padding: 7px 16px; font-weight: 600; }"
                                          "QPushButton:hover { background: #2F3F5E; }"
                                          "QPushButton:disabled { background: #232833; color: #7A808C; }"));
    flow->addWidget(m_learn);

    m_learned = new QWidget(row);
    auto* learnedRow = new QHBoxLayout(m_learned);
    learnedRow->setContentsMargins(0, 0, 0, 0);
    learnedRow->setSpacing(6);
    auto* check = new QLabel(m_learned);
    check->setPixmap(artwork::icon(QStringLiteral("check")).pixmap(16, 16));
    m_learnedText = greyText(QString(), m_learned);
    // greyText turns wrapping on; this short line sits beside the check mark and stays in one
    // piece.
    m_learnedText->setWordWrap(false);
    learnedRow->addWidget(check);
    learnedRow->addWidget(m_learnedText);
    flow->addWidget(m_learned);

    m_clear = new QPushButton(QStringLiteral("Clear"), row);
    m_clear->setFlat(true);
    // As with the learn button, Enter in a surrounding dialog must not trigger this one, which
    // would wipe the stored variants.
    m_clear->setAutoDefault(false);
    flow->addWidget(m_clear);
    column->addWidget(row);

    m_status = greyText(QString(), this);
    m_status->setObjectName(QStringLiteral("wakeStatus"));
    column->addWidget(m_status);

    connect(m_learn, &QPushButton::clicked, m_panelState, &WakeLearnPanelState::learn);
    connect(m_clear, &QPushButton::clicked, m_panelState, &WakeLearnPanelState::clear);
    connect(m_panelState, &WakeLearnPanelState::changed, this, &WakeLearnPanel::render);
    // The stored variants belong to the app's settings, so a change made elsewhere has to refresh
    // the count too.
    connect(&state, &AppState::changed, this, &WakeLearnPanel::render);
    // No signal has fired yet, so the first texts and visibility are set here.
    render();
}

void WakeLearnPanel::render() {
    const WakeLearnPanelState& state = *m_panelState;
    m_learn->setText(state.busy() ? QStringLiteral("Learning…") : QStringLiteral("Learn my wake word"));
    m_learn->setEnabled(!state.busy());
    const int count = state.variantCount();
    // The check mark and its text are children of this widget, so both disappear together when
    // nothing is stored.
    m_learned->setVisible(count > 0);
    // A count of 1 reads "(1 variant)", a count of 3 "(3 variants)".
    m_learnedText->setText(
        QStringLiteral("Wake word learned (%1 variant%2)").arg(count).arg(count == 1 ? "" : "s"));
    m_learned->setToolTip(state.variantLines().join(u'\n'));
    // Hidden during a run as well, matching the state object, which ignores a clear while it is
    // busy.
    m_clear->setVisible(count > 0 && !state.busy());
    m_status->setVisible(!state.status().isEmpty());
    m_status->setText(state.status());
}
