#pragma once

#include <QString>

// The folder the file dialogs open in. The toolkit opens them where the
// process stands; started from the program's own folder (from Explorer
// there, or a shortcut working there), that lists the program's files, and
// a bid saved at once would land among them, where a machine-wide install
// may not even be writable. Then the dialogs start in the user's Documents
// instead; elsewhere the folder is left to the toolkit (an empty text).
QString initial_dialog_folder();
