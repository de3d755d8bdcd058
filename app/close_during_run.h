#pragma once

#include <QString>

// The question asked when the window is closed while a package is being
// made: the package will not be written, and, when this run had already
// removed the file that stood at the chosen path, that it is gone.
QString close_during_run_question(bool old_package_removed);
