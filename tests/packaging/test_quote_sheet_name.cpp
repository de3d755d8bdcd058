// The quotation sheet under another form of its prescribed name: the copies
// that browsers and file managers name, other letter case, full-width forms
// and spaces; and the names that are not the sheet at all.
#include "packaging/input/quote_sheet_name.h"
#include "packaging/input/rules.h"

#include <QtTest>

class TestQuoteSheetName : public QObject {
    Q_OBJECT
private slots:
    void misnamed_sheets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("misnamed");
        // The sheet under a name the tender does not accept.
        QTest::newRow("a browser's second download") << QStringLiteral("投标报价一览表 (1).docx") << true;
        QTest::newRow("full-width brackets") << QStringLiteral("投标报价一览表（2）.docx") << true;
        QTest::newRow("a file manager's copy") << QStringLiteral("投标报价一览表 - 副本.docx") << true;
        QTest::newRow("a copy of a copy") << QStringLiteral("投标报价一览表 - 副本 (2).docx") << true;
        QTest::newRow("the suffix in capitals") << QStringLiteral("投标报价一览表.DOCX") << true;
        QTest::newRow("a space inside") << QStringLiteral("投 标报价一览表.docx") << true;
        QTest::newRow("an ideographic space at the end") << QStringLiteral("投标报价一览表\u3000.docx") << true;
        QTest::newRow("a full-width suffix") << QStringLiteral("投标报价一览表.ＤＯＣＸ") << true;
        QTest::newRow("brackets without a space") << QStringLiteral("投标报价一览表(10).docx") << true;
        // The prescribed name itself, and documents that are not the sheet.
        QTest::newRow("the prescribed name") << QUOTE_FILE_REQUIRED_NAME << false;
        QTest::newRow("an editable bid document") << QStringLiteral("ABC公司投标文件_可编辑版.docx") << false;
        QTest::newRow("the sheet's name inside a longer one") << QStringLiteral("ABC公司投标报价一览表.docx") << false;
        QTest::newRow("another word in brackets") << QStringLiteral("投标报价一览表 (草稿).docx") << false;
        QTest::newRow("the sheet as a PDF") << QStringLiteral("投标报价一览表.pdf") << false;
        QTest::newRow("the sheet as an old Word file") << QStringLiteral("投标报价一览表.doc") << false;
        QTest::newRow("a copy mark alone") << QStringLiteral("(1).docx") << false;
    }
    void misnamed_sheets()
    {
        QFETCH(QString, name);
        QFETCH(bool, misnamed);
        QCOMPARE(is_misnamed_quote_sheet(name), misnamed);
    }
};

QTEST_GUILESS_MAIN(TestQuoteSheetName)
#include "test_quote_sheet_name.moc"
