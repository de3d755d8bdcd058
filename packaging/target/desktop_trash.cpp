#include "packaging/target/desktop_trash.h"

#include "packaging/common/medium.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef _WIN32
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32

bool device_of(const QString& path, dev_t* device)
{
    struct stat status { };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    *device = status.st_dev;
    return true;
}

// The top folder of a mounted file system: its parent lies on another one.
bool is_top_folder(const QString& folder)
{
    if (folder == QLatin1String("/"))
        return true;
    dev_t own = 0;
    dev_t parent = 0;
    return device_of(folder, &own) && device_of(QFileInfo(folder).absolutePath(), &parent) && own != parent;
}

QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

// The record that moveToTrash wrote beside the trash's "files".
QString record_of(const QString& trashed)
{
    const QFileInfo file(trashed);
    return QDir(QFileInfo(file.absolutePath()).absolutePath())
        .filePath(QStringLiteral("info/") + file.fileName() + QStringLiteral(".trashinfo"));
}

#endif

} // namespace

bool lies_in_trash(const QString& trashed)
{
#ifdef _WIN32
    // The shell names the item it made in the Recycle Bin; a drive without
    // one gets the file deleted and names nothing.
    return !trashed.isEmpty() && QFileInfo::exists(trashed);
#else
    if (trashed.isEmpty() || QDir::isRelativePath(trashed))
        return false;
    const QFileInfo files(QFileInfo(trashed).absolutePath());
    if (files.fileName() != QLatin1String("files"))
        return false;
    const QString trash = files.absolutePath();
    const QString data_home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!QDir::isRelativePath(data_home) && !canonical(trash).isEmpty()
        && canonical(trash) == canonical(QDir(data_home).filePath(QStringLiteral("Trash"))))
        return true;
    const QString uid = QString::number(::getuid());
    const QFileInfo trash_info(trash);
    if (trash_info.fileName() == QStringLiteral(".Trash-") + uid)
        return is_top_folder(trash_info.absolutePath());
    const QFileInfo shared(trash_info.absolutePath());
    return trash_info.fileName() == uid && shared.fileName() == QLatin1String(".Trash")
           && is_top_folder(shared.absolutePath());
#endif
}

QString move_to_trash(const QString& path)
{
    QString trashed;
    if (!QFile::moveToTrash(path, &trashed))
        return {};
    QString reason;
    if (lies_in_trash(trashed)) {
#ifndef _WIN32
        // The record too: without it the trash cannot put the file back.
        flush_file(record_of(trashed), &reason);
        flush_folder(QFileInfo(trashed).absolutePath(), &reason);
        flush_folder(QFileInfo(record_of(trashed)).absolutePath(), &reason);
        flush_folder(QFileInfo(path).absolutePath(), &reason);
#else
        flush_file(trashed, &reason);
#endif
        return trashed;
    }
#ifndef _WIN32
    // moveToTrash only renames, so the way back is a rename as well; the
    // folders it made for its "trash" go when nothing else is in them.
    if (!trashed.isEmpty() && QFile::rename(trashed, path)) {
        const QString record = record_of(trashed);
        QFile::remove(record);
        QDir().rmdir(QFileInfo(trashed).absolutePath());
        QDir().rmdir(QFileInfo(record).absolutePath());
    }
#endif
    return {};
}
