#include "packaging/package_output.h"

#include "packaging/file_in_use.h"
#include "packaging/shown_path.h"
#include "packaging/system_error_reason.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#ifdef _WIN32
#include "packaging/long_paths.h"

#include <QDir>
#include <QFileInfo>

#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// "<target>.XXXXXX" with six of [0-9a-z], as libzip names its own
// temporary files.
constexpr int NAME_SUFFIX_LENGTH = 6;
// Names tried before the folder is taken to refuse new files.
constexpr int NAME_TRIES = 100;

QString temporary_name(const QString& save_path)
{
    static constexpr char CHARACTERS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString name = save_path + QLatin1Char('.');
    for (int i = 0; i < NAME_SUFFIX_LENGTH; ++i)
        name += QLatin1Char(CHARACTERS[QRandomGenerator::global()->bounded(int(sizeof CHARACTERS - 1))]);
    return name;
}

// The file calls of the C runtime, which report failures through errno
// on both systems: the codes libzip's texts (zip_error_text.h) name.
#ifdef _WIN32
std::wstring native_path(const QString& path)
{
    // The extended-length form: a package may lie deeper than 260 characters.
    return extended_length_path(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())).toStdWString();
}

int create_new_file(const QString& path)
{
    return _wopen(native_path(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

qint64 write_some(int descriptor, const char* data, zip_uint64_t length)
{
    return _write(descriptor, data, static_cast<unsigned int>(std::min<zip_uint64_t>(length, INT_MAX)));
}

qint64 seek_file(int descriptor, qint64 offset, int whence)
{
    return _lseeki64(descriptor, offset, whence);
}

bool close_file(int descriptor)
{
    return _close(descriptor) == 0;
}

bool remove_file(const QString& path)
{
    return _wunlink(native_path(path).c_str()) == 0 || errno == ENOENT;
}

// The errno of what MoveFileExW reports; other codes after 10000, as
// libzip's own Windows file source passes them on.
int error_number_of(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    default: return 10000 + static_cast<int>(error);
    }
}

// Replaces a file at `to`, as POSIX rename does.
bool rename_over(const QString& from, const QString& to)
{
    if (MoveFileExW(native_path(from).c_str(), native_path(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    errno = error_number_of(GetLastError());
    return false;
}
#else
int create_new_file(const QString& path)
{
    int descriptor = -1;
    do
        descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

qint64 write_some(int descriptor, const char* data, zip_uint64_t length)
{
    ssize_t count = -1;
    do
        count = ::write(descriptor, data, std::min<zip_uint64_t>(length, SSIZE_MAX));
    while (count < 0 && errno == EINTR);
    return count;
}

qint64 seek_file(int descriptor, qint64 offset, int whence)
{
    return ::lseek(descriptor, static_cast<off_t>(offset), whence);
}

// Linux keeps written pages in the cache until the flush unless told: the
// disk then writes the whole package while the run waits. Told every few
// MiB, it writes them while the rest is deflated, and the flush after the
// close finds little left. Windows' cache writes dirty pages out on its own.
constexpr qint64 WRITE_BACK_STEP = qint64{8} << 20;

void start_write_back(int descriptor, qint64 from, qint64 length)
{
    // Only a request: a failure to write shows at the flush, which waits.
    ::sync_file_range(descriptor, static_cast<off_t>(from), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

bool close_file(int descriptor)
{
    // Linux releases the descriptor even when close is interrupted: never twice.
    return ::close(descriptor) == 0 || errno == EINTR;
}

bool remove_file(const QString& path)
{
    return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}

bool rename_over(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}
#endif

// libzip opens a source only if it could read an archive from it as well;
// it never does here (see ZIP_SOURCE_STAT), and the commands it would read
// with meet the default answer. REMOVE is what libzip does instead of
// writing an archive without entries, which the writer never closes.
const zip_int64_t SUPPORTED_COMMANDS = zip_source_make_command_bitmap(
    ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_STAT,
    ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE,
    ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_REMOVE,
    -1);

zip_int64_t output_command(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    return static_cast<PackageOutput*>(state)->handle_command(data, length, command);
}

} // namespace

PackageOutput::PackageOutput(const QString& save_path)
    : save_path_(save_path)
{
    zip_error_init(&error_);
}

PackageOutput::~PackageOutput()
{
    zip_error_fini(&error_);
}

zip_t* PackageOutput::open_archive(zip_error_t* error)
{
    zip_source_t* source = zip_source_function_create(&output_command, this, error);
    if (!source)
        return nullptr;
    zip_t* archive = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, error);
    if (!archive)
        zip_source_free(source);
    return archive;
}

zip_int64_t PackageOutput::handle_command(void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    // libzip calls this from C: nothing may unwind through it.
    try {
        switch (command) {
        case ZIP_SOURCE_STAT:
            // The package is written anew whatever stands at the target: to
            // libzip there is no archive there yet, so it reads nothing.
            zip_error_set(&error_, ZIP_ER_READ, ENOENT);
            return -1;
        case ZIP_SOURCE_BEGIN_WRITE: return begin_write();
        case ZIP_SOURCE_WRITE: return write(data, length);
        case ZIP_SOURCE_SEEK_WRITE: return seek_write(data, length);
        case ZIP_SOURCE_TELL_WRITE: return tell_write();
        case ZIP_SOURCE_COMMIT_WRITE: return commit_write();
        case ZIP_SOURCE_ROLLBACK_WRITE: rollback_write(); return 0;
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&error_, data, length);
        case ZIP_SOURCE_FREE: return 0; // the output belongs to the writer
        case ZIP_SOURCE_SUPPORTS: return SUPPORTED_COMMANDS;
        default: zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    } catch (...) {
        zip_error_set(&error_, ZIP_ER_INTERNAL, 0);
        return -1;
    }
}

zip_int64_t PackageOutput::begin_write()
{
    // Created here and nowhere else: no other file is ever written over.
    int error_number = 0;
    for (int tries = 0; tries < NAME_TRIES; ++tries) {
        const QString path = temporary_name(save_path_);
        descriptor_ = create_new_file(path);
        if (descriptor_ >= 0) {
            temporary_path_ = path;
            return 0;
        }
        error_number = errno;
        if (error_number != EEXIST)
            break;
    }
    zip_error_set(&error_, ZIP_ER_TMPOPEN, error_number);
    return -1;
}

zip_int64_t PackageOutput::write(const void* data, zip_uint64_t length)
{
    const char* bytes = static_cast<const char*>(data);
    zip_uint64_t written = 0;
    while (written < length) {
        const qint64 count = write_some(descriptor_, bytes + written, length - written);
        if (count <= 0) {
            // A regular file takes no bytes only when its drive is full.
            zip_error_set(&error_, ZIP_ER_WRITE, count < 0 ? errno : ENOSPC);
            return -1;
        }
        written += static_cast<zip_uint64_t>(count);
    }
#ifndef _WIN32
    position_ += static_cast<qint64>(written);
    if (position_ - written_back_ >= WRITE_BACK_STEP) {
        start_write_back(descriptor_, written_back_, position_ - written_back_);
        written_back_ = position_;
    }
#endif
    return static_cast<zip_int64_t>(written);
}

zip_int64_t PackageOutput::seek_write(void* data, zip_uint64_t length)
{
    const auto* seek = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &error_);
    if (!seek)
        return -1;
    const qint64 position = seek_file(descriptor_, seek->offset, seek->whence);
    if (position < 0) {
        zip_error_set(&error_, ZIP_ER_SEEK, errno);
        return -1;
    }
#ifndef _WIN32
    position_ = position;
    // Bytes written again behind the written-back part are the flush's.
    written_back_ = std::min(written_back_, position_);
#endif
    return 0;
}

zip_int64_t PackageOutput::tell_write()
{
    const qint64 position = seek_file(descriptor_, 0, SEEK_CUR);
    if (position < 0)
        zip_error_set(&error_, ZIP_ER_TELL, errno);
    return position;
}

bool PackageOutput::close_temporary()
{
    const bool closed = close_file(descriptor_);
    descriptor_ = -1;
    return closed;
}

// On failure libzip rolls the write back, which removes the temporary file.
zip_int64_t PackageOutput::commit_write()
{
    if (!close_temporary()) {
        zip_error_set(&error_, ZIP_ER_WRITE, errno);
        return -1;
    }
    int error_number = 0;
    const FileAttempt outcome = retry_while_in_use([&] {
        if (rename_over(temporary_path_, save_path_))
            return FileAttempt::done;
        error_number = errno;
        // A scanner looking at the new file, or a reader still showing
        // what stood at the target.
        return held_by_another_program(temporary_path_, FileAccess::removing)
                       || held_by_another_program(save_path_, FileAccess::removing)
                   ? FileAttempt::in_use
                   : FileAttempt::failed;
    });
    if (outcome == FileAttempt::done) {
        temporary_path_.clear();
        return 0;
    }
    stayed_in_use_ = outcome == FileAttempt::in_use;
    zip_error_set(&error_, ZIP_ER_RENAME, error_number);
    return -1;
}

void PackageOutput::rollback_write()
{
    // A write that failed or was cancelled on the way still has the file open.
    if (descriptor_ >= 0)
        close_temporary();
    if (temporary_path_.isEmpty())
        return;
    int error_number = 0;
    const FileAttempt outcome = retry_while_in_use([&] {
        if (remove_file(temporary_path_))
            return FileAttempt::done;
        error_number = errno;
        return attempt_outcome(false, temporary_path_, FileAccess::removing);
    });
    if (outcome != FileAttempt::done) {
        const QString reason = outcome == FileAttempt::in_use ? in_use_description(temporary_path_)
                                                              : system_error_reason(error_number);
        left_behind_ = QStringLiteral("临时文件未能删除: %1（%2）").arg(shown_path(temporary_path_), reason);
    }
    temporary_path_.clear();
}
