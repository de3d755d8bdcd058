#pragma once

#include <QString>

#ifdef __linux__
// chattr +i / -i through the file system's own flags: an immutable file, or
// a folder whose entries nobody, root included, can remove. False with the
// system's description where the file system or the user cannot do it.
bool set_immutable(const QString& path, bool immutable, QString* problem = nullptr);
#endif
