#pragma once

#include <QColor>
#include <QString>

#include <array>

// A named colour scheme of the prompting screen.
struct Skin {
    QString name;
    QColor textColor;
    QColor backgroundColor;
    // Translucent fill of the guide band.
    QColor bandColor;
};

// The six skins, in the order of the settings' skinIndex and the number keys 1 to 6.
const std::array<Skin, 6>& skinTable();

// The skin at index; the default skin (index 0) for an index outside the table, such as one
// edited by hand into the settings file.
const Skin& skinAt(qsizetype index);
