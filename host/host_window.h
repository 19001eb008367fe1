#pragma once

#include <QStringList>
#include <QWidget>

// The program's one top-level window: titled "quillory", at (10, 10), 1280 × 720 logical
// pixels, with the application module as its whole content.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(QStringList arguments);
};
