#pragma once

// Read-only handles on a finished package through libzip's reader.

#include "packaging/common/zip_path.h"

#include <QString>

#include <zip.h>

#include <memory>

// libzip's handles are not shared between threads: every thread that
// reads entries opens the package itself.
struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

inline Archive open_archive(const QString& path, int flags, QString* error)
{
    int code = 0;
    Archive archive(zip_open(zip_path(path).constData(), ZIP_RDONLY | flags, &code));
    if (!archive) {
        zip_error_t zip_error;
        zip_error_init_with_code(&zip_error, code);
        *error = QString::fromLocal8Bit(zip_error_strerror(&zip_error));
        zip_error_fini(&zip_error);
    }
    return archive;
}

struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

// The entry's bytes as stored: still compressed and, for the encrypted
// kind, still encrypted, with salt, verifier and authentication code.
inline Source open_stored_source(zip_t* archive, zip_uint64_t index)
{
    return Source(zip_source_zip(archive, archive, index, ZIP_FL_ENCRYPTED, 0, -1));
}
