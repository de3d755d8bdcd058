#pragma once

#include <QString>

// The room a run needs before anything is removed or staged: the staging
// copies on the temporary folder's drive and the package on the target's
// drive, both together where the two folders share one drive. Empty when
// there is room, or when a drive does not tell its free space; otherwise
// what the user is told, naming the drive's folder and the sizes.
QString free_space_shortage(const QString& temp_folder, qint64 staging_bytes, const QString& target_folder,
                            qint64 package_bytes);
