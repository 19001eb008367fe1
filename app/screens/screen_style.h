#pragma once

#include <QColor>

#include <functional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

// The few looks the screens share beyond the application palette.
namespace screen_style {

// The grey of secondary text.
QColor mutedText();

// The red of a failure and the green of a success, readable on the dark surface.
QColor errorText();
QColor successText();

// The title line of a dialog.
void makeHeading(QLabel* label);

// The one prominent button of a row or dialog: filled with the accent colour.
void makeFilled(QPushButton* button);

// A secondary button whose label is drawn in the muted grey.
void makeMuted(QAbstractButton* button);

// Small muted type, as for captions and footers.
void makeCaption(QWidget* widget);

// The top bar of a screen opened from the library: a flat "Library" button that calls back, then
// what the screen adds to the bar's row.
struct TopBar {
    QWidget* bar;
    QHBoxLayout* row;
};
TopBar makeTopBar(QWidget* parent, std::function<void()> toLibrary);

} // namespace screen_style
