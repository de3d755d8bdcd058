#include "packaging/common/medium.h"

#ifdef _WIN32
#include "packaging/common/long_paths.h"
#include "packaging/common/windows_handle.h"

#include <windows.h>

#include <string>
#else
#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32

QString last_error()
{
    return qt_error_string(static_cast<int>(GetLastError()));
}

HANDLE open_package(const QString& path, DWORD access, DWORD flags)
{
    const std::wstring name = native_windows_path(path);
    return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

#else

class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd_(fd)
    {
    }
    ~Descriptor()
    {
        if (valid())
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    bool valid() const { return fd_ >= 0; }
    int get() const { return fd_; }

private:
    int fd_;
};

int open_retrying(const QString& path, int flags)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do
        fd = ::open(name.constData(), flags | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int fsync_retrying(int fd)
{
    int result = 0;
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    return result;
}

#endif

} // namespace

bool flush_file(const QString& path, QString* reason)
{
#ifdef _WIN32
    // FlushFileBuffers wants a handle with write access. It commits the
    // file's pending metadata changes along with its data.
    WindowsHandle written(open_package(path, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL));
    if (!written.valid()) {
        *reason = QStringLiteral("无法打开文件以写入存储介质: %1").arg(last_error());
        return false;
    }
    if (!FlushFileBuffers(written.get())) {
        *reason = QStringLiteral("存储介质未能保存文件: %1").arg(last_error());
        return false;
    }
    return true;
#else
    // fsync works on a descriptor opened for reading alone (Linux), which
    // a package without write permission still gives.
    const Descriptor file(open_retrying(path, O_RDONLY));
    if (!file.valid()) {
        *reason = QStringLiteral("无法打开文件以写入存储介质: %1").arg(qt_error_string(errno));
        return false;
    }
    if (fsync_retrying(file.get()) != 0) {
        *reason = QStringLiteral("存储介质未能保存文件: %1").arg(qt_error_string(errno));
        return false;
    }
    return true;
#endif
}

bool flush_folder(const QString& folder, QString* reason)
{
#ifdef _WIN32
    Q_UNUSED(folder);
    Q_UNUSED(reason);
    return true;
#else
    const Descriptor opened(open_retrying(folder, O_RDONLY | O_DIRECTORY));
    if (!opened.valid()) {
        *reason = QStringLiteral("无法打开文件夹以写入存储介质: %1").arg(qt_error_string(errno));
        return false;
    }
    // EINVAL: a file system that cannot flush a folder on its own (it has
    // nothing to hold back); any other failure is the medium's.
    if (fsync_retrying(opened.get()) != 0 && errno != EINVAL) {
        *reason = QStringLiteral("存储介质未能保存文件夹: %1").arg(qt_error_string(errno));
        return false;
    }
    return true;
#endif
}

bool commit_to_medium(const QString& path, QString* reason)
{
    if (!flush_file(path, reason))
        return false;
#ifdef _WIN32
    // Opening a handle without buffering makes the file system (NTFS and
    // the others that honour the flag) flush the file's cached data and
    // purge it from the cache, so the read-back's own handle, opened after
    // this one, reads the bytes from the device. Nothing is read or
    // written through this handle, so its alignment rules do not apply.
    WindowsHandle uncached(open_package(path, GENERIC_READ, FILE_FLAG_NO_BUFFERING));
    if (!uncached.valid()) {
        *reason = QStringLiteral("无法清除文件的系统缓存: %1").arg(last_error());
        return false;
    }
    return true;
#else
    // Every page of the file is clean after the flush, so this drops them
    // all: the read-back then has to fetch the bytes from the medium.
    const Descriptor file(open_retrying(path, O_RDONLY));
    if (!file.valid()) {
        *reason = QStringLiteral("无法清除文件的系统缓存: %1").arg(qt_error_string(errno));
        return false;
    }
    const int advice = ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED);
    if (advice != 0) {
        *reason = QStringLiteral("无法清除文件的系统缓存: %1").arg(qt_error_string(advice));
        return false;
    }
    return true;
#endif
}
