// Where the program finds its icons: beside itself first, then, installed,
// in its shared data folder.
#include "app/startup/app_paths.h"
#include "support/core/document_fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

class TestAppPaths : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { set_app_dir_for_testing(QString()); }

    void icon_lookup_data()
    {
        QTest::addColumn<bool>("beside_program");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("expected"); // relative to the prefix
        QTest::newRow("beside the program") << true << false << "bin/qelto.png";
        QTest::newRow("beside the program wins") << true << true << "bin/qelto.png";
        QTest::newRow("installed") << false << true << "share/qelto/qelto.png";
        QTest::newRow("nowhere: beside the program") << false << false << "bin/qelto.png";
    }
    void icon_lookup()
    {
        QFETCH(bool, beside_program);
        QFETCH(bool, installed);
        QFETCH(QString, expected);
        QTemporaryDir prefix;
        const QDir root(prefix.path());
        QVERIFY(root.mkpath(QStringLiteral("bin")) && root.mkpath(QStringLiteral("share/qelto")));
        if (beside_program)
            QVERIFY(write_text_file(root.filePath(QStringLiteral("bin/qelto.png")), "png"));
        if (installed)
            QVERIFY(write_text_file(root.filePath(QStringLiteral("share/qelto/qelto.png")), "png"));
        set_app_dir_for_testing(root.filePath(QStringLiteral("bin")));
        QCOMPARE(get_icon_path(QStringLiteral("qelto.png")), root.filePath(expected));
    }
};

QTEST_GUILESS_MAIN(TestAppPaths)
#include "test_app_paths.moc"
