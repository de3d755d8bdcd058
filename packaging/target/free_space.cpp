#include "packaging/target/free_space.h"

#include "packaging/common/shown_path.h"
#include "packaging/input/size_format.h"

#include <QFileInfo>
#include <QStorageInfo>

namespace {

// Less than this left on a drive after a failed write: the drive is full.
constexpr qint64 FULL_DRIVE_BYTES = 1024 * 1024;
// Room beyond the bytes themselves: each file's last block, a folder's
// entries, the archive's headers.
constexpr qint64 MARGIN_BYTES = 1024 * 1024;
// Deflate's stored blocks on incompressible data add a few bytes every
// 16 KiB, the parallel codec's chunk ends a few more: well within 1/256.
constexpr qint64 DEFLATE_GROWTH_DIVISOR = 256;

QString shortage(const QString& folder, qint64 needed)
{
    const QStorageInfo drive(folder);
    if (!drive.isValid() || !drive.isReady())
        return {};
    const qint64 available = drive.bytesAvailable();
    if (available < 0 || available >= needed)
        return {};
    return QStringLiteral("磁盘空间不足：%1 所在的磁盘只剩 %2 MB，至少需要 %3 MB。\n请清理磁盘后重试。")
        .arg(shown_path(folder), format_megabytes(available, 1), format_megabytes(needed, 1));
}

} // namespace

qint64 staging_room(qint64 document_bytes)
{
    return document_bytes + MARGIN_BYTES;
}

qint64 package_room(qint64 document_bytes)
{
    return document_bytes + document_bytes / DEFLATE_GROWTH_DIVISOR + MARGIN_BYTES;
}

QString free_space_shortage(const QString& temp_folder, const QString& target_folder, qint64 document_bytes)
{
    const qint64 staging_bytes = staging_room(document_bytes);
    const qint64 package_bytes = package_room(document_bytes);
    const QStorageInfo temp_drive(temp_folder);
    const QStorageInfo target_drive(target_folder);
    if (temp_drive.isValid() && target_drive.isValid() && temp_drive.rootPath() == target_drive.rootPath()
        && temp_drive.device() == target_drive.device())
        return shortage(target_folder, staging_bytes + package_bytes);
    const QString temp_shortage = shortage(temp_folder, staging_bytes);
    return temp_shortage.isEmpty() ? shortage(target_folder, package_bytes) : temp_shortage;
}

QString write_failure_text(const QString& path, const QString& system_text)
{
    const QStorageInfo drive(QFileInfo(path).absolutePath());
    if (drive.isValid() && drive.isReady() && drive.bytesAvailable() >= 0 && drive.bytesAvailable() < FULL_DRIVE_BYTES)
        return QStringLiteral("磁盘空间不足（%1）").arg(system_text);
    return system_text;
}
