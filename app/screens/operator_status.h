#pragma once

#include "prompter/reading_time.h"

#include <QRectF>
#include <QString>
#include <QStringList>

class Prompter;
class QPainter;

// What the status line of the operator's view says about the run. A figure added to the line
// is a field here, read in operatorStatusOf and placed in operatorStatusParts.
struct OperatorStatus {
    // The prompter's status: listening, paused, simulated reader, reconnecting…
    QString status;
    // Tracking and not paused: a green dot, else an amber one.
    bool live = false;
    // Elapsed and remaining time, the reading rate and the progress under the line.
    ReadingTime::Figures time;
};

// The run's figures as the prompter has them now.
OperatorStatus operatorStatusOf(const Prompter& prompter);

// The texts of the line, left to right; the view separates them with " · ".
QStringList operatorStatusParts(const OperatorStatus& status);

// Draws the line into its row: the dot, then the texts, and a thin progress bar along the
// row's bottom edge.
void paintOperatorStatus(QPainter& painter, const QRectF& row, const OperatorStatus& status);
