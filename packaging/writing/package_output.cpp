#include "packaging/writing/package_output.h"

#include "packaging/common/file_in_use.h"
#include "packaging/common/shown_path.h"
#include "packaging/common/system_error_reason.h"
#include "packaging/writing/package_draft.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>

#ifdef _WIN32
#include "packaging/common/long_paths.h"

#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// The file calls, which report failures through errno on both systems:
// the codes libzip's texts (zip_error_text.h) name.
#ifdef _WIN32

// Through the file's handle, not the C runtime's _write: msvcrt keeps
// only its own errno of the system's error, and where WriteFile takes
// part of the bytes (a drive filling up under wine) it reports EINVAL with
// no error at all. The system's own code decides the reason.
qint64 write_some(int descriptor, const char* data, zip_uint64_t length)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    DWORD written = 0;
    if (!WriteFile(handle, data, static_cast<DWORD>(std::min<zip_uint64_t>(length, INT_MAX)), &written, nullptr)) {
        errno = windows_error_number(GetLastError());
        return -1;
    }
    return static_cast<qint64>(written);
}

qint64 seek_file(int descriptor, qint64 offset, int whence)
{
    return _lseeki64(descriptor, offset, whence);
}

bool flush_descriptor(int descriptor)
{
    if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor))))
        return true;
    errno = windows_error_number(GetLastError());
    return false;
}

bool close_file(int descriptor)
{
    return _close(descriptor) == 0;
}

bool remove_file(const QString& path)
{
    return _wunlink(native_windows_path(path).c_str()) == 0 || errno == ENOENT;
}
#else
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

bool flush_descriptor(int descriptor)
{
    int result = 0;
    do
        result = ::fsync(descriptor);
    while (result != 0 && errno == EINTR);
    return result == 0;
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
#endif

// Writes all of `length`, or fails with errno set.
bool write_all(int descriptor, const char* bytes, zip_uint64_t length)
{
    zip_uint64_t written = 0;
    while (written < length) {
        const qint64 count = write_some(descriptor, bytes + written, length - written);
        if (count <= 0) {
            // A regular file takes no bytes only when its drive is full.
            if (count == 0)
                errno = ENOSPC;
            return false;
        }
        written += static_cast<zip_uint64_t>(count);
    }
    return true;
}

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

PackageOutput::PackageOutput(const QString& draft_path)
    : draft_path_(draft_path)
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
    descriptor_ = create_draft_file(draft_path_);
    if (descriptor_ < 0) {
        zip_error_set(&error_, ZIP_ER_TMPOPEN, errno);
        return -1;
    }
    created_ = true;
    return 0;
}

zip_int64_t PackageOutput::write(const void* data, zip_uint64_t length)
{
    if (!write_all(descriptor_, static_cast<const char*>(data), length)) {
        zip_error_set(&error_, ZIP_ER_WRITE, errno);
        return -1;
    }
#ifndef _WIN32
    position_ += static_cast<qint64>(length);
    if (position_ - written_back_ >= WRITE_BACK_STEP) {
        start_write_back(descriptor_, written_back_, position_ - written_back_);
        written_back_ = position_;
    }
#endif
    return static_cast<zip_int64_t>(length);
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

bool PackageOutput::close_draft()
{
    const bool closed = close_file(descriptor_);
    descriptor_ = -1;
    return closed;
}

// The archive is closed once its bytes are on the medium. On failure
// libzip rolls the write back, which removes the draft.
zip_int64_t PackageOutput::commit_write()
{
    if (!flush_descriptor(descriptor_)) {
        zip_error_set(&error_, ZIP_ER_WRITE, errno);
        return -1;
    }
    if (!close_draft()) {
        zip_error_set(&error_, ZIP_ER_WRITE, errno);
        return -1;
    }
    created_ = false; // the writer's now, until the package is proven
    return 0;
}

void PackageOutput::rollback_write()
{
    // A write that failed or was cancelled on the way still has the file open.
    if (descriptor_ >= 0)
        close_draft();
    if (!created_)
        return;
    created_ = false;
    int error_number = 0;
    const FileAttempt outcome = retry_while_in_use([&] {
        if (remove_file(draft_path_))
            return FileAttempt::done;
        error_number = errno;
        return attempt_outcome(false, draft_path_, FileAccess::removing);
    });
    if (outcome != FileAttempt::done) {
        const QString reason = outcome == FileAttempt::in_use ? in_use_description(draft_path_)
                                                              : system_error_reason(error_number);
        left_behind_ = QStringLiteral("临时文件未能删除: %1（%2）").arg(shown_path(draft_path_), reason);
    }
}

bool write_whole_draft(const QString& draft_path, const char* bytes, qint64 size)
{
    const int descriptor = create_draft_file(draft_path);
    if (descriptor < 0)
        return false;
    const bool written = write_all(descriptor, bytes, static_cast<zip_uint64_t>(size)) && flush_descriptor(descriptor);
    const int error_number = errno;
    const bool closed = close_file(descriptor);
    if (!written)
        errno = error_number;
    return written && closed;
}
