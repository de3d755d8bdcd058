#pragma once

// The system's trash as QFile::moveToTrash fills it. On POSIX desktops a
// trash follows the freedesktop.org rules: the user's own under
// $XDG_DATA_HOME (or ~/.local/share), or one at the top of the file's
// drive (".Trash/<uid>" or ".Trash-<uid>"), each holding "files" and
// "info". Where the user's own cannot be made, Qt 6.4 takes a "files"
// folder in the working folder for it, which no desktop ever shows: such a
// place is no trash, and the old package must not be left there. Windows'
// Recycle Bin is what the shell reports it moved the file to.

#include <QString>

// Moves the file at `path` to the trash: where it now lies, or empty when
// it was not moved. A place that is no trash counts as a move that failed:
// the file is taken out of it again (back to `path`) and its record is
// removed. Every folder of the move is flushed to the medium.
QString move_to_trash(const QString& path);

// Whether `trashed`, a path moveToTrash returned, lies in a real trash.
bool lies_in_trash(const QString& trashed);
