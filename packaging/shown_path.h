#pragma once

#include <QDir>
#include <QString>

// A path as messages and log lines show it: with the system's own
// separators, so a bidder on Windows reads the path as Explorer shows it.
inline QString shown_path(const QString& path)
{
    return QDir::toNativeSeparators(path);
}
