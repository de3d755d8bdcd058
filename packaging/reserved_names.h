#pragma once

#include <QString>

// Windows keeps the names of its devices (CON, PRN, AUX, NUL, COM1–COM9,
// LPT1–LPT9) in every folder, whatever the case and whatever follows after
// a dot: "con.qelto" and "Nul.tar.qelto" name the device, not a file, so a
// package saved under such a name is lost. Refused on every system: the
// package is opened on Windows.
bool is_reserved_device_name(const QString& file_name);
