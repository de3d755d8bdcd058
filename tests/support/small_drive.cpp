#include "support/small_drive.h"

#include <QDir>
#include <QProcess>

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
    Q_UNUSED(options);
#endif
}

SmallDrive::~SmallDrive()
{
    if (mounted_)
        QProcess::execute(QStringLiteral("umount"), {folder_});
}
