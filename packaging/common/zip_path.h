#pragma once

// A path in the form libzip's zip_open takes it.

#include "packaging/common/long_paths.h"

#include <QByteArray>
#include <QFile>
#include <QString>

inline QByteArray zip_path(const QString& path)
{
#ifdef _WIN32
    // libzip takes UTF-8 and hands the name to CreateFileW unchanged: in the
    // extended-length form a package may lie deeper than 260 characters.
    return extended_length_path(path).toUtf8();
#else
    return QFile::encodeName(path);
#endif
}
