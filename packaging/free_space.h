#pragma once

#include <QString>

// The room a run needs before anything is removed or staged: the staging
// copies on the temporary folder's drive and the package on the target's
// drive, both together where the two folders share one drive. Empty when
// there is room, or when a drive does not tell its free space; otherwise
// what the user is told, naming the drive's folder and the sizes.
QString free_space_shortage(const QString& temp_folder, qint64 staging_bytes, const QString& target_folder,
                            qint64 package_bytes);

// Why a write to the file at `path` failed: "磁盘空间不足" where its drive
// is full, which the system's own text (`system_text`) may not say in a
// language the bidder reads; the system's text otherwise.
QString write_failure_text(const QString& path, const QString& system_text);
