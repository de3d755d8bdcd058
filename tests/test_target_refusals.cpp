// What would make a run fail after the old package is gone is refused
// before anything is removed or staged, in a box naming the cause: a
// device name, a folder that is missing or cannot be written, a read-only
// old package, too little room on either drive, a name the file system
// cannot take, a target another window is writing. A drive that fills up
// only during the write is named in the log.
#include "app/startup/startup.h"
#include "packaging/archive_writer.h"
#include "packaging/packaging_job.h"
#include "packaging/target/reserved_names.h"
#include "packaging/target/target_lock.h"
#include "packaging/target/target_name.h"
#include "support/core/document_fixtures.h"
#include "support/core/platform_fixtures.h"
#include "support/core/small_drive.h"
#include "support/core/zip_readers.h"
#include "support/window/run_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The run has to accept this password, so that the refusals checked below come from the target and
// not from the password.
const QString PASSWORD = QStringLiteral("Abc123!@#");
using Kind = ScriptedDialogs::Kind;

// The run ended at the refusal: one warning box with `text`, the old
// package (when there was one) untouched, nothing staged, the fields kept.
void check_refused(RunFixture& run, const QString& text)
{
    // The count is checked first, since boxes[0] needs at least one entry. A failed check here
    // returns from this helper alone: the calling test carries on with its next line, though it is
    // already marked as failed.
    const auto boxes = run.boxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].kind, Kind::Warning);
    QCOMPARE(boxes[0].title, QStringLiteral("注意"));
    QVERIFY2(boxes[0].text.contains(text), qPrintable(boxes[0].text));
    QVERIFY(run.staging_folders().isEmpty());
    QVERIFY(!run.fields_emptied());
    // After a refusal the user must be able to pick another target and start again.
    QVERIFY(run.generate_button()->isEnabled());
    QVERIFY(run.progress.isEmpty());
}

} // namespace

class TestTargetRefusals : public QObject {
    Q_OBJECT
private slots:
    void device_name_as_the_package_is_refused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("CON") << "CON.qelto";
        QTest::newRow("nul") << "nul.qelto";
        QTest::newRow("com1 with more dots") << "com1.tar.qelto";
        QTest::newRow("COM superscript one") << QStringLiteral("COM\u00B9.qelto");
    }
    void device_name_as_the_package_is_refused()
    {
        QFETCH(QString, name);
        RunFixture run;
        run.dialogs().queue_save_file(run.target(name));
        run.set_password(PASSWORD);
        run.generate_button()->click();
        check_refused(run, QStringLiteral("文件名不能是 Windows 的设备名（如 CON、NUL、COM1）：\n") + name);
        QVERIFY2(run.log().contains(QStringLiteral("[WARNING] 无法保存到 ")), qPrintable(run.log()));
    }

    void missing_folder_is_refused()
    {
        RunFixture run;
        const QString folder = QDir(run.out).filePath(QStringLiteral("不存在"));
        run.dialogs().queue_save_file(QDir(folder).filePath(QStringLiteral("包.qelto")));
        run.set_password(PASSWORD);
        run.generate_button()->click();
        check_refused(run, QStringLiteral("保存位置的文件夹不存在：\n") + QDir::toNativeSeparators(folder));
        QVERIFY(!QFileInfo::exists(folder));
    }

    void unwritable_folder_is_refused()
    {
        RunFixture run;
        const SmallDrive drive(QDir(run.out).filePath(QStringLiteral("只读盘")), QStringLiteral("ro,size=64k"));
        if (!drive.mounted())
            QSKIP("no read-only drive can be mounted here");
        const QString folder = drive.folder();
        run.dialogs().queue_save_file(QDir(folder).filePath(QStringLiteral("包.qelto")));
        run.set_password(PASSWORD);
        run.generate_button()->click();
        check_refused(run, QStringLiteral("保存位置的文件夹不可写入：\n") + QDir::toNativeSeparators(folder));
    }

    void read_only_old_package_is_refused()
    {
#ifndef _WIN32
        QSKIP("the read-only attribute is Windows' own");
#endif
        RunFixture run;
        const QString target = run.target();
        QVERIFY(write_text_file(target, "old package"));
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ReadUser));
        run.dialogs().queue_save_file(target);
        run.set_password(PASSWORD);
        run.generate_button()->click();
        check_refused(run, QStringLiteral("旧文件带有只读属性，无法覆盖：\n") + QDir::toNativeSeparators(target));
        QCOMPARE(read_all(target), QByteArray("old package"));
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // Another window's run holds the target: this one is refused before
    // the overwrite question, and nothing changes; once that run is over
    // the target can be written.
    void a_target_another_window_writes_is_refused()
    {
        RunFixture run;
        const QString target = run.target();
        QVERIFY(write_text_file(target, "old package"));
        std::unique_ptr<TargetLock> other_window;
        QString reason;
        QCOMPARE(TargetLock::take(log_dir_path(), TargetLock::key_of(target), &other_window, &reason),
                 TargetLock::Attempt::taken);
        run.dialogs().queue_save_file(target);
        run.set_password(PASSWORD);
        run.generate_button()->click();
        check_refused(run, QStringLiteral("另一个窗口正在生成此文件，请等待其完成后再试：\n")
                               + QDir::toNativeSeparators(target));
        QCOMPARE(read_all(target), QByteArray("old package"));
        QCOMPARE(files_under(run.out), QStringList{QFileInfo(target).fileName()});
        QVERIFY2(run.log().contains(QStringLiteral("[WARNING] 另一个窗口正在生成此文件: ")), qPrintable(run.log()));

        other_window.reset();
        run.dialogs().queue_save_file(target);
        run.dialogs().queue_question(true);
        run.generate_button()->click();
        QCOMPARE(run.boxes().last().title, QStringLiteral("成功"));
        QVERIFY(read_all(target).startsWith("PK"));
    }

    // Two spellings of one target share its lock.
    void one_target_one_key()
    {
        const QTemporaryDir folder;
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("a"))));
        const QString target = folder.filePath(QStringLiteral("a/包.qelto"));
        QCOMPARE(TargetLock::key_of(folder.filePath(QStringLiteral("a/../a/包.qelto"))), TargetLock::key_of(target));
        QVERIFY(TargetLock::key_of(folder.filePath(QStringLiteral("a/包2.qelto"))) != TargetLock::key_of(target));
#ifndef _WIN32
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("a")), folder.filePath(QStringLiteral("link"))));
        QCOMPARE(TargetLock::key_of(folder.filePath(QStringLiteral("link/包.qelto"))), TargetLock::key_of(target));
#else
        QCOMPARE(TargetLock::key_of(folder.filePath(QStringLiteral("A/包.QELTO"))), TargetLock::key_of(target));
#endif
    }

    // Names a folder entry cannot hold, with room for the old package's
    // set-aside name, and paths the system cannot take.
    void names_the_file_system_cannot_take_data()
    {
        QTest::addColumn<QString>("relative"); // to a folder of the test's own
        QTest::addColumn<QString>("refusal");  // the start of the box's text; empty: none
                                               // The set-aside name adds ".旧文件-YYYYMMDD-HHMMSS-NN".
#ifdef _WIN32
        const int room = 255 - 23;
#else
        const int room = 255 - 29;
#endif
        QTest::newRow("a name that leaves room")
            << QString(room - 6, QLatin1Char('a')) + QStringLiteral(".qelto") << QString();
        QTest::newRow("a name one longer")
            << QString(room - 5, QLatin1Char('a')) + QStringLiteral(".qelto") << QStringLiteral("文件名过长");
        QTest::newRow("a folder name over 255")
            << QString(256, QLatin1Char('d')) + QStringLiteral("/包.qelto") << QStringLiteral("文件夹名过长");
#ifndef _WIN32
        QTest::newRow("Chinese, in bytes") << QString(80, QChar(0x5305)) + QStringLiteral(".qelto")
                                           << QStringLiteral("文件名过长（246 字节，最多 226 字节）");
        QString deep;
        for (int i = 0; i < 20; ++i)
            deep += QString(250, QLatin1Char('x')) + QLatin1Char('/');
        QTest::newRow("a path over 4096 bytes") << deep + QStringLiteral("包.qelto") << QStringLiteral("保存路径过长");
        QTest::newRow("a lone surrogate") << QStringLiteral("包") + QChar(0xd800) + QStringLiteral(".qelto")
                                          << QStringLiteral("系统无法按此路径保存文件");
#else
        QTest::newRow("a character Windows refuses")
            << QStringLiteral("包?.qelto") << QStringLiteral("文件名含有 Windows 不允许的字符");
#endif
    }
    void names_the_file_system_cannot_take()
    {
        QFETCH(QString, relative);
        QFETCH(QString, refusal);
        const QTemporaryDir folder;
        const QString refused = target_name_refusal(folder.filePath(relative));
        QVERIFY2(refusal.isEmpty() ? refused.isEmpty() : refused.startsWith(refusal), qPrintable(refused));
    }

    void a_name_too_long_is_refused_in_a_box()
    {
        RunFixture run;
        run.dialogs().queue_save_file(run.target(QString(240, QLatin1Char('n')) + QStringLiteral(".qelto")));
        run.set_password(PASSWORD);
        run.generate_button()->click();
        check_refused(run, QStringLiteral("文件名过长"));
        QCOMPARE(files_under(run.out), QStringList());
    }

    // The documents take 350 KiB: a drive of 128 KiB holds neither their
    // staged copies nor the package.
    void too_little_room_is_refused_data()
    {
        QTest::addColumn<bool>("temp_drive");
        QTest::newRow("the temporary folder's drive") << true;
        QTest::newRow("the target's drive") << false;
    }
    void too_little_room_is_refused()
    {
        QFETCH(bool, temp_drive);
        RunFixture run;
        const SmallDrive drive(temp_drive ? run.temp_root : QDir(run.out).filePath(QStringLiteral("小盘")),
                               QStringLiteral("size=128k"));
        if (!drive.mounted())
            QSKIP("no small drive can be mounted here");
        // A drive lent elsewhere (Windows) becomes the temporary folder.
        const QString folder = drive.folder();
        if (temp_drive && folder != run.temp_root)
            set_temp_folder(folder);
        const QString target = temp_drive ? run.target() : QDir(folder).filePath(QStringLiteral("包.qelto"));
        QVERIFY(write_text_file(target, "old package"));
        run.dialogs().queue_save_file(target);
        run.set_password(PASSWORD);
        run.generate_button()->click();
        // The box names the folder as the run found it.
        check_refused(run, QStringLiteral("磁盘空间不足：")
                               + QDir::toNativeSeparators(temp_drive ? QDir::tempPath() : folder));
        QCOMPARE(read_all(target), QByteArray("old package"));
    }

    // Room enough when the run starts, but the drive fills up before the
    // package is written: the log names the cause.
    void drive_filled_during_the_run()
    {
        QString folder;
        RunFixture run([&folder](AppEnvironment& environment) {
            environment.archive_writer = [&folder](const PackageDraft& draft, const QString& temp_dir,
                                                   const SourceDigests& sources, const Secret* password,
                                                   const ArchiveCallbacks& callbacks, Failure* failure) {
                // Another program takes all but a few KiB.
                QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
                if (filler.open(QIODevice::WriteOnly))
                    while (QStorageInfo(folder).bytesAvailable() > 16 * 1024 && filler.write(QByteArray(4096, 'f')) > 0)
                        filler.flush();
                return write_package(draft, temp_dir, sources, password, callbacks, failure);
            };
        });
        const SmallDrive drive(QDir(run.out).filePath(QStringLiteral("小盘")), QStringLiteral("size=4m"));
        if (!drive.mounted())
            QSKIP("no small drive can be mounted here");
        folder = drive.folder();
        const QString target = QDir(folder).filePath(QStringLiteral("包.qelto"));
        run.dialogs().queue_save_file(target);
        run.set_password(PASSWORD);
        run.generate_button()->click();
        QCOMPARE(run.boxes().last().text, QStringLiteral("文件生成失败，请查看日志。"));
        const QString log = run.log();
        QVERIFY2(log.contains(QStringLiteral("磁盘空间不足")), qPrintable(log));
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(run.staging_folders().isEmpty());
    }
};

// The fixture works with widgets such as the button, which need the QApplication this macro
// creates.
QTEST_MAIN(TestTargetRefusals)
#include "test_target_refusals.moc"
