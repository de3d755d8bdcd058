#include "packaging/target/target_name.h"

#include "packaging/common/shown_path.h"
#include "packaging/target/old_target.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// What one folder entry holds on every file system the program writes to.
constexpr qsizetype ENTRY_LIMIT = 255;
#ifndef _WIN32
// PATH_MAX of Linux, the terminating zero included.
constexpr qsizetype PATH_LIMIT = 4095;
#endif

// A name's length as the file system counts it.
qsizetype entry_length(const QString& name)
{
#ifdef _WIN32
    return name.size();
#else
    return QFile::encodeName(name).size();
#endif
}

QString length_text(qsizetype length)
{
#ifdef _WIN32
    return QStringLiteral("%1 个字符").arg(length);
#else
    return QStringLiteral("%1 字节").arg(length);
#endif
}

// The longest set-aside name the old package at `target` may get, beyond
// the target's own name.
qsizetype set_aside_extra(const QString& target)
{
    const QDateTime longest(QDate(2099, 12, 31), QTime(23, 59, 59));
    return entry_length(QFileInfo(set_aside_path(target, longest, 20)).fileName())
           - entry_length(QFileInfo(target).fileName());
}

} // namespace

QString target_name_refusal(const QString& target)
{
    const QString absolute = QFileInfo(target).absoluteFilePath();
#ifdef _WIN32
    static const QString NOT_ALLOWED = QStringLiteral("<>:\"|?*");
    const QString name = QFileInfo(absolute).fileName();
    for (const QChar c : name)
        if (c.unicode() < 0x20 || NOT_ALLOWED.contains(c))
            return QStringLiteral("文件名含有 Windows 不允许的字符：\n") + shown_path(name);
#else
    if (QFile::decodeName(QFile::encodeName(absolute)) != absolute)
        return QStringLiteral("系统无法按此路径保存文件（含有系统文件名编码无法表示的字符）：\n")
               + shown_path(absolute);
    if (QFile::encodeName(absolute).size() > PATH_LIMIT)
        return QStringLiteral("保存路径过长（%1 字节，最多 %2 字节）：\n")
                   .arg(QFile::encodeName(absolute).size())
                   .arg(PATH_LIMIT)
               + shown_path(absolute);
#endif
    const QStringList parts = QDir::fromNativeSeparators(absolute).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i == parts.size() - 1;
        const qsizetype limit = last ? ENTRY_LIMIT - set_aside_extra(absolute) : ENTRY_LIMIT;
        if (entry_length(parts[i]) > limit)
            return (last ? QStringLiteral("文件名过长（%1，最多 %2）：\n")
                         : QStringLiteral("文件夹名过长（%1，最多 %2）：\n"))
                       .arg(length_text(entry_length(parts[i])), length_text(limit))
                   + shown_path(parts[i]);
    }
    return {};
}
