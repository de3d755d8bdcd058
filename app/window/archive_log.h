#pragma once

// The log lines of the archive writing: the writers describe what they do,
// the window writes it down.

#include "packaging/archive_writer.h"

#include <QString>

// DEBUG, once an entry is completely written.
void log_entry_written(bool encrypted, const QString& entry_name);
// INFO, once the finished package has been read back and matched.
void log_package_verified(int entries);
// ERROR with the failure's description, its details on the lines below.
void log_archive_failure(bool encrypted, const Failure& failure);
