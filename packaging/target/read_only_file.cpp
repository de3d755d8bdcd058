#include "packaging/target/read_only_file.h"

#include <QDir>

#ifdef _WIN32
#include <windows.h>
#endif

bool has_read_only_attribute(const QString& path)
{
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(QDir::toNativeSeparators(path).toStdWString().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)
           && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
#else
    Q_UNUSED(path);
    return false;
#endif
}
