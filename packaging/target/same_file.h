#pragma once

#include <QString>

// Whether two paths name one file, reached through any symbolic or hard
// link: on POSIX the same device and inode once every link is followed; on
// Windows the same volume serial number and file index, the two paths
// compared without regard to case where a file's index cannot be read. A
// path at which nothing exists (a dangling link included) is never the
// same file as anything.
bool is_same_file(const QString& first, const QString& second);

// Whether anything, even a dangling link, stands at the path.
bool exists_at(const QString& path);
