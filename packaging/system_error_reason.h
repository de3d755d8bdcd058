#pragma once

#include <QString>

// The system's reasons a bidder can do something about (a full drive, a
// refused access), in Chinese; empty for any other error number.
QString known_system_reason(int error_number);
// The reason in Chinese where it is one of those, the C library's own text
// otherwise (English on Windows, whatever the system's language).
QString system_error_reason(int error_number);
