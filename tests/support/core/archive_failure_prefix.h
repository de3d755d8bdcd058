#pragma once

#include <QString>

// How the ERROR line of a failed writer of the kind begins in the log.
QString archive_failure_prefix(bool encrypted);
