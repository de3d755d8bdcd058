#pragma once

#include "app/capabilities.h"

#include <QDate>
#include <QString>

class QTextStream;

// Per-monitor DPI awareness on Windows, before any window exists; a no-op
// elsewhere. Every failure is silent.
void make_process_dpi_aware();

QString log_dir_path();
QString log_file_name(const QDate& day);

// Creates the log folder (missing parents too) and opens the daily log file
// for appending. On failure returns false with a
// message meant for standard error.
bool start_logging(QString* error);

// The refusal of main: without the AES-encrypting ZIP writer, writes the
// four-line banner and returns true.
bool refuse_without_aes_zip(const Capabilities& capabilities, QTextStream& err);
