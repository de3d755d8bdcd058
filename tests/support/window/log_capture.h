#pragma once

// The program's log in a temporary file of a test's own, read back as the
// lines written since a mark, without their time stamps.

#include "app/startup/logging.h"

#include <QStringList>
#include <QTemporaryDir>

class LogCapture {
public:
    // Opens the program's log here; false with `error`.
    bool open(LogLevel threshold, QString* error);
    void close();
    // Lines from now on.
    void mark();
    QStringList lines() const;

private:
    QString path() const;

    QTemporaryDir dir_;
    qint64 start_ = 0;
};
