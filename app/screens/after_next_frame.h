#pragma once

#include <functional>

class QWidget;

// Calls back once, on the event loop, after the widget has next been painted: work that must
// not hold up the first picture of a window starts here. Never called if the widget goes first.
void callAfterNextFrame(QWidget* widget, std::function<void()> callback);
