// Files another program holds open, which Windows refuses to the program:
// the old package, a document and a staged copy, each held once for less
// than the program keeps trying (the run goes through) and once for longer
// (a message naming the file and the other program, nothing lost, nothing
// left behind). Only Windows refuses files on those grounds.
#include "packaging/file_in_use.h"
#include "support/app_internals.h"
#include "support/document_fixtures.h"
#include "support/run_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

const QString PASSWORD = QStringLiteral("Abc123!@#");

// Well inside the program's retry time, and well beyond it.
constexpr int SHORT_HOLD_MS = 250;
constexpr int LONG_HOLD_MS = 3000;
static_assert(SHORT_HOLD_MS < IN_USE_RETRY_TIME.count() && LONG_HOLD_MS > 2 * IN_USE_RETRY_TIME.count());

// Another program holding `path` open for `milliseconds`, from the moment
// the constructor returns.
class Holder {
public:
    Holder(const QString& path, int milliseconds, bool share_reading)
    {
        process_.start(
            QDir(qEnvironmentVariable("QELTO_TEST_BINARY_DIR")).filePath(QStringLiteral("tests/file_holder")),
            {QDir::toNativeSeparators(path), QString::number(milliseconds),
             share_reading ? QStringLiteral("read") : QStringLiteral("none")});
        held_ = process_.waitForReadyRead(30000) && process_.readLine().trimmed() == "HELD";
    }
    ~Holder() { process_.waitForFinished(30000); }
    bool held() const { return held_; }
    void let_go() { process_.waitForFinished(30000); }

private:
    QProcess process_;
    bool held_ = false;
};

void add_hold_rows()
{
    QTest::addColumn<bool>("held_long");
    QTest::newRow("let go within the retries") << false;
    QTest::newRow("held beyond them") << true;
}

} // namespace

class TestFilesInUse : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
#ifndef _WIN32
        QSKIP("only Windows refuses a file another program holds open");
#endif
    }

    void old_package_held_data()
    {
        add_hold_rows();
    }
    void old_package_held()
    {
        QFETCH(bool, held_long);
        RunFixture run;
        const QString target = run.target();
        QVERIFY(write_text_file(target, "old package"));
        run.dialogs().queue_save_file(target);
        run.dialogs().queue_question(true);
        run.set_password(PASSWORD);
        Holder holder(target, held_long ? LONG_HOLD_MS : SHORT_HOLD_MS, true);
        QVERIFY(holder.held());
        internals(run.app())._generate_package();
        const auto boxes = run.boxes();
        if (!held_long) {
            QCOMPARE(boxes.last().title, QStringLiteral("成功"));
            QCOMPARE(read_package(target, PASSWORD).size(), 3);
            return;
        }
        // The old package stays where it was, and nothing was staged.
        QCOMPARE(boxes.last().title, QStringLiteral("错误"));
        QCOMPARE(boxes.last().text, QStringLiteral("无法删除旧文件：\n") + in_use_description(target));
        holder.let_go();
        QCOMPARE(read_all(target), QByteArray("old package"));
        QVERIFY(run.staging_folders().isEmpty());
    }

    // A word processor shares the document it shows with nobody.
    void document_held_data()
    {
        add_hold_rows();
    }
    void document_held()
    {
        QFETCH(bool, held_long);
        RunFixture run;
        const QString target = run.target();
        run.dialogs().queue_save_file(target);
        run.set_password(PASSWORD);
        Holder holder(run.word, held_long ? LONG_HOLD_MS : SHORT_HOLD_MS, false);
        QVERIFY(holder.held());
        internals(run.app())._generate_package();
        const auto boxes = run.boxes();
        if (!held_long) {
            QCOMPARE(boxes.last().title, QStringLiteral("成功"));
            QCOMPARE(read_package(target, PASSWORD).size(), 3);
            return;
        }
        QCOMPARE(boxes.last().title, QStringLiteral("错误"));
        QCOMPARE(boxes.last().text, QStringLiteral("生成失败：") + in_use_description(run.word));
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(run.staging_folders().isEmpty());
    }

    // A scanner looks at a staged copy while the staging folder goes.
    void staged_copy_held_data()
    {
        add_hold_rows();
    }
    void staged_copy_held()
    {
        QFETCH(bool, held_long);
        std::unique_ptr<Holder> holder;
        QString held;
        RunFixture run([&](AppEnvironment& environment) {
            environment.archive_writer = [&](const QString& save_path, const QString& temp_dir,
                                             const SourceDigests& sources, const Secret* password,
                                             const ArchiveCallbacks& callbacks, Failure* failure) {
                const bool written = write_package(save_path, temp_dir, sources, password, callbacks, failure);
                held = QDir(temp_dir).filePath(QStringLiteral("投标报价一览表.docx"));
                // The holder's process belongs to the test's thread, which
                // keeps turning its events while the run goes on.
                QMetaObject::invokeMethod(
                    qApp,
                    [&] { holder = std::make_unique<Holder>(held, held_long ? LONG_HOLD_MS : SHORT_HOLD_MS, true); },
                    Qt::BlockingQueuedConnection);
                return written && holder->held();
            };
        });
        const QString target = run.target();
        run.dialogs().queue_save_file(target);
        run.set_password(PASSWORD);
        internals(run.app())._generate_package();
        QCOMPARE(run.boxes().last().title, QStringLiteral("成功"));
        const QString warning = QStringLiteral("[WARNING] 临时目录清理异常");
        if (!held_long) {
            QVERIFY(!run.log().contains(warning));
            QVERIFY(run.staging_folders().isEmpty());
            return;
        }
        const QString log = run.log();
        QVERIFY2(log.contains(warning), qPrintable(log));
        QVERIFY2(log.contains(in_use_description(held)), qPrintable(log));
        holder->let_go();
    }
};

QTEST_MAIN(TestFilesInUse)
#include "test_files_in_use.moc"
