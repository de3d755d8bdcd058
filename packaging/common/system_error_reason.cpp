#include "packaging/common/system_error_reason.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

QString known_system_reason(int error_number)
{
    switch (error_number) {
    case ENOSPC: return QStringLiteral("磁盘空间不足");
#ifdef EDQUOT
    case EDQUOT: return QStringLiteral("磁盘配额已用完");
#endif
    case EACCES:
    case EPERM: return QStringLiteral("访问被拒绝");
    case EROFS: return QStringLiteral("磁盘只读");
    case ENOENT: return QStringLiteral("文件或文件夹不存在");
    case EBUSY: return QStringLiteral("文件正被其他程序使用");
    case EIO: return QStringLiteral("磁盘读写错误");
    default: return {};
    }
}

QString system_error_reason(int error_number)
{
    const QString known = known_system_reason(error_number);
    if (!known.isEmpty())
        return known;
#ifdef _WIN32
    // A Windows code with no errno of its own: the system's own words.
    if (error_number >= 10000) {
        wchar_t* text = nullptr;
        const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(error_number - 10000), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        const QString words = QString::fromWCharArray(text, static_cast<qsizetype>(length)).trimmed();
        LocalFree(text);
        if (!words.isEmpty())
            return words;
    }
#endif
    return QString::fromLocal8Bit(std::strerror(error_number));
}

#ifdef _WIN32
int windows_error_number(unsigned long error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    // ERROR_HANDLE_DISK_FULL for a write through a handle.
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return 10000 + static_cast<int>(error);
    }
}
#endif
