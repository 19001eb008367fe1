#pragma once

#include <QString>

// The main text of a web page: the paragraphs and headings of its best-scoring container and that
// container's strong siblings, one block per paragraph, separated by an empty line. Navigation,
// forms, comment sections and similar parts are left out. Empty when nothing qualifies.
QString readabilityExtract(const QString& html);
