#pragma once

// The codecs every writer test runs with: libzip's own, and the parallel
// one on every core and on a single thread.

#include "packaging/archive_writer.h"

#include <QMetaType>

Q_DECLARE_METATYPE(ArchiveCodec)

// Adds the columns "codec" and "threads" and a row for each codec.
void add_codec_rows();
// The codec of the current global row.
ArchiveOptions global_codec_options();
