#pragma once

// A finished package must be on the storage medium before the writer reads
// it back: otherwise the read-back is served from the system's file cache,
// which still holds the bytes the writer handed over, and a USB stick or a
// network drive that stored other bytes is never caught; and a power cut
// right after "written" could lose the package the tender was told about.

#include <QString>

// Writes everything of the file at `path` the system still holds to the
// medium, and the folder's record of its name too (the package came there
// by a rename), then drops the file's cached data, so that the next read
// of it comes from the medium. False with the reason in `reason` when the
// medium did not confirm the flush or the cache could not be dropped.
bool commit_to_medium(const QString& path, QString* reason);
