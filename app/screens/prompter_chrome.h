#pragma once

#include "prompter/prompter_action.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <algorithm>
#include <optional>

class QPainter;

// The prompter's controls over the script: the status chip at the top right, the control
// bar at the bottom centre and the help line at the bottom left; while the steady scroll is
// the reader without a voice, the bar and the help also offer its rate, and a short notice
// at the top centre shows a new rate. Apart from the controls, which fade, it draws the time
// line at the top left with a thin progress bar along the top edge. It draws them for a
// screen size and tells which control lies under a point; it is never mirrored.
class PrompterChrome {
public:
    enum class Control { close, playPause, swatch, fontDown, fontUp, mirror, rateDown, rateUp };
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
    // The footer keeps to the bottom quarter of the window: where the help's two lines do not
    // fit there, the help is left out, and a bar too large for the window is drawn smaller.
    struct Footer {
        // The bar as it lies on the screen, drawn at barScale of its own size.
        QRectF bar;
        double barScale = 1;
        bool helpShown = true;
        // The help's text, and the scrim behind it that keeps it readable over the script; empty
        // when the help is left out.
        QRectF help;
        QRectF helpScrim;
        int helpPixelSize = 12;
        double top() const { return helpShown ? std::min(bar.top(), helpScrim.top()) : bar.top(); }
    };

    // The help, with the steady scroll's rate keys when they are offered.
    static const QString& helpText(bool rateControls = false);

    // Whether the bar and the help offer the steady scroll's rate.
    void setRateControls(bool shown) { m_rateControls = shown; }
    bool rateControls() const { return m_rateControls; }
    // A notice shown with the controls at the top centre (a new steady rate); none when empty.
    void setNotice(QString notice) { m_notice = std::move(notice); }
    const QString& notice() const { return m_notice; }

    Footer footer(const QSizeF& screen) const;

    // The action of a control under a click.
    static PrompterAction actionOf(const Hit& hit);

    // Draws the chrome at the given opacity (the fade of the controls): the status chip and the
    // controls.
    void paint(QPainter& painter, const QSizeF& screen, const State& state, double opacity) const;
    // The status chip alone, at the top right.
    void paintStatus(QPainter& painter, const QSizeF& screen, const State& state) const;
    // The control bar, the help, the notice and the remote's address and QR code, without the
    // status chip.
    void paintControls(QPainter& painter, const QSizeF& screen, const State& state, double opacity) const;
    std::optional<Hit> hitTest(const QSizeF& screen, const QPointF& point) const;
    // The time line ("elapsed … · remaining … · … wpm") at the top left and the progress
    // (0 … 1) as a thin bar along the top edge; not faded with the controls.
    void paintTime(QPainter& painter, const QSizeF& screen, const QString& line, double progress) const;

private:
    // A control's button within the control bar at its own size, the bar's top left at the
    // origin.
    QRectF controlRect(Control control, int skin = -1) const;
    QSizeF barSize() const;

    void paintControlBar(QPainter& painter, const Footer& footer, const State& state) const;
    void paintHelp(QPainter& painter, const Footer& footer) const;
    void paintNotice(QPainter& painter, const QSizeF& screen, const QString& notice) const;

    bool m_rateControls = false;
    QString m_notice;
    void paintRemote(QPainter& painter, const Footer& footer, const State& state) const;
};
