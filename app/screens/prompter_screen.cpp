#include "prompter_screen.h"

#include "main.h"

#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

PrompterScreen::PrompterScreen(AppState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    auto* layout = new QVBoxLayout(this);
    const ScriptPtr& script = m_state.currentScript();
    layout->addWidget(new QLabel(QStringLiteral("Prompter"), this));
    auto* text = new QLabel(script ? script->text : QString(), this);
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            [this] { m_state.toEditor(); });
}
