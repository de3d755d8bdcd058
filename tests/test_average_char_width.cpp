// The width of a font's average character, by which the form counts the
// widths of its entries and buttons: the same figure whichever font engine
// draws the text (on Windows the hinting preference chooses between GDI and
// DirectWrite), and where the toolkit's engine reports the font's declared
// average, the toolkit's figure.
#include "app/widgets/average_char_width.h"

#include <QFont>
#include <QFontMetrics>
#include <QtTest>

class TestAverageCharWidth : public QObject {
    Q_OBJECT
private slots:
    void same_for_every_engine_data()
    {
        QTest::addColumn<int>("point_size");
        QTest::addColumn<bool>("bold");
        QTest::newRow("entries, 10 pt") << 10 << false;
        QTest::newRow("Generate button, 12 pt bold") << 12 << true;
        QTest::newRow("heading, 18 pt bold") << 18 << true;
    }
    void same_for_every_engine()
    {
        QFETCH(int, point_size);
        QFETCH(bool, bold);
        QFont font(QStringLiteral("Microsoft YaHei"), point_size);
        font.setBold(bold);
        const qreal width = average_char_width(font);
        QVERIFY(width > 0);
        for (const QFont::HintingPreference hinting :
             {QFont::PreferNoHinting, QFont::PreferVerticalHinting, QFont::PreferFullHinting}) {
            QFont hinted = font;
            hinted.setHintingPreference(hinting);
            QCOMPARE(average_char_width(hinted), width);
        }
    }

    void whole_pixels_as_the_toolkit_counts_them()
    {
        // The engine a screen at 100 % gets reports the declared average.
        const QFont font(QStringLiteral("Microsoft YaHei"), 10);
        QCOMPARE(qRound(average_char_width(font)), QFontMetrics(font).averageCharWidth());
    }
};

QTEST_MAIN(TestAverageCharWidth)
#include "test_average_char_width.moc"
