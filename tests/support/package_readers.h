#pragma once

// Every entry of a package as each independent reader gives it back:
// 7z and bsdtar extract into a fresh folder that is read back, libzip's
// own reader opens each entry. A test compares names, times and bytes.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

struct ReadEntry {
    QString name;
    QByteArray data;
    QDateTime modified; // as the reader restored (7z, bsdtar) or reported (libzip) it
};

struct ReadResult {
    bool started = false; // the reader ran (7z, bsdtar) or opened the archive (libzip)
    bool ok = false;
    QString output;           // what the reader said, for failure messages
    QList<ReadEntry> entries; // archive order for libzip, name order for the programs
};

// An empty password means none is given.
ReadResult read_with_7z(const QString& archive, const QString& password);
ReadResult read_with_bsdtar(const QString& archive, const QString& password);
ReadResult read_with_libzip(const QString& archive, const QString& password);
// `reader` is "7z", "bsdtar" or "libzip".
ReadResult read_with(const QString& reader, const QString& archive, const QString& password);
