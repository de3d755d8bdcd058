#pragma once

// Every entry of a package as each independent reader gives it back:
// 7z and bsdtar extract into a fresh folder that is read back, libzip's
// own reader opens each entry. A test compares names, times and bytes.

#include "support/core/zip_readers.h"

#include <QString>

// An empty password means none is given.
ReaderResult read_with_7z(const QString& archive, const QString& password);
ReaderResult read_with_bsdtar(const QString& archive, const QString& password);
ReaderResult read_with_libzip(const QString& archive, const QString& password);
// `reader` is "7z", "bsdtar" or "libzip".
ReaderResult read_with(const QString& reader, const QString& archive, const QString& password);
