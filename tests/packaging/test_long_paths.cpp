// The extended-length form in which the Windows build hands package paths
// to libzip, so a package may lie deeper than 260 characters.

#include "packaging/common/long_paths.h"

#include <QTest>

class TestLongPaths : public QObject {
    Q_OBJECT
private slots:
    void extended_length_form_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("drive, backslashes")
            << QStringLiteral("C:\\投标\\文件.qelto") << QStringLiteral("\\\\?\\C:\\投标\\文件.qelto");
        QTest::newRow("drive, slashes as Qt writes them")
            << QStringLiteral("D:/投标输出/文件.qelto") << QStringLiteral("\\\\?\\D:\\投标输出\\文件.qelto");
        QTest::newRow("dot and dot-dot resolved")
            << QStringLiteral("C:/a/./b/../c.qelto") << QStringLiteral("\\\\?\\C:\\a\\c.qelto");
        QTest::newRow("doubled separators")
            << QStringLiteral("C:\\a\\\\b\\c.qelto") << QStringLiteral("\\\\?\\C:\\a\\b\\c.qelto");
        QTest::newRow("server share") << QStringLiteral("\\\\server\\share\\投标.qelto")
                                      << QStringLiteral("\\\\?\\UNC\\server\\share\\投标.qelto");
        QTest::newRow("server share, slashes")
            << QStringLiteral("//server/share/投标.qelto") << QStringLiteral("\\\\?\\UNC\\server\\share\\投标.qelto");
        QTest::newRow("already extended")
            << QStringLiteral("\\\\?\\C:\\a\\b.qelto") << QStringLiteral("\\\\?\\C:\\a\\b.qelto");
        QTest::newRow("relative stays") << QStringLiteral("a\\b.qelto") << QStringLiteral("a\\b.qelto");
        QTest::newRow("drive-relative stays") << QStringLiteral("C:b.qelto") << QStringLiteral("C:b.qelto");
        QTest::newRow("rooted without drive stays") << QStringLiteral("\\a\\b.qelto") << QStringLiteral("\\a\\b.qelto");
        QTest::newRow("device path stays") << QStringLiteral("\\\\.\\pipe\\x") << QStringLiteral("\\\\.\\pipe\\x");
    }

    void extended_length_form()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(extended_length_path(path), expected);
    }

    void deep_path_keeps_its_length()
    {
        QString path = QStringLiteral("C:");
        for (int level = 0; level < 8; ++level)
            path += QStringLiteral("\\第%1层_abcdefghijklmnopqrstuvwxyz_0123456789").arg(level);
        path += QStringLiteral("\\投标文件.qelto");
        QVERIFY(path.size() > 260);
        QCOMPARE(extended_length_path(path), QStringLiteral("\\\\?\\") + path);
    }
};

QTEST_APPLESS_MAIN(TestLongPaths)
#include "test_long_paths.moc"
