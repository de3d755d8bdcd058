// Where the file dialogs open: in the user's Documents while the process
// stands in the program's own folder, where the toolkit would list the
// program's files; elsewhere where the toolkit opens them.
#include "app/window/dialog_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestDialogFolder : public QObject {
    Q_OBJECT
private slots:
    void folder_data()
    {
        QTest::addColumn<bool>("in_program_folder");
        QTest::newRow("standing in the program's folder") << true;
        QTest::newRow("standing elsewhere") << false;
    }
    void folder()
    {
        QFETCH(bool, in_program_folder);
        QTemporaryDir elsewhere;
        // Back before the folder goes: Windows keeps a folder a process stands in.
        const auto back = qScopeGuard([] { QDir::setCurrent(QCoreApplication::applicationDirPath()); });
        QVERIFY(QDir::setCurrent(in_program_folder ? QCoreApplication::applicationDirPath() : elsewhere.path()));
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(!documents.isEmpty());
        QCOMPARE(initial_dialog_folder(), in_program_folder ? documents : QString());
    }
};

QTEST_MAIN(TestDialogFolder)
#include "test_dialog_folder.moc"
