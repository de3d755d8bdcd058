#include "support/core/small_drive.h"

#include <QDir>
#include <QProcess>

namespace {

#ifdef _WIN32
QString lent_drive(const QString& options)
{
    QString name = QStringLiteral("QELTO_SMALL_DRIVE_");
    for (const QChar c : options)
        name += c.isLetterOrNumber() && c.unicode() < 128 ? c : QLatin1Char('_');
    return QDir::fromNativeSeparators(qEnvironmentVariable(name.toLatin1().constData()));
}

// What an earlier test left, its files read-only among them.
void empty(const QString& root)
{
    const QDir drive(root);
    for (const QFileInfo& entry :
         drive.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isDir()) {
            QDir(entry.filePath()).removeRecursively();
        } else {
            QFile::setPermissions(entry.filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QFile::remove(entry.filePath());
        }
    }
}
#endif

} // namespace

SmallDrive::SmallDrive(const QString& folder, const QString& options)
    : folder_(folder)
{
#ifndef _WIN32
    QDir().mkpath(folder);
    mounted_ = QProcess::execute(QStringLiteral("mount"),
                                 {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options,
                                  QStringLiteral("tmpfs"), folder})
               == 0;
#else
    const QString root = lent_drive(options);
    mounted_ = !root.isEmpty() && QDir(root).exists();
    if (mounted_) {
        folder_ = root;
        empty(root);
    }
#endif
}

SmallDrive::~SmallDrive()
{
    if (!mounted_)
        return;
#ifndef _WIN32
    QProcess::execute(QStringLiteral("umount"), {folder_});
#else
    empty(folder_);
#endif
}
