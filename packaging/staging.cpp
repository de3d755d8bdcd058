#include "packaging/staging.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 COPY_CHUNK_SIZE = 1024 * 1024;

void set_error(QString* error, const QString& description)
{
    if (error)
        *error = description;
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

#ifndef _WIN32
QString system_error_text(int error_number)
{
    return QString::fromLocal8Bit(std::strerror(error_number));
}

// Opens the source for reading only if it is a regular file. O_NONBLOCK keeps
// the open of a named pipe from waiting for a writer; the type is then taken
// from the open descriptor, so nothing can be swapped in between.
bool open_regular_source(const QString& source, QFile& file, struct stat& status, QString* error)
{
    const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        set_error(error, QStringLiteral("无法打开 %1: %2").arg(shown(source), system_error_text(errno)));
        return false;
    }
    if (::fstat(fd, &status) != 0) {
        const int error_number = errno;
        ::close(fd);
        set_error(error, QStringLiteral("无法读取 %1: %2").arg(shown(source), system_error_text(error_number)));
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        set_error(error, QStringLiteral("%1 不是普通文件").arg(shown(source)));
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        const int error_number = errno;
        ::close(fd);
        set_error(error, QStringLiteral("无法读取 %1: %2").arg(shown(source), system_error_text(error_number)));
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        set_error(error, QStringLiteral("无法打开 %1: %2").arg(shown(source), file.errorString()));
        return false;
    }
    return true;
}

bool copy_times(const struct stat& status, QFile& target, QString* error)
{
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    if (::futimens(target.handle(), times) != 0) {
        set_error(error,
                  QStringLiteral("无法设置 %1 的时间: %2").arg(shown(target.fileName()), system_error_text(errno)));
        return false;
    }
    return true;
}
#else
bool open_regular_source(const QString& source, QFile& file, QFileInfo& status, QString* error)
{
    status = QFileInfo(source);
    if (!status.isFile()) {
        set_error(error, status.exists() ? QStringLiteral("%1 不是普通文件").arg(shown(source))
                                         : QStringLiteral("文件不存在: %1").arg(shown(source)));
        return false;
    }
    file.setFileName(source);
    if (!file.open(QIODevice::ReadOnly)) {
        set_error(error, QStringLiteral("无法打开 %1: %2").arg(shown(source), file.errorString()));
        return false;
    }
    return true;
}

bool copy_times(const QFileInfo& status, QFile& target, QString* error)
{
    if (!target.setFileTime(status.lastModified(), QFileDevice::FileModificationTime)
        || !target.setFileTime(status.lastRead(), QFileDevice::FileAccessTime)) {
        set_error(error, QStringLiteral("无法设置 %1 的时间: %2").arg(shown(target.fileName()), target.errorString()));
        return false;
    }
    return true;
}
#endif

bool copy_content(QFile& source, QFile& target, QString* error, const std::function<bool()>& cancelled)
{
    QByteArray buffer(COPY_CHUNK_SIZE, Qt::Uninitialized);
    for (;;) {
        if (cancelled && cancelled()) {
            set_error(error, QStringLiteral("复制已取消"));
            return false;
        }
        const qint64 read = source.read(buffer.data(), buffer.size());
        if (read < 0) {
            set_error(error, QStringLiteral("无法读取 %1: %2").arg(shown(source.fileName()), source.errorString()));
            return false;
        }
        if (read == 0)
            return true;
        if (target.write(buffer.constData(), read) != read) {
            set_error(error, QStringLiteral("无法写入 %1: %2").arg(shown(target.fileName()), target.errorString()));
            return false;
        }
    }
}

} // namespace

QString create_staging_folder(QString* error)
{
    // Qt gives an empty path when the temporary folder it is told of does
    // not exist; the template would then be taken relative to the working
    // folder.
    const QString temp_path = QDir::tempPath();
    if (temp_path.isEmpty()) {
        set_error(error, QStringLiteral("系统临时目录不存在或无法访问"));
        return {};
    }
    // QTemporaryDir picks a name nobody else holds and creates it for its
    // owner only; the run removes it itself, at its end.
    QTemporaryDir folder(QDir(temp_path).filePath(QStringLiteral("qelto_XXXXXX")));
    if (!folder.isValid()) {
        set_error(error, QStringLiteral("无法在 %1 中创建临时目录: %2").arg(shown(temp_path), folder.errorString()));
        return {};
    }
    folder.setAutoRemove(false);
    return folder.path();
}

bool copy_document(const QString& source, const QString& target, QString* error,
                   const std::function<bool()>& cancelled)
{
    QFile input;
#ifndef _WIN32
    struct stat status;
#else
    QFileInfo status;
#endif
    if (!open_regular_source(source, input, status, error))
        return false;

    QFile output(target);
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        set_error(error, QStringLiteral("无法创建 %1: %2").arg(shown(target), output.errorString()));
        return false;
    }
    // The times go on last: every write before them would move the
    // modification time again.
    const bool copied = copy_content(input, output, error, cancelled) && output.flush()
        && copy_times(status, output, error);
    output.close();
    if (copied && output.error() != QFileDevice::NoError)
        set_error(error, QStringLiteral("无法写入 %1: %2").arg(shown(target), output.errorString()));
    if (!copied || output.error() != QFileDevice::NoError) {
        output.remove();
        return false;
    }
    return true;
}

bool remove_folder_tree(const QString& path, QString* error)
{
    QDir(path).removeRecursively();
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;

    QStringList left;
    QDirIterator remaining(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
    while (remaining.hasNext() && left.size() < 5)
        left.append(shown(remaining.next()));
    set_error(error, left.isEmpty() ? QStringLiteral("无法删除 %1").arg(shown(path))
                                    : QStringLiteral("无法删除 %1，仍有: %2").arg(shown(path), left.join(QStringLiteral(", "))));
    return false;
}
