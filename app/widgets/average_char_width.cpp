#include "app/widgets/average_char_width.h"

#include <QFont>
#include <QFontMetricsF>
#include <QRawFont>
#include <QtEndian>

qreal average_char_width(const QFont& font)
{
    // Qt's engines disagree on this figure: Windows' GDI engine and
    // FreeType report the font's declared average, the DirectWrite engine
    // (Qt's choice on a scaled screen) may report the width of an "x",
    // half that of a Chinese font's average, and the entries would shrink
    // at 150 % while their text grows.
    const QRawFont raw = QRawFont::fromFont(font);
    if (raw.isValid() && raw.unitsPerEm() > 0) {
        const QByteArray os2 = raw.fontTable("OS/2");
        if (os2.size() >= 4) {
            const quint16 declared = qFromBigEndian<quint16>(os2.constData() + 2);
            if (declared > 0)
                return declared * raw.pixelSize() / raw.unitsPerEm();
        }
    }
    return QFontMetricsF(font).averageCharWidth();
}
