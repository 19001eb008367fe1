#include "settings_screen.h"

#include "main.h"

#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

SettingsScreen::SettingsScreen(AppState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    auto* layout = new QVBoxLayout(this);
    auto* library = new QPushButton(QStringLiteral("Library"), this);
    layout->addWidget(library);
    layout->addWidget(new QLabel(QStringLiteral("Settings"), this), 1);
    connect(library, &QPushButton::clicked, this, [this] { m_state.toLibrary(); });
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            [this] { m_state.toLibrary(); });
}
