#pragma once

#include "models/settings.h"

#include <QRectF>
#include <QSizeF>
#include <QStringList>

class PrompterLayout;
class QPainter;
struct Skin;

// The diagnostics box: its lines (none: no box) and where it ends. It ends above the chrome's
// bottom row whether or not the chrome shows, so the box never moves and never covers the help
// or the control bar, mirrored or not.
struct DiagnosticsBox {
    QStringList lines;
    double bottom = 0;
};

// One frame of the prompter's script layer: the guide band, the words of the lines on screen
// over it and, when there are lines for it, the diagnostics box. The whole layer is mirrored
// left to right or flipped top to bottom when asked; the chrome is drawn separately and never is.
struct ScriptLayerFrame {
    const PrompterLayout& layout;
    const Skin& skin;
    QSizeF size;
    double fontSize = 0;
    double scrollOffset = 0;
    double guideY = 0;
    bool mirrored = false;
    DiagnosticsBox diagnostics;
    bool flipped = false;
};

// Where the diagnostics box lies, before mirroring.
QRectF diagnosticsRect(const DiagnosticsBox& box);

void paintScriptLayer(QPainter& painter, const ScriptLayerFrame& frame);
// Turns the painter's coordinates so that what it paints next shows with this mirror on a
// display of this size.
void mirrorPainter(QPainter& painter, const QSizeF& size, MirrorMode mirror);
// The countdown's number, large in the middle of the band over the frame's layer, mirrored
// with it.
void paintCountdown(QPainter& painter, const ScriptLayerFrame& frame, int count);
