#pragma once

#include <QString>

// A Windows path in the extended-length form ("\\?\C:\…", "\\?\UNC\server\…"),
// which Windows opens past 260 characters whether or not its long-path
// setting is on. The form takes no "." or ".." and no "/": the path comes
// back cleaned, with native separators. A path that is not absolute (no
// drive and root, no server), a device path ("\\.\…") and a path already
// in that form come back unchanged.
QString extended_length_path(const QString& path);

#ifdef _WIN32
#include <string>

// The path as the wide-character file calls take it: absolute, in the
// extended-length form.
std::wstring native_windows_path(const QString& path);
#endif
