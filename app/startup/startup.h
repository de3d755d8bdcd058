#pragma once

#include "app/startup/capabilities.h"

#include <QDate>
#include <QString>

class QTextStream;

// Per-monitor DPI awareness on Windows, before any window exists; a no-op
// elsewhere. Every failure is silent.
void make_process_dpi_aware();

// POSIX: a write past the file-size limit (ulimit -f) fails with EFBIG
// instead of killing the process with SIGXFSZ, so the writer's failure path
// removes its temporary file and the staged copies. A no-op on Windows.
// Called at the very start, before any file is written.
void fail_writes_past_size_limit();

QString log_dir_path();
QString log_file_name(const QDate& day);

// Creates the log folder (missing parents too) and opens the daily log file
// for appending. On failure returns false with a
// message meant for standard error.
bool start_logging(QString* error);

// The refusal of main: without the AES-encrypting ZIP writer, writes the
// four-line banner and returns true.
bool refuse_without_aes_zip(const Capabilities& capabilities, QTextStream& err);
