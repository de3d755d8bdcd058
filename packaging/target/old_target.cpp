#include "packaging/target/old_target.h"

#include "packaging/common/file_in_use.h"
#include "packaging/common/medium.h"
#include "packaging/common/shown_path.h"
#include "packaging/common/system_error_reason.h"
#include "packaging/target/desktop_trash.h"
#include "packaging/target/same_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#ifdef _WIN32
#include "packaging/common/long_paths.h"

#include <windows.h>
#else
#include <cstdio>
#include <unistd.h>
#endif

namespace {

// Set-aside names tried within one second before the folder is taken to
// refuse new names.
constexpr int SET_ASIDE_TRIES = 20;

#ifdef _WIN32
bool failed_with_last_error()
{
    errno = windows_error_number(GetLastError());
    return false;
}

// A second name for the file: its bytes outlast whatever befalls the first.
bool link_file(const QString& from, const QString& to)
{
    return CreateHardLinkW(native_windows_path(to).c_str(), native_windows_path(from).c_str(), nullptr)
           || failed_with_last_error();
}

bool rename_file(const QString& from, const QString& to)
{
    return MoveFileExW(native_windows_path(from).c_str(), native_windows_path(to).c_str(), MOVEFILE_WRITE_THROUGH)
           || failed_with_last_error();
}

bool remove_file(const QString& path)
{
    return DeleteFileW(native_windows_path(path).c_str()) || failed_with_last_error();
}
#else
bool link_file(const QString& from, const QString& to)
{
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool rename_file(const QString& from, const QString& to)
{
    // A set-aside copy of an earlier run is never written over.
    if (exists_at(to)) {
        errno = EEXIST;
        return false;
    }
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool remove_file(const QString& path)
{
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}
#endif

// Runs `operation` on `path` while another program holds it; empty when it
// was done, otherwise the reason.
QString with_retries(const QString& path, const std::function<bool()>& operation, int* error_number)
{
    const FileAttempt outcome = retry_while_in_use([&] {
        if (operation())
            return FileAttempt::done;
        *error_number = errno;
        return attempt_outcome(false, path, FileAccess::removing);
    });
    if (outcome == FileAttempt::done)
        return {};
    return outcome == FileAttempt::in_use ? in_use_description(path) : system_error_reason(*error_number);
}

// Gives the file at `target` a second name beside it, or, where the drive
// has no second names (FAT), moves it there: the set-aside path, and
// whether `target` still names it.
struct Aside {
    QString path;
    bool linked = false;
    QString description; // when neither worked
};

Aside set_aside(const QString& target, const QDateTime& now)
{
    Aside aside;
    int error_number = 0;
    for (int attempt = 1; attempt <= SET_ASIDE_TRIES; ++attempt) {
        aside.path = set_aside_path(target, now, attempt);
        if (exists_at(aside.path))
            continue;
        aside.description = with_retries(
            target, [&] { return link_file(target, aside.path); }, &error_number);
        if (aside.description.isEmpty()) {
            aside.linked = true;
            return aside;
        }
        if (error_number == EEXIST)
            continue;
        aside.description = with_retries(
            target, [&] { return rename_file(target, aside.path); }, &error_number);
        if (aside.description.isEmpty() || error_number != EEXIST)
            return aside;
    }
    return aside;
}

} // namespace

QString set_aside_path(const QString& target, const QDateTime& now, int attempt)
{
    QString path = target + QStringLiteral(".旧文件-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (attempt > 1)
        path += QStringLiteral("-%1").arg(attempt);
    return path;
}

OldTargetMove move_old_target(const QString& target, const QDateTime& now)
{
    OldTargetMove move;
    const QFileInfo info(target);
    if (info.isDir() && !info.isSymLink()) {
        move.description = QStringLiteral("%1 是一个文件夹，无法作为文件删除").arg(shown_path(target));
        return move;
    }
    // The set-aside name first: whatever the trash does (Windows deletes
    // outright on a drive without a Recycle Bin), the bytes keep a name.
    const Aside aside = set_aside(target, now);
    if (!aside.description.isEmpty()) {
        move.description = aside.description;
        return move;
    }
    QString reason;
    const QString folder = info.absolutePath();
    if (aside.linked) {
        const QString trashed = move_to_trash(target);
        if (!trashed.isEmpty()) {
            remove_file(aside.path);
            flush_folder(folder, &reason);
            move.moved = true;
            move.place = {trashed, true};
            return move;
        }
        int error_number = 0;
        if (exists_at(target)) {
            move.description = with_retries(
                target, [&] { return remove_file(target); }, &error_number);
            if (!move.description.isEmpty()) {
                remove_file(aside.path);
                return move;
            }
        }
    }
    flush_folder(folder, &reason);
#ifdef _WIN32
    flush_file(aside.path, &reason);
#endif
    move.moved = true;
    move.place = {aside.path, false};
    return move;
}

QString remove_set_aside_copy(const OldPackagePlace& place)
{
    if (place.in_trash || place.path.isEmpty())
        return {};
    int error_number = 0;
    const QString reason = with_retries(
        place.path, [&] { return remove_file(place.path) || errno == ENOENT; }, &error_number);
    if (reason.isEmpty()) {
        QString flush_reason;
        flush_folder(QFileInfo(place.path).absolutePath(), &flush_reason);
    }
    return reason;
}
