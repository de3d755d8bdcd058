#include "packaging/target/reserved_names.h"

#include <QRegularExpression>

bool is_reserved_device_name(const QString& file_name)
{
    // The part before the first dot, trailing blanks ignored as Windows
    // ignores them; whatever follows the dot, trailing dots and blanks
    // included, does not matter. The superscript digits ¹ ² ³ count as 1 2 3
    // for the serial and the parallel ports.
    static const QRegularExpression device(
        QStringLiteral("^(CON|PRN|AUX|NUL|CONIN\\$|CONOUT\\$|COM[1-9\u00B9\u00B2\u00B3]|LPT[1-9\u00B9\u00B2\u00B3])"
                       " *(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return device.match(file_name).hasMatch();
}
