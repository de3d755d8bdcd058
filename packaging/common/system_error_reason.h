#pragma once

#include <QString>

// The system's reasons a bidder can do something about (a full drive, a
// refused access), in Chinese; empty for any other error number.
QString known_system_reason(int error_number);
// The reason in Chinese where it is one of those, the C library's own text
// otherwise (English on Windows, whatever the system's language).
QString system_error_reason(int error_number);
#ifdef _WIN32
// The errno of a Windows error code, as the C runtime's calls would set it
// for the reasons above; any other code as 10000 plus it, as libzip's own
// Windows file source passes such codes on.
int windows_error_number(unsigned long error);
#endif
