#pragma once

#include <QString>

// Windows keeps the names of its devices (CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, COM1–COM9 and COM¹–COM³, LPT1–LPT9 and LPT¹–LPT³) in every
// folder, whatever the case, whatever follows after a dot and whatever
// blanks or dots trail the name: "con.qelto", "Nul.tar.qelto" and
// "COM¹ .qelto" name the device, not a file, so a package saved under such
// a name is lost. Refused on every system: the package is opened on Windows.
bool is_reserved_device_name(const QString& file_name);
