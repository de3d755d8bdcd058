#pragma once

#include <QString>

// Whether a package can be created in `folder`: it exists, is a folder, and
// a file can be made in it (tried, as no permission bit or access list
// tells it for sure). Empty when it can; otherwise what the user is told,
// naming the folder.
QString folder_unwritable_reason(const QString& folder);
