#pragma once

// The file libzip writes a package into. libzip writes every byte of the
// archive; this only takes the bytes to the run's draft (package_draft.h),
// created here for this run alone, and puts them on the medium before the
// archive counts as closed: the read-back that follows must find them
// there, and the draft gets the target's name only after it. When the
// package is not written the draft is removed, tried again while another
// program holds it.

#include <QString>

#include <zip.h>

class PackageOutput {
public:
    explicit PackageOutput(const QString& draft_path);
    ~PackageOutput();
    PackageOutput(const PackageOutput&) = delete;
    PackageOutput& operator=(const PackageOutput&) = delete;

    // A new, empty archive that writes through this output, or null with
    // `error` set. The output must outlive the archive: libzip calls it
    // until the archive is closed or discarded, and rolls back a write
    // still open when it is discarded.
    zip_t* open_archive(zip_error_t* error);

    // After a failed close: the draft that could not be removed and why,
    // for the log; empty when nothing stays.
    const QString& left_behind() const { return left_behind_; }

    // libzip's commands; `data` and `length` as libzip passes them.
    zip_int64_t handle_command(void* data, zip_uint64_t length, zip_source_cmd_t command);

private:
    zip_int64_t begin_write();
    zip_int64_t write(const void* data, zip_uint64_t length);
    zip_int64_t seek_write(void* data, zip_uint64_t length);
    zip_int64_t tell_write();
    zip_int64_t commit_write();
    void rollback_write();
    bool close_draft();

    const QString draft_path_;
    bool created_ = false; // the draft is this write's
    int descriptor_ = -1;  // of the draft, while it is open
#ifndef _WIN32
    qint64 position_ = 0;     // where the next write goes
    qint64 written_back_ = 0; // the bytes before it are on their way to the disk
#endif
    QString left_behind_;
    zip_error_t error_;
};

// Writes `bytes` into a new draft at `draft_path` and flushes it, as the
// archive's close does; false with errno set.
bool write_whole_draft(const QString& draft_path, const char* bytes, qint64 size);
