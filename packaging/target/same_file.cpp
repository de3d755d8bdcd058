#include "packaging/target/same_file.h"

#ifdef _WIN32
#include "packaging/common/long_paths.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>
#else
#include <QFile>

#include <sys/stat.h>
#endif

namespace {

#ifdef _WIN32

// What can be learnt of the file a path leads to.
enum class Found {
    nothing, // no file there, or a link to none
    file,    // a file whose identity is in `information`
    unread,  // something there whose identity cannot be read
};

QString absolute_path(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

Found find_file(const QString& path, BY_HANDLE_FILE_INFORMATION& information)
{
    const std::wstring name = extended_length_path(QDir::toNativeSeparators(absolute_path(path))).toStdWString();
    // Attributes only, shared every way: a document open in its editor is
    // found all the same. The backup flag opens folders too; the links on
    // the way are followed.
    const HANDLE handle = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME
                       || error == ERROR_CANT_RESOLVE_FILENAME
                   ? Found::nothing
                   : Found::unread;
    }
    const bool read = GetFileInformationByHandle(handle, &information);
    CloseHandle(handle);
    // A file system that numbers no file answers index 0 for every one.
    if (!read || (information.nFileIndexHigh == 0 && information.nFileIndexLow == 0))
        return Found::unread;
    return Found::file;
}

#endif

} // namespace

bool is_same_file(const QString& first, const QString& second)
{
    if (first.isEmpty() || second.isEmpty())
        return false;
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION first_information{};
    BY_HANDLE_FILE_INFORMATION second_information{};
    const Found first_found = find_file(first, first_information);
    if (first_found == Found::nothing)
        return false;
    const Found second_found = find_file(second, second_information);
    if (second_found == Found::nothing)
        return false;
    if (first_found == Found::file && second_found == Found::file)
        return first_information.dwVolumeSerialNumber == second_information.dwVolumeSerialNumber
               && first_information.nFileIndexHigh == second_information.nFileIndexHigh
               && first_information.nFileIndexLow == second_information.nFileIndexLow;
    // Names on Windows are compared without regard to case.
    return absolute_path(first).compare(absolute_path(second), Qt::CaseInsensitive) == 0;
#else
    // stat follows every link; a dangling one fails like a missing file.
    struct stat first_status;
    struct stat second_status;
    if (::stat(QFile::encodeName(first).constData(), &first_status) != 0
        || ::stat(QFile::encodeName(second).constData(), &second_status) != 0)
        return false;
    return first_status.st_dev == second_status.st_dev && first_status.st_ino == second_status.st_ino;
#endif
}

bool exists_at(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}
