#pragma once

#include <QString>

#include <zip.h>

// libzip's error in Chinese for the bidder's log, with libzip's own English
// text after it in brackets for whoever reads the log after them. The
// system's part (a full drive, a refused access) is named on its own: it is
// what the bidder can act on.
QString zip_error_text(zip_error_t* error);
// The error of the archive handle.
QString zip_archive_error_text(zip_t* archive);
