#pragma once

#include <QString>

// A script of the given number of words for the prompter's benchmarks: paragraphs of 70 words
// from a small vocabulary, a full stop every 13 words and a bold word every 29.
QString benchScript(int words);
