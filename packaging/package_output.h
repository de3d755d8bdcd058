#pragma once

// The file libzip writes a package into. libzip writes every byte of the
// archive; this only takes the bytes to a temporary file of a unique name
// beside the target, created for this run alone, and renames that file
// onto the target once the archive is complete, so that the target never
// holds half a package. libzip's own file source offers no moment between
// the last byte and the rename: here a rename that another program refuses
// for a moment (a virus scanner looking at the new file on Windows) is
// tried again, and so is the removal of the temporary file when the
// package is not written.

#include <QString>

#include <zip.h>

class PackageOutput {
public:
    explicit PackageOutput(const QString& save_path);
    ~PackageOutput();
    PackageOutput(const PackageOutput&) = delete;
    PackageOutput& operator=(const PackageOutput&) = delete;

    // A new, empty archive that writes through this output, or null with
    // `error` set. The output must outlive the archive: libzip calls it
    // until the archive is closed or discarded, and rolls back a write
    // still open when it is discarded.
    zip_t* open_archive(zip_error_t* error);

    // After a failed close: whether the rename was refused for as long as
    // it was tried because another program held the file.
    bool stayed_in_use() const { return stayed_in_use_; }
    // After a failed close: the temporary file that could not be removed
    // and why, for the log; empty when nothing stays.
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
    bool close_temporary();

    const QString save_path_;
    QString temporary_path_; // while a write is under way
    int descriptor_ = -1;    // of the temporary file, while it is open
#ifndef _WIN32
    qint64 position_ = 0;     // where the next write goes
    qint64 written_back_ = 0; // the bytes before it are on their way to the disk
#endif
    bool stayed_in_use_ = false;
    QString left_behind_;
    zip_error_t error_;
};
