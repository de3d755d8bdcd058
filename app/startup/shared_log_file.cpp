#include "app/startup/shared_log_file.h"

#include <QDir>
#include <QFile>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

SharedLogFile::~SharedLogFile()
{
#ifdef _WIN32
    if (handle_)
        CloseHandle(handle_);
#else
    if (fd_ >= 0)
        ::close(fd_);
#endif
}

#ifdef _WIN32
bool SharedLogFile::open(const QString& path, QString* error)
{
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    // Every copy of the program and a reader of the log share the file.
    // Appending only, so no write lands anywhere but at the end; reading
    // too, which locking a range requires.
    HANDLE handle = CreateFileW(native.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (error)
            *error = qt_error_string(static_cast<int>(GetLastError()));
        return false;
    }
    handle_ = handle;
    return true;
}

bool SharedLogFile::append(const QByteArray& line)
{
    // Not every system that runs Windows programs makes an append-only
    // handle's writes atomic: a lock on one byte far beyond any log's end,
    // taken by every copy around each line, makes them take turns, and the
    // line goes to the end of the file as it stands under the lock.
    OVERLAPPED turn{};
    turn.OffsetHigh = 0x40000000;
    if (!LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn))
        return false;
    OVERLAPPED at_end{};
    at_end.Offset = 0xFFFFFFFF; // with OffsetHigh: write at the end of the file
    at_end.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    const bool whole = WriteFile(handle_, line.constData(), static_cast<DWORD>(line.size()), &written, &at_end)
                       && written == static_cast<DWORD>(line.size());
    UnlockFileEx(handle_, 0, 1, 0, &turn);
    return whole;
}
#else
bool SharedLogFile::open(const QString& path, QString* error)
{
    // The log folder lies in the shared temporary folder: only its owner may
    // read what the program writes about a bid.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    fd_ = fd;
    return true;
}

bool SharedLogFile::append(const QByteArray& line)
{
    // A regular file takes a line of the log in one write; a signal can cut
    // it short, and the rest follows at once.
    const char* data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}
#endif
