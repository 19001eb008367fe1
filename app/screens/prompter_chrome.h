#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

// The prompter's controls over the script: the status chip at the top right, the control
// bar at the bottom centre and the help line at the bottom left. It draws them for a
// screen size and tells which control lies under a point; it is never mirrored.
class PrompterChrome {
public:
    enum class Control { close, playPause, swatch, fontDown, fontUp, mirror };
    struct Hit {
        Control control;
        // The skin index of a swatch.
        int skin = -1;
    };
    struct State {
        QString statusText;
        // Tracking and not paused: a green dot and the pause symbol.
        bool live = false;
        bool mirrored = false;
        int skinIndex = 0;
    };

    static const QString& helpText();

    // Draws the chrome at the given opacity (the fade of the controls).
    void paint(QPainter& painter, const QSizeF& screen, const State& state, double opacity) const;
    std::optional<Hit> hitTest(const QSizeF& screen, const QPointF& point) const;

    QRectF controlBarRect(const QSizeF& screen) const;
    QRectF controlRect(const QSizeF& screen, Control control, int skin = -1) const;

private:
    void paintStatusChip(QPainter& painter, const QSizeF& screen, const State& state) const;
    void paintControlBar(QPainter& painter, const QSizeF& screen, const State& state) const;
    void paintHelp(QPainter& painter, const QSizeF& screen) const;
};
