#pragma once

// A finished package must be on the storage medium before the writer reads
// it back: otherwise the read-back is served from the system's file cache,
// which still holds the bytes the writer handed over, and a USB stick or a
// network drive that stored other bytes is never caught. And a name given
// by a rename or a link lasts through a power cut only once the folder's
// record of it is on the medium too.

#include <QString>

// Writes everything of the file at `path` the system still holds to the
// medium, then drops the file's cached data, so that the next read of it
// comes from the medium. False with the reason in `reason` when the medium
// did not confirm the flush or the cache could not be dropped.
bool commit_to_medium(const QString& path, QString* reason);

// Writes the file's data and its own records (on Windows its names among
// them) to the medium.
bool flush_file(const QString& path, QString* reason);

// Writes the folder's records of its names to the medium (POSIX). Windows
// flushes a folder with no call of its own: its renames are written
// through (MOVEFILE_WRITE_THROUGH) and a file's names go with the file's
// flush; there this does nothing.
bool flush_folder(const QString& folder, QString* reason);
