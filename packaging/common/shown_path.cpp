#include "packaging/common/shown_path.h"

#include <QDir>

namespace {

bool is_control(char16_t unit)
{
    // C0, DEL, C1, and the two separators that break lines as well.
    return unit < 0x20 || (unit >= 0x7f && unit <= 0x9f) || unit == 0x2028 || unit == 0x2029;
}

} // namespace

QString shown_path(const QString& path)
{
    return escaped_controls(QDir::toNativeSeparators(path));
}

QString escaped_controls(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (!is_control(unit))
            shown += c;
        else if (unit <= 0xff)
            shown += QStringLiteral("\\x%1").arg(unsigned(unit), 2, 16, QLatin1Char('0'));
        else
            shown += QStringLiteral("\\u%1").arg(unsigned(unit), 4, 16, QLatin1Char('0'));
    }
    return shown;
}
