#pragma once

// What stands at the chosen path goes before the new package is built, so
// that a run that fails later leaves no file there; it goes to the
// system's trash (the Recycle Bin, the desktop's trash), from where the
// bidder can still restore it when the new package never comes.

#include <QString>

struct OldTargetRemoval {
    bool removed = false;
    QString trash_path;  // where it went; empty when the drive has no trash and it was removed
    QString description; // why it stays, when not removed
};

// Moves the file (or link) at `target` to the trash, or removes it where its
// drive has none. A folder stays: it is not a package.
OldTargetRemoval remove_old_target(const QString& target);
