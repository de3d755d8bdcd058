#pragma once

// A path in the form libzip's zip_open takes it.

#include <QByteArray>
#include <QFile>
#include <QString>

inline QByteArray zip_path(const QString& path)
{
#ifdef _WIN32
    return path.toUtf8(); // libzip takes UTF-8 paths on Windows
#else
    return QFile::encodeName(path);
#endif
}
