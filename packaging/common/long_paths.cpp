#include "packaging/common/long_paths.h"

#include <QDir>

namespace {

const QString EXTENDED_PREFIX = QStringLiteral("\\\\?\\");

bool is_separator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

// "C:\" or "C:/" at the start.
bool starts_with_drive_root(const QString& path)
{
    return path.size() >= 3 && path[0].isLetter() && path[0].unicode() < 128 && path[1] == QLatin1Char(':')
           && is_separator(path[2]);
}

// Two separators and a server name; "\\.\" and "\\?\" name devices instead.
bool starts_with_server(const QString& path)
{
    return path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2])
           && path[2] != QLatin1Char('.') && path[2] != QLatin1Char('?');
}

// Cleans a path written with either separator; the result uses "\".
QString cleaned_with_backslashes(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

} // namespace

QString extended_length_path(const QString& path)
{
    if (path.startsWith(EXTENDED_PREFIX))
        return path;
    if (starts_with_drive_root(path))
        return EXTENDED_PREFIX + cleaned_with_backslashes(path);
    if (starts_with_server(path))
        return EXTENDED_PREFIX + QStringLiteral("UNC\\") + cleaned_with_backslashes(path.mid(2));
    return path;
}

#ifdef _WIN32
#include <QFileInfo>

std::wstring native_windows_path(const QString& path)
{
    return extended_length_path(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())).toStdWString();
}
#endif
