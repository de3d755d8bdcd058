// Files another program holds open, which Windows refuses to the program:
// the old package, a document, the new package before it takes the
// target's name and a staged copy, each held once for less than the program
// keeps trying (the run goes through) and once for longer (a message naming
// the file and the other program, nothing lost, nothing left behind). Only
// Windows refuses files on those grounds.
#include "packaging/common/file_in_use.h"
#include "support/core/document_fixtures.h"
#include "support/window/run_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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
// Past the new package's rename, which gives up after the retry time, and
// over well before its removal, tried as long again, gives up.
constexpr int PAST_RENAME_HOLD_MS = IN_USE_RETRY_TIME.count() * 3 / 2;

// What the other program lets the program do with the file meanwhile
// (removing or renaming it never).
enum class Sharing {
    nothing,
    reading,
    reading_and_writing, // a scanner looking at a file still being written
};

QString sharing_argument(Sharing sharing)
{
    switch (sharing) {
    case Sharing::nothing: return QStringLiteral("none");
    case Sharing::reading: return QStringLiteral("read");
    case Sharing::reading_and_writing: return QStringLiteral("read-write");
    }
    Q_UNREACHABLE();
}

// Another program holding `path` open for `milliseconds`, from the moment
// the constructor returns.
class Holder {
public:
    Holder(const QString& path, int milliseconds, Sharing sharing)
    {
        process_.start(
            QDir(qEnvironmentVariable("QELTO_TEST_BINARY_DIR")).filePath(QStringLiteral("tests/file_holder")),
            {QDir::toNativeSeparators(path), QString::number(milliseconds), sharing_argument(sharing)});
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
        Holder holder(target, held_long ? LONG_HOLD_MS : SHORT_HOLD_MS, Sharing::reading);
        QVERIFY(holder.held());
        run.generate_button()->click();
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
        Holder holder(run.word, held_long ? LONG_HOLD_MS : SHORT_HOLD_MS, Sharing::nothing);
        QVERIFY(holder.held());
        run.generate_button()->click();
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

    // A scanner looks at the new package, still under its temporary name
    // beside the target, as the last of it is written; the old package
    // went as the run's order has it.
    void new_package_held_data()
    {
        QTest::addColumn<int>("hold_ms");
        QTest::newRow("let go within the rename's retries") << SHORT_HOLD_MS;
        QTest::newRow("held past them, let go within its removal's") << PAST_RENAME_HOLD_MS;
        // Windows removes no file another program holds: the log names it.
        QTest::newRow("held past both") << LONG_HOLD_MS;
    }
    void new_package_held()
    {
        QFETCH(int, hold_ms);
        std::unique_ptr<Holder> holder;
        QString held_draft;
        RunFixture run([&](AppEnvironment& environment) {
            environment.archive_writer = [&](const PackageDraft& draft, const QString& temp_dir,
                                             const SourceDigests& sources, const Secret* password,
                                             const ArchiveCallbacks& callbacks, Failure* failure) {
                ArchiveCallbacks holding = callbacks;
                holding.entry_written = [&](const QString& entry_name, int written, int total) {
                    if (callbacks.entry_written)
                        callbacks.entry_written(entry_name, written, total);
                    if (written < total)
                        return;
                    // Only the central directory is left to write before the
                    // read-back and the rename: the draft is the run's own file.
                    held_draft = draft.path();
                    // The holder's process belongs to the test's thread.
                    QMetaObject::invokeMethod(
                        qApp,
                        [&] { holder = std::make_unique<Holder>(held_draft, hold_ms, Sharing::reading_and_writing); },
                        Qt::BlockingQueuedConnection);
                };
                return write_package(draft, temp_dir, sources, password, holding, failure);
            };
        });
        const QString target = run.target();
        QVERIFY(write_text_file(target, "old package"));
        run.dialogs().queue_save_file(target);
        run.dialogs().queue_question(true);
        run.set_password(PASSWORD);
        run.generate_button()->click();
        QVERIFY(!held_draft.isEmpty());
        QVERIFY(holder && holder->held());
        holder->let_go();
        QStringList left = QDir(run.out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                   | QDir::NoDotAndDotDot);
        const QString log = run.log();
        if (hold_ms == SHORT_HOLD_MS) {
            QCOMPARE(run.boxes().last().title, QStringLiteral("成功"));
            QVERIFY2(log.contains(QStringLiteral("[INFO] 投标文件校验通过：3 个文件")), qPrintable(log));
            QCOMPARE(read_package(target, PASSWORD).size(), 3);
            QCOMPARE(left, QStringList{QFileInfo(target).fileName()});
            return;
        }
        QCOMPARE(run.boxes().last().title, QStringLiteral("错误"));
        QVERIFY2(log.contains(QStringLiteral("[ERROR] AES 加密失败: ") + in_use_description(target)), qPrintable(log));
        // The old package is where the WARNING line says, in the trash or
        // beside the target.
        const QString old_place = run.old_package_place(target);
        QVERIFY2(!old_place.isEmpty(), qPrintable(log));
        QCOMPARE(read_all(old_place), QByteArray("old package"));
        left.removeAll(QFileInfo(old_place).fileName());
        if (hold_ms == LONG_HOLD_MS) {
            QVERIFY2(log.contains(QStringLiteral("临时文件未能删除: %1（%2）")
                                      .arg(QDir::toNativeSeparators(held_draft), in_use_description(held_draft))),
                     qPrintable(log));
            QCOMPARE(left, QStringList{QFileInfo(held_draft).fileName()});
            QVERIFY(QFile::remove(held_draft));
        } else {
            QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(','))));
        }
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
            environment.archive_writer = [&](const PackageDraft& draft, const QString& temp_dir,
                                             const SourceDigests& sources, const Secret* password,
                                             const ArchiveCallbacks& callbacks, Failure* failure) {
                const bool written = write_package(draft, temp_dir, sources, password, callbacks, failure);
                held = QDir(temp_dir).filePath(QStringLiteral("投标报价一览表.docx"));
                // The holder's process belongs to the test's thread, which
                // keeps turning its events while the run goes on.
                QMetaObject::invokeMethod(
                    qApp,
                    [&] {
                        holder = std::make_unique<Holder>(held, held_long ? LONG_HOLD_MS : SHORT_HOLD_MS,
                                                          Sharing::reading);
                    },
                    Qt::BlockingQueuedConnection);
                return written && holder->held();
            };
        });
        const QString target = run.target();
        run.dialogs().queue_save_file(target);
        run.set_password(PASSWORD);
        run.generate_button()->click();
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
