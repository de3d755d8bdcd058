#include "packaging/reserved_names.h"

#include <QRegularExpression>

bool is_reserved_device_name(const QString& file_name)
{
    // The part before the first dot, trailing blanks ignored as Windows
    // ignores them.
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9]) *(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return device.match(file_name).hasMatch();
}
