#pragma once

#include <QRectF>
#include <QSizeF>
#include <QStringList>

class PrompterLayout;
class QPainter;
struct Skin;

// One frame of the prompter's script layer: the guide band, the words of the lines on screen
// over it and, when there are lines for it, the diagnostics box. The whole layer is mirrored
// left to right when asked; the chrome is drawn separately and never is.
struct ScriptLayerFrame {
    const PrompterLayout& layout;
    const Skin& skin;
    QSizeF size;
    double fontSize = 0;
    double scrollOffset = 0;
    double guideY = 0;
    bool mirrored = false;
    QStringList diagnostics;
    // The diagnostics box ends here, above the chrome's bottom row whether or not it shows, so
    // the box never moves and never covers the help or the control bar (mirrored or not).
    double diagnosticsBottom = 0;
};

// Where the diagnostics box with these lines lies, before mirroring.
QRectF diagnosticsRect(const QStringList& lines, double bottom);

void paintScriptLayer(QPainter& painter, const ScriptLayerFrame& frame);
