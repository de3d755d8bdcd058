// Whether two paths name one file: the same path, another name of it (a hard
// link, a symbolic link either way), two files alike in content, and paths
// at which nothing exists.
#include "packaging/target/same_file.h"
#include "support/core/document_fixtures.h"
#include "support/core/platform_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestSameFile : public QObject {
    Q_OBJECT
private slots:
    void same_file_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("symbolic_links");
        QTest::addColumn<bool>("same");
        QTest::newRow("the same path") << "盖章.pdf"
                                       << "盖章.pdf" << false << true;
        QTest::newRow("the same file by another spelling") << "盖章.pdf"
                                                           << "sub/../盖章.pdf" << false << true;
        QTest::newRow("a hard link") << "盖章.pdf"
                                     << "hard.qelto" << false << true;
        QTest::newRow("a hard link, the other way") << "hard.qelto"
                                                    << "盖章.pdf" << false << true;
        QTest::newRow("a symbolic link to the first") << "盖章.pdf"
                                                      << "link.qelto" << true << true;
        QTest::newRow("a symbolic link to the second") << "link.qelto"
                                                       << "盖章.pdf" << true << true;
        QTest::newRow("a symbolic link to a symbolic link") << "link of link.qelto"
                                                            << "hard.qelto" << true << true;
        // Windows names a file whatever the letter case; POSIX names none by
        // the other case here.
#ifdef _WIN32
        const bool case_folded = true;
#else
        const bool case_folded = false;
#endif
        QTest::newRow("the same name in other letter case") << "盖章.pdf"
                                                            << "盖章.PDF" << false << case_folded;
        QTest::newRow("two files of the same content") << "盖章.pdf"
                                                       << "copy.pdf" << false << false;
        QTest::newRow("two different files") << "盖章.pdf"
                                             << "other.docx" << false << false;
        QTest::newRow("a symbolic link to another file") << "link.qelto"
                                                         << "other.docx" << true << false;
        QTest::newRow("a missing path") << "盖章.pdf"
                                        << "gone.pdf" << false << false;
        QTest::newRow("a missing path and itself") << "gone.pdf"
                                                   << "gone.pdf" << false << false;
        QTest::newRow("a dangling symbolic link and its missing end") << "dangling.qelto"
                                                                      << "gone.pdf" << true << false;
        QTest::newRow("a dangling symbolic link and itself") << "dangling.qelto"
                                                             << "dangling.qelto" << true << false;
        QTest::newRow("an empty path") << ""
                                       << "盖章.pdf" << false << false;
    }
    void same_file()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, symbolic_links);
        QFETCH(bool, same);
        if (symbolic_links)
            SKIP_WITHOUT_SYMBOLIC_LINKS();

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QDir folder(dir.path());
        const QString pdf = folder.filePath(QStringLiteral("盖章.pdf"));
        QVERIFY(write_random_file(pdf, 4096, 3));
        QVERIFY(QFile::copy(pdf, folder.filePath(QStringLiteral("copy.pdf"))));
        QVERIFY(write_text_file(folder.filePath(QStringLiteral("other.docx")), "editable"));
        QVERIFY(folder.mkpath(QStringLiteral("sub")));
        QVERIFY(make_hard_link(pdf, folder.filePath(QStringLiteral("hard.qelto"))));
        if (symbolic_links) {
            QVERIFY(QFile::link(pdf, folder.filePath(QStringLiteral("link.qelto"))));
            QVERIFY(QFile::link(folder.filePath(QStringLiteral("link.qelto")),
                                folder.filePath(QStringLiteral("link of link.qelto"))));
            QVERIFY(QFile::link(folder.filePath(QStringLiteral("gone.pdf")),
                                folder.filePath(QStringLiteral("dangling.qelto"))));
        }

        const auto path = [&folder](const QString& name) { return name.isEmpty() ? name : folder.filePath(name); };
        QCOMPARE(is_same_file(path(first), path(second)), same);
    }
};

QTEST_MAIN(TestSameFile)
#include "test_same_file.moc"
