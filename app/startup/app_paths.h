#pragma once

#include <QString>

// The application directory: the folder of the program's own file, symbolic
// links resolved. The icons lie there.
QString get_app_dir();
// `filename` inside the application directory. An installed program that
// does not find it there looks in its shared data folder (share/qelto beside
// its bin folder); when neither holds it, the path in the application
// directory is returned.
QString get_icon_path(const QString& filename);

// Tests point the application directory at a folder of their own.
void set_app_dir_for_testing(const QString& folder);
