#include "packaging/system_error_reason.h"

#include <cerrno>
#include <cstring>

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
    return known.isEmpty() ? QString::fromLocal8Bit(std::strerror(error_number)) : known;
}
