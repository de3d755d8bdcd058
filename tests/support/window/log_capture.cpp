#include "support/window/log_capture.h"

#include <QFile>
#include <QFileInfo>

bool LogCapture::open(LogLevel threshold, QString* error)
{
    if (!dir_.isValid()) {
        *error = dir_.errorString();
        return false;
    }
    return open_log_destination(path(), threshold, error);
}

void LogCapture::close()
{
    close_log_destination();
}

void LogCapture::mark()
{
    start_ = QFileInfo(path()).size();
}

QStringList LogCapture::lines() const
{
    QFile file(path());
    // Text mode: log lines end in CR LF on Windows.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    file.seek(start_);
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The time stamp is not under test.
    for (QString& line : lines)
        if (line.size() > 24 && line.at(4) == QLatin1Char('-') && line.at(23) == QLatin1Char(' '))
            line = line.mid(24);
    return lines;
}

QString LogCapture::path() const
{
    return dir_.filePath(QStringLiteral("test.log"));
}
