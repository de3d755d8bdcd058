#include "packaging/common/file_in_use.h"

#include "packaging/common/shown_path.h"

#include <QDir>

#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Short enough that a scanner's hold ends between two tries, long enough
// not to spin.
constexpr std::chrono::milliseconds RETRY_INTERVAL{50};

} // namespace

FileAttempt retry_while_in_use(const std::function<FileAttempt()>& attempt)
{
    const auto deadline = std::chrono::steady_clock::now() + IN_USE_RETRY_TIME;
    for (;;) {
        const FileAttempt outcome = attempt();
        if (outcome != FileAttempt::in_use || std::chrono::steady_clock::now() >= deadline)
            return outcome;
        std::this_thread::sleep_for(RETRY_INTERVAL);
    }
}

bool held_by_another_program(const QString& path, FileAccess access)
{
#ifdef _WIN32
    // An open that shares everything is refused only by another handle's
    // share mode: exactly what denies the operation.
    const DWORD wanted = access == FileAccess::reading ? GENERIC_READ : DELETE;
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    HANDLE handle = CreateFileW(native.c_str(), wanted, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
#else
    Q_UNUSED(path);
    Q_UNUSED(access);
    return false;
#endif
}

FileAttempt attempt_outcome(bool succeeded, const QString& path, FileAccess access)
{
    if (succeeded)
        return FileAttempt::done;
    return held_by_another_program(path, access) ? FileAttempt::in_use : FileAttempt::failed;
}

FileAttempt open_for_reading(QFile& file)
{
    return retry_while_in_use(
        [&file] { return attempt_outcome(file.open(QIODevice::ReadOnly), file.fileName(), FileAccess::reading); });
}

QString in_use_description(const QString& path)
{
    return QStringLiteral("%1 正被其他程序使用，请关闭该程序后重试").arg(shown_path(path));
}
