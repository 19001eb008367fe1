#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <algorithm>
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
        // The phone remote's address with its code and the QR code of it, above the help while
        // the remote is on.
        QString remoteUrl;
        QImage remoteQr;
    };

    // The bottom row: the control bar and the two help lines at the left. The help keeps its
    // two lines beside the bar where the window allows, the bar moving right of centre and the
    // help's font shrinking a little to make room; in a narrower window it goes above the bar.
    struct Footer {
        QRectF bar;
        // The help's text, and the scrim behind it that keeps it readable over the script.
        QRectF help;
        QRectF helpScrim;
        int helpPixelSize = 12;
        double top() const { return std::min(bar.top(), helpScrim.top()); }
    };

    static const QString& helpText();

    Footer footer(const QSizeF& screen) const;

    // Draws the chrome at the given opacity (the fade of the controls).
    void paint(QPainter& painter, const QSizeF& screen, const State& state, double opacity) const;
    std::optional<Hit> hitTest(const QSizeF& screen, const QPointF& point) const;

private:
    // A control's button within the control bar.
    static QRectF controlRect(const QRectF& bar, Control control, int skin = -1);

    void paintStatusChip(QPainter& painter, const QSizeF& screen, const State& state) const;
    void paintControlBar(QPainter& painter, const QRectF& bar, const State& state) const;
    void paintHelp(QPainter& painter, const Footer& footer) const;
    void paintRemote(QPainter& painter, const Footer& footer, const State& state) const;
};
