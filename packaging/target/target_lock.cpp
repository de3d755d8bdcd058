#include "packaging/target/target_lock.h"

#include "packaging/common/shown_path.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#ifdef _WIN32
#include "packaging/common/long_paths.h"

#include <windows.h>
#else
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

constexpr int KEY_HEX_DIGITS = 16;

QString lock_file_path(const QString& folder, const QString& key)
{
    return QDir(folder).filePath(QStringLiteral("target_%1.lock").arg(key));
}

bool make_own_folder(const QString& folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    QDir().mkpath(QFileInfo(folder).absolutePath());
    return QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
           || QFileInfo(folder).isDir();
}

} // namespace

QString TargetLock::key_of(const QString& target)
{
    const QFileInfo info(target);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    // A folder that is missing has no canonical path; such a target is
    // refused before anything is written.
    QString path = QDir(folder.isEmpty() ? info.absolutePath() : folder).filePath(info.fileName());
#ifdef _WIN32
    path = QDir::toNativeSeparators(path).toCaseFolded();
#endif
    return QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex())
        .left(KEY_HEX_DIGITS);
}

TargetLock::TargetLock(QString folder, QString key, qintptr handle)
    : folder_(std::move(folder))
    , key_(std::move(key))
    , handle_(handle)
{
}

#ifdef _WIN32

TargetLock::Attempt TargetLock::take(const QString& lock_folder, const QString& key, std::unique_ptr<TargetLock>* lock,
                                     QString* reason)
{
    if (!make_own_folder(lock_folder)) {
        *reason = QStringLiteral("无法创建文件夹 %1").arg(shown_path(lock_folder));
        return Attempt::failed;
    }
    const std::wstring name = native_windows_path(lock_file_path(lock_folder, key));
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *reason = qt_error_string(static_cast<int>(GetLastError()));
        return Attempt::failed;
    }
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
            return Attempt::held_elsewhere;
        *reason = qt_error_string(static_cast<int>(error));
        return Attempt::failed;
    }
    lock->reset(new TargetLock(lock_folder, key, reinterpret_cast<qintptr>(file)));
    return Attempt::taken;
}

TargetLock::~TargetLock()
{
    // Closing the handle releases the lock.
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

#else

TargetLock::Attempt TargetLock::take(const QString& lock_folder, const QString& key, std::unique_ptr<TargetLock>* lock,
                                     QString* reason)
{
    if (!make_own_folder(lock_folder)) {
        *reason = QStringLiteral("无法创建文件夹 %1").arg(shown_path(lock_folder));
        return Attempt::failed;
    }
    const QByteArray name = QFile::encodeName(lock_file_path(lock_folder, key));
    int fd = -1;
    do
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *reason = qt_error_string(errno);
        return Attempt::failed;
    }
    // flock belongs to the open file: a second take in this process, on a
    // descriptor of its own, is refused like another process's.
    int locked = -1;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Attempt::held_elsewhere;
        *reason = qt_error_string(error);
        return Attempt::failed;
    }
    lock->reset(new TargetLock(lock_folder, key, fd));
    return Attempt::taken;
}

TargetLock::~TargetLock()
{
    // Closing the descriptor releases the lock.
    ::close(static_cast<int>(handle_));
}

#endif
