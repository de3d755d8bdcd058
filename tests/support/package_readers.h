#pragma once

// Independent readers for the packages the tests write: the 7z and bsdtar
// programs, and libzip's own reader. Each gives the entries it found in
// archive order, so a test can compare names, order, times and bytes.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

struct ReadEntry {
    QString name;
    QByteArray data;
    QDateTime modified; // local time as the reader restored or reported it
};

struct ReadResult {
    bool ok = false;
    QString output;         // what the reader printed, for failure messages
    QList<ReadEntry> entries; // archive order for libzip; name order for the programs
};

struct ReaderRun {
    bool started = false;
    int exit_code = -1;
    QString output; // standard output and error together
};

ReaderRun run_reader(const QString& program, const QStringList& arguments);

// Extracts everything into a fresh folder and reads the files back.
// An empty password means none is given.
ReadResult read_with_7z(const QString& archive, const QString& password);
ReadResult read_with_bsdtar(const QString& archive, const QString& password);
// libzip's reader; with a password every entry is opened with it.
ReadResult read_with_libzip(const QString& archive, const QString& password);

// "7z t": true when 7z reports every entry intact.
ReaderRun verify_with_7z(const QString& archive, const QString& password);
