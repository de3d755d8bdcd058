#pragma once

#include <QString>

// What this run has done with the file that stood at the chosen path.
enum class OldPackage {
    untouched, // nothing stood there, or it has not been removed yet
    in_trash,  // moved to the Recycle Bin (the desktop trash), restorable there
    deleted,   // removed: the drive has no trash
};

// The question asked when the window is closed while a package is being
// made: the package will not be written, and what became of the old one.
QString close_during_run_question(OldPackage old_package);
