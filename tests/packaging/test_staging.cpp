// The staging folder of a run, the copies into it and its removal.

#include "packaging/staging.h"
#include "support/core/document_fixtures.h"
#include "support/core/file_flags.h"
#include "support/core/platform_fixtures.h"
#include "support/core/small_drive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <future>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

void write_file(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

#ifndef _WIN32
struct stat status_of(const QString& path)
{
    struct stat status { };
    ::stat(QFile::encodeName(path).constData(), &status);
    return status;
}
#endif

// A process that ends at once, and one that runs until it is killed (it
// waits for input that never comes).
void start_short_process(QProcess& process)
{
#ifdef _WIN32
    process.start(QStringLiteral("cmd"), {QStringLiteral("/c"), QStringLiteral("exit")});
#else
    process.start(QStringLiteral("sleep"), {QStringLiteral("0.1")});
#endif
}

void start_waiting_process(QProcess& process)
{
#ifdef _WIN32
    process.start(QStringLiteral("cmd"), {QStringLiteral("/k")});
#else
    process.start(QStringLiteral("cat"), {});
#endif
}

// Asked without the code under test.
bool process_exists(qint64 pid)
{
#ifdef _WIN32
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return false;
    const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
#else
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
#endif
}

} // namespace

class TestStaging : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> work_;

    QString path(const QString& name) const { return work_->filePath(name); }

private slots:
    void init()
    {
        work_ = std::make_unique<QTemporaryDir>();
        QVERIFY(work_->isValid());
    }

    void staging_folder_is_fresh_and_private()
    {
        QString error;
        const QString first = create_staging_folder(&error);
        const QString second = create_staging_folder(&error);
        QVERIFY2(!first.isEmpty() && !second.isEmpty(), qPrintable(error));
        const auto cleanup = qScopeGuard([&] {
            QDir(first).removeRecursively();
            QDir(second).removeRecursively();
        });

        QVERIFY(first != second);
        for (const QString& folder : {first, second}) {
            const QFileInfo info(folder);
            QVERIFY(info.isDir());
            QCOMPARE(QDir::cleanPath(info.absolutePath()), QDir::cleanPath(QDir::tempPath()));
            QVERIFY2(info.fileName().startsWith(QStringLiteral("qelto_")), qPrintable(info.fileName()));
            QVERIFY(info.fileName().size() > 6);
            QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
#ifndef _WIN32
            QCOMPARE(status_of(folder).st_mode & 07777, mode_t(0700));
#endif
        }
    }

    void staging_folder_failure_is_described()
    {
        const auto restore = qScopeGuard([] { restore_temp_folder(); });
        const QString previous_directory = QDir::currentPath();
        const auto back = qScopeGuard([&] { QDir::setCurrent(previous_directory); });
        QVERIFY(QDir::setCurrent(work_->path()));
        set_temp_folder(path(QStringLiteral("no such folder")));
        QString error;
        QVERIFY(create_staging_folder(&error).isEmpty());
        QVERIFY(!error.isEmpty());
        // Nothing may land in the working folder instead.
        QVERIFY(QDir::current().entryList({QStringLiteral("qelto_*")}, QDir::Dirs).isEmpty());
    }

    void abandoned_staging_folders_are_removed()
    {
        set_temp_folder(work_->path());
        const auto restore = qScopeGuard([] { restore_temp_folder(); });

        // A process that has ended: its id names a folder nobody uses.
        QProcess ended;
        start_short_process(ended);
        QVERIFY(ended.waitForStarted());
        const qint64 dead = ended.processId();
        QVERIFY(ended.waitForFinished());
        // A process that runs on: its folder is in use.
        QProcess running;
        start_waiting_process(running);
        QVERIFY(running.waitForStarted());
        const auto stop = qScopeGuard([&running] {
            running.kill();
            running.waitForFinished();
        });
        const QString own = QString::number(QCoreApplication::applicationPid());
        const QString abandoned = path(QStringLiteral("qelto_%1_Ab12Cd").arg(dead));
        const QStringList kept{path(QStringLiteral("qelto_%1_Ef34Gh").arg(own)), // this process's own run
                               path(QStringLiteral("qelto_%1_Ij56Kl").arg(running.processId())), // another's run
                               path(QStringLiteral("qelto_encrypt_tool")),                       // the log folder
                               path(QStringLiteral("qelto_Zz99Yy"))}; // not a staging name of ours
        for (const QString& folder : kept + QStringList{abandoned}) {
            QVERIFY(QDir().mkpath(folder));
            write_file(QDir(folder).filePath(QStringLiteral("copy.pdf")), "document");
        }
        if (process_exists(dead))
            QSKIP("the ended process's id was taken again at once");

        QCOMPARE(remove_abandoned_staging_folders(), QStringList{abandoned});
        QVERIFY(!QFileInfo::exists(abandoned));
        for (const QString& folder : kept)
            QVERIFY2(QFileInfo(QDir(folder).filePath(QStringLiteral("copy.pdf"))).isFile(), qPrintable(folder));
    }

    void copy_keeps_content_and_times_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("empty") << qsizetype(0);
        QTest::newRow("one byte") << qsizetype(1);
        QTest::newRow("exactly one chunk") << qsizetype(1 << 20);
        QTest::newRow("several chunks and a rest") << qsizetype((3 << 20) + 12345);
    }

    void copy_keeps_content_and_times()
    {
        QFETCH(qsizetype, size);
        const QByteArray content = random_bytes(size, 42);
        const QString source = path(QStringLiteral("示例科技投标文件.pdf"));
        const QString target = path(QStringLiteral("副本.pdf"));
        write_file(source, content);
#ifndef _WIN32
        // Times with nanoseconds, access time apart from modification time.
        const struct timespec times[2] = {{1600000000, 123456789}, { 1500000000, 987654321 }};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0), 0);
#else
        // Times with milliseconds, access time apart from modification time.
        const QDateTime accessed = QDateTime::fromMSecsSinceEpoch(1600000000123);
        const QDateTime modified = QDateTime::fromMSecsSinceEpoch(1500000000987);
        {
            QFile file(source);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(accessed, QFileDevice::FileAccessTime));
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
#endif

        QString error;
        QVERIFY2(copy_document(source, target, &error), qPrintable(error));
#ifndef _WIN32
        // Before reading the copy, which may move its access time.
        const struct stat copied = status_of(target);
        QCOMPARE(copied.st_mtim.tv_sec, times[1].tv_sec);
        QCOMPARE(copied.st_mtim.tv_nsec, times[1].tv_nsec);
        QCOMPARE(copied.st_atim.tv_sec, times[0].tv_sec);
        QCOMPARE(copied.st_atim.tv_nsec, times[0].tv_nsec);
#else
        const QFileInfo copied(target);
        QCOMPARE(copied.fileTime(QFileDevice::FileModificationTime), modified);
        QCOMPARE(copied.fileTime(QFileDevice::FileAccessTime), accessed);
#endif
        QCOMPARE(read_file(target), content);
    }

    void copy_replaces_an_existing_target()
    {
        const QString source = path(QStringLiteral("short.docx"));
        const QString target = path(QStringLiteral("target.docx"));
        write_file(source, "short");
        write_file(target, random_bytes(5000, 1));
        QString error;
        QVERIFY2(copy_document(source, target, &error), qPrintable(error));
        QCOMPARE(read_file(target), QByteArray("short"));
    }

#ifndef _WIN32
    void copy_follows_a_link_to_a_file()
    {
        const QString source = path(QStringLiteral("real.pdf"));
        write_file(source, "linked content");
        QVERIFY(QFile::link(source, path(QStringLiteral("link.pdf"))));
        QString error;
        QVERIFY2(copy_document(path(QStringLiteral("link.pdf")), path(QStringLiteral("copy.pdf")), &error),
                 qPrintable(error));
        const QFileInfo copy(path(QStringLiteral("copy.pdf")));
        QVERIFY(!copy.isSymLink());
        QCOMPARE(read_file(copy.filePath()), QByteArray("linked content"));
    }
#endif

    void copy_failures_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("description_part");
        QTest::newRow("missing source") << QStringLiteral("gone.pdf") << QStringLiteral("copy.pdf")
                                        << QStringLiteral("gone.pdf");
        QTest::newRow("folder as source")
            << QStringLiteral("folder") << QStringLiteral("copy.pdf") << QStringLiteral("不是普通文件");
        QTest::newRow("target folder missing")
            << QStringLiteral("source.pdf") << QStringLiteral("nowhere/copy.pdf") << QStringLiteral("copy.pdf");
    }

    void copy_failures()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, description_part);
        write_file(path(QStringLiteral("source.pdf")), "content");
        QVERIFY(QDir(work_->path()).mkdir(QStringLiteral("folder")));

        QString error;
        QVERIFY(!copy_document(path(source), path(target), &error));
        QVERIFY2(error.contains(description_part), qPrintable(error));
        QVERIFY(!QFileInfo::exists(path(target)));
    }

    // The staging copy on a temporary drive that fills up: the description
    // names the cause, whatever words the system has for it.
    void copy_to_a_full_drive_says_so()
    {
        const QString drive_folder = path(QStringLiteral("small"));
        const SmallDrive drive(drive_folder, QStringLiteral("size=256k"));
        if (!drive.mounted())
            QSKIP("no small drive can be mounted here");
        write_file(path(QStringLiteral("source.pdf")), QByteArray(1024 * 1024, 'p'));
        const QString target = QDir(drive.folder()).filePath(QStringLiteral("copy.pdf"));
        QString error;
        QVERIFY(!copy_document(path(QStringLiteral("source.pdf")), target, &error));
        QVERIFY2(error.contains(QStringLiteral("磁盘空间不足")), qPrintable(error));
        QVERIFY(!QFileInfo::exists(target));
    }

    void name_too_long_keeps_percent_signs_of_the_folder_data()
    {
        QTest::addColumn<QString>("folder_name");
        QTest::newRow("%1") << QStringLiteral("pct%1dir");
        QTest::newRow("%2") << QStringLiteral("pct%2dir");
        QTest::newRow("%%") << QStringLiteral("pct%%dir");
        QTest::newRow("%4 and %3") << QStringLiteral("a%4b%3c");
    }
    void name_too_long_keeps_percent_signs_of_the_folder()
    {
        // A temporary folder may hold "%": the description shows it as it is.
        QFETCH(QString, folder_name);
        const QString folder = path(folder_name);
        QVERIFY(QDir().mkpath(folder));
        write_file(path(QStringLiteral("source.pdf")), "content");
        const QString name = QString(300, QLatin1Char('n')) + QStringLiteral(".pdf");
        QString error;
        QVERIFY(!copy_document(path(QStringLiteral("source.pdf")), QDir(folder).filePath(name), &error));
        QVERIFY2(error.contains(QStringLiteral("文件名过长")), qPrintable(error));
        QVERIFY2(error.startsWith(QStringLiteral("无法创建 ") + QDir::toNativeSeparators(folder) + QDir::separator()),
                 qPrintable(error));
#ifndef _WIN32
        const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
        QVERIFY2(error.endsWith(QStringLiteral("（304 字节，上限 %1 字节）").arg(limit)), qPrintable(error));
#endif
    }

#ifndef _WIN32
    void copy_refuses_a_named_pipe_without_waiting()
    {
        const QString pipe = path(QStringLiteral("pipe.pdf"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const QString target = path(QStringLiteral("copy.pdf"));

        QString error;
        std::promise<bool> done;
        std::future<bool> result = done.get_future();
        std::thread copier([&] { done.set_value(copy_document(pipe, target, &error)); });
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Open the other end so the stuck copy returns before failing.
            const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            copier.join();
            if (writer >= 0)
                ::close(writer);
            QFAIL("copying from a named pipe waited for a writer");
        }
        copier.join();
        QVERIFY(!result.get());
        QVERIFY2(error.contains(QStringLiteral("不是普通文件")), qPrintable(error));
        QVERIFY(!QFileInfo::exists(target));
    }
#endif

    void copy_stops_when_cancelled_data()
    {
        QTest::addColumn<int>("polls_before_cancel");
        QTest::newRow("at once") << 0;
        QTest::newRow("after two chunks") << 2;
    }

    void copy_stops_when_cancelled()
    {
        QFETCH(int, polls_before_cancel);
        const QString source = path(QStringLiteral("large.pdf"));
        const QString target = path(QStringLiteral("copy.pdf"));
        write_file(source, random_bytes(5 << 20, 3));

        int polls = 0;
        QString error;
        QVERIFY(!copy_document(source, target, &error, [&] { return polls++ >= polls_before_cancel; }));
        QCOMPARE(polls, polls_before_cancel + 1);
        QCOMPARE(error, QStringLiteral("复制已取消"));
        QVERIFY(!QFileInfo::exists(target));
    }

    void remove_tree_removes_everything()
    {
        const QString root = path(QStringLiteral("qelto_run"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/子目录/更深")));
        write_file(root + QStringLiteral("/投标报价一览表.docx"), "a");
        write_file(root + QStringLiteral("/.hidden"), "b");
        write_file(root + QStringLiteral("/子目录/更深/file.pdf"), "c");
#ifndef _WIN32
        // A link out of the tree goes, what it points to stays.
        const QString outside = path(QStringLiteral("outside"));
        QVERIFY(QDir().mkdir(outside));
        write_file(outside + QStringLiteral("/keep.txt"), "keep");
        QVERIFY(QFile::link(outside, root + QStringLiteral("/link_out")));
#endif
        QString error;
        QVERIFY2(remove_folder_tree(root, &error), qPrintable(error));
        QVERIFY(!QFileInfo::exists(root));
#ifndef _WIN32
        QCOMPARE(read_file(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));
#endif
    }

    void remove_tree_of_nothing_succeeds()
    {
        QString error;
        QVERIFY(remove_folder_tree(path(QStringLiteral("never created")), &error));
    }

    void remove_tree_reports_what_stays()
    {
        // A file is no folder: it stays, and that is reported.
        const QString file = path(QStringLiteral("a file"));
        write_file(file, "x");
        QString error;
        QVERIFY(!remove_folder_tree(file, &error));
        QVERIFY2(error.contains(QStringLiteral("a file")), qPrintable(error));
        QVERIFY(QFileInfo::exists(file));
    }

#ifndef _WIN32
    void remove_tree_reports_a_protected_entry()
    {
        const QString root = path(QStringLiteral("qelto_locked"));
        const QString locked = root + QStringLiteral("/locked");
        QVERIFY(QDir().mkpath(locked));
        write_file(locked + QStringLiteral("/held.docx"), "x");
        // Permissions do not stop root; an immutable folder stops everybody.
        const bool as_root = ::geteuid() == 0;
#ifdef __linux__
        if (as_root) {
            QString problem;
            if (!set_immutable(locked, true, &problem))
                QSKIP(qPrintable(QStringLiteral("cannot make a folder immutable here: ") + problem));
        }
#else
        if (as_root)
            QSKIP("permissions do not stop root");
#endif
        if (!as_root)
            QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
        const auto unlock = qScopeGuard([&] {
#ifdef __linux__
            if (as_root)
                set_immutable(locked, false);
#endif
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        QString error;
        QVERIFY(!remove_folder_tree(root, &error));
        QVERIFY2(error.contains(QStringLiteral("held.docx")), qPrintable(error));
    }
#endif
};

QTEST_GUILESS_MAIN(TestStaging)
#include "test_staging.moc"
