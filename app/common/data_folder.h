#pragma once

#include <QString>

// The folder that holds the scripts and settings files: the user's documents folder.
// Throws std::runtime_error when it cannot be located.
QString dataFolder();

// The sub-folder of the data folder that holds diagnostic and crash logs.
QString logsFolder();
