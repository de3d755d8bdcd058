#pragma once

#include <QString>

// Whether the file at `path` carries Windows' read-only attribute, which
// makes the system refuse to remove or replace it. POSIX has no such
// attribute: whether a file can go depends on its folder alone.
bool has_read_only_attribute(const QString& path);
