#include "packaging/input/size_format.h"

#include <QtGlobal>

QString format_megabytes(qint64 bytes, int decimals)
{
    // bytes / 2^20 is a binary fraction: scale by 10^decimals and round the
    // quotient of an integer division, so no floating point decides a tie.
    // 64 bits hold the scaled value for any file below a petabyte.
    const bool negative = bytes < 0;
    const quint64 magnitude = negative ? static_cast<quint64>(-bytes) : bytes;
    quint64 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const quint64 scaled = magnitude * scale;
    constexpr quint64 MEBIBYTE = 1u << 20;
    quint64 quotient = scaled / MEBIBYTE;
    const quint64 remainder = scaled % MEBIBYTE;
    const quint64 half = MEBIBYTE / 2;
    if (remainder > half || (remainder == half && (quotient & 1) != 0))
        ++quotient;

    const qulonglong whole = static_cast<qulonglong>(quotient / scale);
    QString text = QString::number(whole);
    if (decimals > 0) {
        const qulonglong fraction = static_cast<qulonglong>(quotient % scale);
        text += QLatin1Char('.') + QString::number(fraction).rightJustified(decimals, QLatin1Char('0'));
    }
    if (negative && quotient != 0)
        text.prepend(QLatin1Char('-'));
    return text;
}
