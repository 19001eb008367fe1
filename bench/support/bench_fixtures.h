#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The folder of real-world material a benchmark reads, given as "--fixtures DIR" (or
// "--fixtures=DIR"), which is taken out of arguments so the benchmark's own options parse as
// before. Without the option the fallback is used (tests/data holds what the tests read, enough
// for some benchmarks). None, after saying on stderr what is missing, when there is no folder or
// one of the needed files (paths relative to it) is not there.
std::optional<QString> takeFixturesFolder(QStringList& arguments, const QStringList& needed,
                                          const QString& fallback = {});
