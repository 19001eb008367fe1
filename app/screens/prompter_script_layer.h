#pragma once

#include <QSizeF>
#include <QStringList>

class PrompterLayout;
class QPainter;
struct Skin;

// One frame of the prompter's script layer: the words of the lines on screen, the guide
// band over them and, when there are lines for it, the diagnostics box. The whole layer is
// mirrored left to right when asked; the chrome is drawn separately and never is.
struct ScriptLayerFrame {
    const PrompterLayout& layout;
    const Skin& skin;
    QSizeF size;
    double fontSize = 0;
    double scrollOffset = 0;
    double guideY = 0;
    bool mirrored = false;
    QStringList diagnostics;
};

void paintScriptLayer(QPainter& painter, const ScriptLayerFrame& frame);
