#pragma once

#include <QString>

// The room the staged copies of documents of `document_bytes` take: their
// bytes, and a margin for the file system's own blocks.
qint64 staging_room(qint64 document_bytes);
// The room their package may take. Bid documents are compressed already (a
// PDF's streams, a .docx that is a ZIP itself), and Deflate cannot shrink
// them: the documents' own size is the honest estimate of the package, with
// a margin for Deflate's stored blocks, the headers and the file system.
qint64 package_room(qint64 document_bytes);

// The room a run needs before anything is removed or staged: the staging
// copies on the temporary folder's drive and the package on the target's
// drive, both together where the two folders share one drive. Empty when
// there is room, or when a drive does not tell its free space; otherwise
// what the user is told, naming the drive's folder and the sizes.
QString free_space_shortage(const QString& temp_folder, const QString& target_folder, qint64 document_bytes);

// Why a write to the file at `path` failed: "磁盘空间不足" where its drive
// is full, which the system's own text (`system_text`) may not say in a
// language the bidder reads; the system's text otherwise.
QString write_failure_text(const QString& path, const QString& system_text);
