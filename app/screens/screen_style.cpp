/*
 * Supplies the shared colours and applies the shared looks to widgets that callers have already
 * created. The font and palette helpers copy the widget's current value, change one property and
 * set it back, so other properties survive. Only makeTopBar creates widgets, and it hands back the
 * row for the caller to extend.
 */
#include "screen_style.h"

#include "artwork.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace screen_style {

QColor mutedText() {
    return QColor(0x9A, 0xA0, 0xAC);
}

QColor errorText() {
    return QColor(0xF2, 0x6D, 0x6D);
}

QColor successText() {
    return QColor(0x5F, 0xCB, 0x85);
}

void makeHeading(QLabel* label) {
    QFont font = label->font();
    // The size is relative to the label's current font, so 10 points become 13, and a second call
    // would enlarge it again.
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
}

void makeFilled(QPushButton* button) {
    button->setDefault(true);
    // The disabled rule stands after the hover rule, so a disabled button stays grey under the
    // pointer.
    button->setStyleSheet(QStringLiteral("QPushButton { background: #4F8EF7; color: white; border: none;"
                                         " border-radius: 6px; padding: 7px 16px; font-weight: 600; }"
                                         "QPushButton:hover { background: #6A9FF8; }"
                                         "QPushButton:disabled { background: #2C3546; color: #7A808C; }"));
}

void makeMuted(QAbstractButton* button) {
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, mutedText());
    button->setPalette(palette);
}

void makeCaption(QWidget* widget) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    widget->setFont(font);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, mutedText());
    widget->setPalette(palette);
}

TopBar makeTopBar(QWidget* parent, std::function<void()> toLibrary) {
    auto* bar = new QWidget(parent);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    auto* library = new QPushButton(artwork::icon(QStringLiteral("back")), QStringLiteral("Library"), bar);
    library->setFlat(true);
    library->setAutoDefault(false);
    // With the bar as context, the connection ends when the bar is destroyed, and the callback is
    // not called after that.
    QObject::connect(library, &QPushButton::clicked, bar, std::move(toLibrary));
    row->addWidget(library);
    return {bar, row};
}

} // namespace screen_style
