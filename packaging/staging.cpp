#include "packaging/staging.h"

#include "packaging/common/document_digest.h"
#include "packaging/common/file_in_use.h"
#include "packaging/common/shown_path.h"
#include "packaging/common/system_error_reason.h"
#include "packaging/input/rules.h"
#include "packaging/target/free_space.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <optional>
#include <span>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString STAGING_PREFIX = QStringLiteral("qelto_");
constexpr qint64 COPY_CHUNK_SIZE = 1024 * 1024;
// How much of an over-long file name a description shows at each end.
constexpr size_t ELIDED_HEAD = 24;
constexpr size_t ELIDED_TAIL = 24;

void set_error(QString* error, const QString& description)
{
    if (error)
        *error = description;
}

bool process_is_running(qint64 pid)
{
#ifdef _WIN32
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
#else
    // A process of another user answers EPERM: it is alive all the same.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
#endif
}

bool owned_by_this_user(const QFileInfo& info)
{
#ifdef _WIN32
    Q_UNUSED(info);
    return true; // the temporary folder is the user's own on Windows
#else
    return info.ownerId() == ::getuid();
#endif
}

// A file name cut down to its ends, for names far too long to read.
QString elided(const QString& name)
{
    const std::u32string code_points = to_code_points(name);
    if (code_points.size() <= ELIDED_HEAD + ELIDED_TAIL + 1)
        return name;
    return from_code_points(code_points.substr(0, ELIDED_HEAD)) + QStringLiteral("…")
           + from_code_points(code_points.substr(code_points.size() - ELIDED_TAIL));
}

// When the target's name is longer than its folder's file system takes (a
// staged name built from a very long company name), says so in words and
// with the lengths, instead of repeating a name of thousands of characters.
bool describe_name_too_long(const QString& target, QString* error)
{
    const QFileInfo info(target);
#ifndef _WIN32
    const long limit = ::pathconf(QFile::encodeName(info.path()).constData(), _PC_NAME_MAX);
    const qsizetype length = QFile::encodeName(info.fileName()).size();
    const QString unit = QStringLiteral("字节");
#else
    const long limit = 255; // UTF-16 units per name on NTFS and FAT
    const qsizetype length = info.fileName().size();
    const QString unit = QStringLiteral("个字符");
#endif
    if (limit <= 0 || length <= limit)
        return false;
    set_error(error, QStringLiteral("无法创建 %1: 文件名过长（%2 %3，上限 %4 %3）")
                         .arg(shown_path(QDir(info.path()).filePath(elided(info.fileName()))), QString::number(length),
                              unit, QString::number(limit)));
    return true;
}

#ifndef _WIN32
// Opens the source for reading only if it is a regular file. O_NONBLOCK keeps
// the open of a named pipe from waiting for a writer; the type is then taken
// from the open descriptor, so nothing can be swapped in between.
bool open_regular_source(const QString& source, QFile& file, struct stat& status, QString* error)
{
    const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        set_error(error, QStringLiteral("无法打开 %1: %2").arg(shown_path(source), system_error_reason(errno)));
        return false;
    }
    if (::fstat(fd, &status) != 0) {
        const int error_number = errno;
        ::close(fd);
        set_error(error, QStringLiteral("无法读取 %1: %2").arg(shown_path(source), system_error_reason(error_number)));
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        set_error(error, QStringLiteral("%1 不是普通文件").arg(shown_path(source)));
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        const int error_number = errno;
        ::close(fd);
        set_error(error, QStringLiteral("无法读取 %1: %2").arg(shown_path(source), system_error_reason(error_number)));
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        set_error(error, QStringLiteral("无法打开 %1: %2").arg(shown_path(source), file.errorString()));
        return false;
    }
    return true;
}

// The source as it was opened, still: same size, same modification time,
// and every byte of it read. Anything else means another program changed it
// under the copy, which then matches no version of the document.
bool source_unchanged(const struct stat& opened, QFile& source, const QString& path, qint64 read, QString* error)
{
    struct stat now;
    if (::fstat(source.handle(), &now) != 0) {
        set_error(error, QStringLiteral("无法读取 %1: %2").arg(shown_path(path), system_error_reason(errno)));
        return false;
    }
    if (read == opened.st_size && now.st_size == opened.st_size && now.st_mtim.tv_sec == opened.st_mtim.tv_sec
        && now.st_mtim.tv_nsec == opened.st_mtim.tv_nsec)
        return true;
    set_error(error, QStringLiteral("%1 在复制过程中被修改，请关闭正在使用它的程序后重试").arg(shown_path(path)));
    return false;
}

bool copy_times(const struct stat& status, QFile& target, QString* error)
{
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    if (::futimens(target.handle(), times) != 0) {
        set_error(
            error,
            QStringLiteral("无法设置 %1 的时间: %2").arg(shown_path(target.fileName()), system_error_reason(errno)));
        return false;
    }
    return true;
}
#else
bool open_regular_source(const QString& source, QFile& file, QFileInfo& status, QString* error)
{
    status = QFileInfo(source);
    if (!status.isFile()) {
        set_error(error, status.exists() ? QStringLiteral("%1 不是普通文件").arg(shown_path(source))
                                         : QStringLiteral("文件不存在: %1").arg(shown_path(source)));
        return false;
    }
    file.setFileName(source);
    // A word processor holds the document it shows without sharing it.
    const FileAttempt outcome = open_for_reading(file);
    if (outcome == FileAttempt::done)
        return true;
    set_error(error, outcome == FileAttempt::in_use
                         ? in_use_description(source)
                         : QStringLiteral("无法打开 %1: %2").arg(shown_path(source), file.errorString()));
    return false;
}

bool source_unchanged(const QFileInfo& opened, QFile&, const QString& path, qint64 read, QString* error)
{
    const QFileInfo now(path);
    if (read == opened.size() && now.size() == opened.size() && now.lastModified() == opened.lastModified())
        return true;
    set_error(error, QStringLiteral("%1 在复制过程中被修改，请关闭正在使用它的程序后重试").arg(shown_path(path)));
    return false;
}

bool copy_times(const QFileInfo& status, QFile& target, QString* error)
{
    if (!target.setFileTime(status.lastModified(), QFileDevice::FileModificationTime)
        || !target.setFileTime(status.lastRead(), QFileDevice::FileAccessTime)) {
        set_error(error,
                  QStringLiteral("无法设置 %1 的时间: %2").arg(shown_path(target.fileName()), target.errorString()));
        return false;
    }
    return true;
}
#endif

// `source_path` names the source in messages: a QFile opened on a
// descriptor has no name of its own. With a digester the bytes are read
// straight into its pieces and written from there.
bool copy_content(QFile& source, const QString& source_path, QFile& target, qint64* copied, QString* error,
                  const std::function<bool()>& cancelled, DocumentDigester* digester)
{
    *copied = 0;
    std::vector<unsigned char> buffer(digester ? 0 : COPY_CHUNK_SIZE);
    for (;;) {
        if (cancelled && cancelled()) {
            set_error(error, QStringLiteral("复制已取消"));
            return false;
        }
        const std::span<unsigned char> block = digester ? digester->space() : std::span<unsigned char>(buffer);
        if (block.empty()) {
            set_error(error, QStringLiteral("无法计算 %1 的摘要: %2").arg(shown_path(source_path), digester->error()));
            return false;
        }
        const qint64 read = source.read(reinterpret_cast<char*>(block.data()), static_cast<qint64>(block.size()));
        if (read < 0) {
            set_error(error, QStringLiteral("无法读取 %1: %2").arg(shown_path(source_path), source.errorString()));
            return false;
        }
        if (read == 0)
            return true;
        // The digest is of the bytes as they came from the source: whatever
        // happens to them after this point, the read-back will see it.
        if (digester)
            digester->fill(static_cast<std::size_t>(read));
        if (target.write(reinterpret_cast<const char*>(block.data()), read) != read) {
            set_error(error, QStringLiteral("无法写入 %1: %2")
                                 .arg(shown_path(target.fileName()),
                                      write_failure_text(target.fileName(), target.errorString())));
            return false;
        }
        *copied += read;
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
    // owner only; the run removes it itself, at its end. The process id in
    // the name lets a later start find the folder of a run that was killed.
    QTemporaryDir folder(QDir(temp_path).filePath(STAGING_PREFIX + QString::number(QCoreApplication::applicationPid())
                                                  + QStringLiteral("_XXXXXX")));
    if (!folder.isValid()) {
        set_error(error,
                  QStringLiteral("无法在 %1 中创建临时目录: %2").arg(shown_path(temp_path), folder.errorString()));
        return {};
    }
    folder.setAutoRemove(false);
    return folder.path();
}

QStringList remove_abandoned_staging_folders()
{
    QStringList removed;
    const QString temp_path = QDir::tempPath();
    if (temp_path.isEmpty())
        return removed;
    static const QRegularExpression staging_name(QStringLiteral("^qelto_(\\d+)_[A-Za-z0-9]{6}$"));
    const QDir temp(temp_path);
    for (const QString& name : temp.entryList({STAGING_PREFIX + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch match = staging_name.match(name);
        if (!match.hasMatch())
            continue;
        const qint64 pid = match.captured(1).toLongLong();
        const QFileInfo info(temp.filePath(name));
        // Only our own folders, and only those whose process is gone: a
        // running instance keeps its staging folder.
        if (info.isSymLink() || !info.isDir() || !owned_by_this_user(info) || process_is_running(pid))
            continue;
        QString error;
        if (remove_folder_tree(info.filePath(), &error))
            removed << info.filePath();
    }
    return removed;
}

bool copy_document(const QString& source, const QString& target, QString* error, const std::function<bool()>& cancelled,
                   DocumentDigest* digest)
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
        if (!describe_name_too_long(target, error))
            set_error(error, QStringLiteral("无法创建 %1: %2").arg(shown_path(target), output.errorString()));
        return false;
    }
    // The times go on last: every write before them would move the
    // modification time again.
    qint64 read = 0;
    std::optional<DocumentDigester> digester;
    if (digest)
        digester.emplace();
    bool copied = copy_content(input, source, output, &read, error, cancelled, digester ? &*digester : nullptr)
                  && source_unchanged(status, input, source, read, error);
    if (copied && digester) {
        const std::optional<DocumentDigest> taken = digester->finish();
        if (taken)
            *digest = *taken;
        else
            set_error(error, QStringLiteral("无法计算 %1 的摘要: %2").arg(shown_path(source), digester->error()));
        copied = taken.has_value();
    }
    // A full disk can show only when the last bytes are flushed or closed:
    // that failure needs its description too.
    const auto written_out = [&](bool ok) {
        if (!ok)
            set_error(error, QStringLiteral("无法写入 %1: %2")
                                 .arg(shown_path(target), write_failure_text(target, output.errorString())));
        return ok;
    };
    copied = copied && written_out(output.flush()) && copy_times(status, output, error);
    output.close();
    copied = copied && written_out(output.error() == QFileDevice::NoError);
    if (!copied) {
        output.remove();
        return false;
    }
    return true;
}

bool remove_folder_tree(const QString& path, QString* error)
{
    QStringList left;
    QString held;
    // A virus scanner looks at a staged copy for a moment.
    const FileAttempt outcome = retry_while_in_use([&] {
        QDir(path).removeRecursively();
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            return FileAttempt::done;
        left.clear();
        held.clear();
        QDirIterator remaining(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDirIterator::Subdirectories);
        while (remaining.hasNext()) {
            const QString file = remaining.next();
            if (left.size() < 5)
                left.append(shown_path(file));
            if (held.isEmpty() && held_by_another_program(file, FileAccess::removing))
                held = file;
        }
        return held.isEmpty() ? FileAttempt::failed : FileAttempt::in_use;
    });
    if (outcome == FileAttempt::done)
        return true;
    QString description =
        left.isEmpty() ? QStringLiteral("无法删除 %1").arg(shown_path(path))
                       : QStringLiteral("无法删除 %1，仍有: %2").arg(shown_path(path), left.join(QStringLiteral(", ")));
    if (!held.isEmpty())
        description += QStringLiteral("（") + in_use_description(held) + QStringLiteral("）");
    set_error(error, description);
    return false;
}
