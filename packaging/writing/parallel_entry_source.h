#pragma once

// A libzip source for one file whose data it hands over already deflated
// on several threads and, for the encrypted kind, already encrypted in the
// WinZip AES-256 layout, so that libzip copies it unchanged.
//
// libzip 1.7.3 passes the data through when the source's stat reports
// ZIP_CM_DEFLATE as compression method (the entry left at ZIP_CM_DEFAULT
// or set to ZIP_CM_DEFLATE) and an encryption method equal to the entry's:
// ZIP_EM_NONE, or ZIP_EM_AES_256 with the entry set by
// zip_file_set_encryption(archive, index, ZIP_EM_AES_256, nullptr) — with
// a password there libzip would encrypt a second time. The stat taken
// after the data has been read supplies the CRC and the size that go into
// the headers; libzip measures the compressed size itself and writes the
// AES extra field (AE-2, the real method Deflate) from the entry.

#include "packaging/input/secret.h"
#include "packaging/writing/parallel_deflate.h"

#include <QFileDevice>
#include <QString>

#include <zip.h>

#include <cstdint>
#include <functional>
#include <optional>

struct EntrySourceEvents {
    // Once all of the entry's data has been handed to libzip and written,
    // with the record of the Deflate stream, so that the read-back can hold
    // the stream to it and inflate its chunks apart.
    std::function<void(const DeflatedStream& stored)> completed;
    // As the entry's data is handed to libzip: how many bytes of the file
    // it holds so far.
    std::function<void(std::uint64_t done)> progress;
    // Polled while the entry is read; true makes the source fail with
    // ZIP_ER_CANCELLED.
    std::function<bool()> cancelled;
    // The description of a failure inside the source, before libzip
    // reports it with its own error code.
    std::function<void(const QString& description)> failed;
};

// `password` null gives a plain entry; otherwise its bytes are the AES
// password. The source borrows it: it must outlive the source, which
// libzip frees at the latest when the archive is closed or discarded. `threads` 0
// means worker_thread_count's default. Returns null with `description` set when the file
// cannot be examined; libzip's error code then is in `error`.
// The external attributes the source stores for a file: the Unix mode in
// the upper half, the DOS read-only bit in the lower, as libzip's own file
// source does.
std::uint32_t parallel_entry_attributes(QFileDevice::Permissions permissions);

zip_source_t* create_parallel_entry_source(const QString& file_path, const Secret* password, int threads,
                                           EntrySourceEvents events, zip_error_t* error, QString* description);
