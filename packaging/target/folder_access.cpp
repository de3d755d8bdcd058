#include "packaging/target/folder_access.h"

#include "packaging/common/shown_path.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

QString folder_unwritable_reason(const QString& folder)
{
    const QString shown = shown_path(folder);
    const QFileInfo info(folder);
    if (!info.exists())
        return QStringLiteral("保存位置的文件夹不存在：\n%1").arg(shown);
    if (!info.isDir())
        return QStringLiteral("保存位置不是文件夹：\n%1").arg(shown);
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".qelto_probe_XXXXXX")));
    if (!probe.open())
        return QStringLiteral("保存位置的文件夹不可写入：\n%1").arg(shown);
    return {};
}
