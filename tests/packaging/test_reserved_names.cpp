// The names Windows keeps for its devices, in every spelling Windows takes
// for one, against names that only look like them.
#include "packaging/target/reserved_names.h"

#include <QtTest>

class TestReservedNames : public QObject {
    Q_OBJECT
private slots:
    void reserved_device_names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("reserved");
        QTest::newRow("CON") << "CON.qelto" << true;
        QTest::newRow("lower case nul") << "nul.qelto" << true;
        QTest::newRow("mixed case Aux") << "Aux.qelto" << true;
        QTest::newRow("PRN") << "PRN.qelto" << true;
        QTest::newRow("COM1") << "COM1.qelto" << true;
        QTest::newRow("com9") << "com9.qelto" << true;
        QTest::newRow("LPT1") << "LPT1.qelto" << true;
        QTest::newRow("lpt9") << "lpt9.qelto" << true;
        QTest::newRow("COM superscript one") << QStringLiteral("COM\u00B9.qelto") << true;
        QTest::newRow("COM superscript two") << QStringLiteral("COM\u00B2.qelto") << true;
        QTest::newRow("com superscript three") << QStringLiteral("com\u00B3.qelto") << true;
        QTest::newRow("LPT superscript one") << QStringLiteral("LPT\u00B9.qelto") << true;
        QTest::newRow("LPT superscript two") << QStringLiteral("LPT\u00B2.qelto") << true;
        QTest::newRow("lpt superscript three") << QStringLiteral("lpt\u00B3.qelto") << true;
        QTest::newRow("CONIN$") << "CONIN$.qelto" << true;
        QTest::newRow("conout$") << "conout$.qelto" << true;
        QTest::newRow("more dots") << "con.backup.qelto" << true;
        QTest::newRow("blank before the dot") << "NUL .qelto" << true;
        QTest::newRow("blanks and dots before the extension") << QStringLiteral("COM\u00B9 . .qelto") << true;
        QTest::newRow("no extension") << "CON" << true;
        QTest::newRow("a trailing dot") << "AUX." << true;
        QTest::newRow("trailing blanks") << "PRN  " << true;
        QTest::newRow("trailing dots and blanks") << "conin$. . " << true;
        QTest::newRow("COM0 is no device") << "COM0.qelto" << false;
        QTest::newRow("COM10 is no device") << "COM10.qelto" << false;
        QTest::newRow("superscript four is no port") << QStringLiteral("COM\u2074.qelto") << false;
        QTest::newRow("superscript one and a digit") << QStringLiteral("LPT\u00B91.qelto") << false;
        QTest::newRow("full-width digit is no port") << QStringLiteral("COM\uFF11.qelto") << false;
        QTest::newRow("CONIN without its dollar") << "CONIN.qelto" << false;
        QTest::newRow("CONOUT$ with more") << "CONOUT$1.qelto" << false;
        QTest::newRow("longer word") << "CONSOLE.qelto" << false;
        QTest::newRow("a blank inside") << "CON X.qelto" << false;
        QTest::newRow("device name inside") << "投标CON.qelto" << false;
        QTest::newRow("ordinary") << "包.qelto" << false;
    }
    void reserved_device_names()
    {
        QFETCH(QString, name);
        QFETCH(bool, reserved);
        QCOMPARE(is_reserved_device_name(name), reserved);
    }
};

QTEST_GUILESS_MAIN(TestReservedNames)
#include "test_reserved_names.moc"
