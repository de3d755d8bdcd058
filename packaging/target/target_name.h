#pragma once

// A target the file system cannot take would fail only once the old
// package is gone and the documents are staged, with a reason from deep in
// the writer ("File name too long"). The run refuses it up front instead:
// a name longer than a folder entry holds (255 bytes of UTF-8 on POSIX
// systems, 255 UTF-16 units on Windows), with room left for the set-aside
// name of the old package; a whole path longer than the system takes; a
// name with characters Windows does not allow in file names; a path the
// system's file-name encoding cannot write.

#include <QString>

// Why the file system cannot take `target`, for a box; empty when it can.
QString target_name_refusal(const QString& target);
