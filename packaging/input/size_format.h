#pragma once

#include <QString>

// Bytes as megabytes (bytes / 1024 / 1024) in fixed notation with the given
// number of decimals, rounded to nearest with ties to even. Computed on the
// exact value, so 200.25 MB shows as "200.2" and 1.5 MiB as "1.50".
QString format_megabytes(qint64 bytes, int decimals);
