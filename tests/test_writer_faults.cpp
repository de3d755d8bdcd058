// Writing under faults of the file system: a disk that fills up while the
// package or a staged copy is written, a target folder that cannot take a file.
// A real full disk needs a small file system, which only root may mount; the
// limit on the size of the files this process writes fails the same writes
// after N bytes for any user.
#include "app/startup/logging.h"
#include "app/window/archive_log.h"
#include "packaging/archive_writer.h"
#include "packaging/staging.h"
#include "support/core/archive_failure_prefix.h"
#include "support/core/document_fixtures.h"
#include "support/core/small_drive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

#ifndef _WIN32
// While it lives, no file this process writes grows past `bytes`: the write
// that would pass the limit fails (EFBIG, as a full disk fails with ENOSPC),
// root included. SIGXFSZ, which would end the process, is ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        const struct rlimit limited {
            std::min(bytes, previous_.rlim_max), previous_.rlim_max
        };
        applied_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool applied() const { return applied_; }

private:
    struct rlimit previous_ { };
    void (*previous_handler_)(int) = SIG_DFL;
    bool applied_ = false;
};

QStringList entries_of(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}
#endif

QString read_log(const QString& path)
{
    QFile file(path);
    // Text mode: log lines end in CR LF on Windows.
    return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

Q_DECLARE_METATYPE(ArchiveCodec)

class TestWriterFaults : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(log_dir_.isValid());
        log_path_ = log_dir_.filePath(QStringLiteral("faults.log"));
        QFile::remove(log_path_);
        QVERIFY(open_log_destination(log_path_, LogLevel::Info));
    }
    void cleanup() { close_log_destination(); }

    void disk_full_while_writing_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("encrypted") << true;
        QTest::newRow("plain") << false;
    }
    void disk_full_while_writing()
    {
        QFETCH(bool, encrypted);
        QTemporaryDir work;
        const QString staging = work.filePath(QStringLiteral("staging"));
        QDir().mkpath(staging);
        QVERIFY(write_random_file(QDir(staging).filePath(QStringLiteral("a投标文件_盖章版.pdf")), 6 << 20, 3));
        QVERIFY(write_random_file(QDir(staging).filePath(QStringLiteral("a投标文件_可编辑版.docx")), 1 << 20, 4));
        const SmallDrive small(work.filePath(QStringLiteral("small")), QStringLiteral("size=2m"));
        if (!small.mounted())
            QSKIP("this machine does not let the test mount a small file system (needs root and mount rights)");
        const QString save_path = QDir(small.folder()).filePath(QStringLiteral("package.qelto"));

        bool ok = true;
        Failure failure;
        if (encrypted) {
            const Secret password = Secret::from_text(QStringLiteral("Abc123"));
            ok = write_encrypted_archive(save_path, staging, password, {}, {}, &failure);
        } else {
            ok = write_plain_archive(save_path, staging, {}, {}, &failure);
        }
        QVERIFY(!ok);
        QVERIFY(!failure.description.isEmpty());
        // Logged as the window logs a writer's failure.
        log_archive_failure(encrypted, failure);
        // Neither the package nor libzip's temporary file stays behind.
        const QStringList left = QDir(small.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(',')));
        const QString log = read_log(log_path_);
        const QString marker = archive_failure_prefix(encrypted);
        QVERIFY2(log.contains(marker), qPrintable(log));
        // The description follows on the next line.
        const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.size() >= 2, qPrintable(log));
        // The cause in words the bidder reads, whatever the system's own are.
        QVERIFY2(failure.description.contains(QStringLiteral("磁盘空间不足")), qPrintable(failure.description));
    }

#ifndef _WIN32
    void writer_fails_after_n_bytes_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<ArchiveCodec>("codec");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("encrypted, at the first entry") << true << ArchiveCodec::Parallel << qint64(64 << 10);
        QTest::newRow("encrypted, in the last entry") << true << ArchiveCodec::Parallel << qint64(6500 << 10);
        QTest::newRow("plain, at the first entry") << false << ArchiveCodec::Parallel << qint64(64 << 10);
        QTest::newRow("plain, in the last entry") << false << ArchiveCodec::Parallel << qint64(6500 << 10);
        QTest::newRow("encrypted by libzip") << true << ArchiveCodec::Libzip << qint64(1 << 20);
        QTest::newRow("plain by libzip") << false << ArchiveCodec::Libzip << qint64(1 << 20);
    }
    void writer_fails_after_n_bytes()
    {
        QFETCH(bool, encrypted);
        QFETCH(ArchiveCodec, codec);
        QFETCH(qint64, limit);
        QTemporaryDir work;
        const QString staging = work.filePath(QStringLiteral("staging"));
        const QString out = work.filePath(QStringLiteral("out"));
        QDir().mkpath(staging);
        QDir().mkpath(out);
        // Random bytes do not compress: the package is about 7 MiB.
        QVERIFY(write_random_file(QDir(staging).filePath(QStringLiteral("a投标文件_盖章版.pdf")), 6 << 20, 3));
        QVERIFY(write_random_file(QDir(staging).filePath(QStringLiteral("a投标文件_可编辑版.docx")), 1 << 20, 4));
        const QString save_path = QDir(out).filePath(QStringLiteral("package.qelto"));
        QList<int> entries_written;
        ArchiveCallbacks callbacks;
        callbacks.entry_written = [&entries_written](const QString&, int written, int) { entries_written << written; };
        ArchiveOptions options;
        options.codec = codec;

        bool ok = true;
        Failure failure;
        {
            FileSizeLimit small_disk(static_cast<rlim_t>(limit));
            QVERIFY(small_disk.applied());
            if (encrypted) {
                const Secret password = Secret::from_text(QStringLiteral("Abc123"));
                ok = write_encrypted_archive(save_path, staging, password, callbacks, options, &failure);
            } else {
                ok = write_plain_archive(save_path, staging, callbacks, options, &failure);
            }
        }
        QVERIFY(!ok);
        // Logged as the window logs a writer's failure.
        log_archive_failure(encrypted, failure);
        QVERIFY(entries_written.size() < 2);
        // Neither the package nor libzip's temporary file stays behind.
        QVERIFY2(entries_of(out).isEmpty(), qPrintable(entries_of(out).join(',')));
        const QString log = read_log(log_path_);
        const QString marker = archive_failure_prefix(encrypted);
        const qsizetype at = log.indexOf(marker);
        QVERIFY2(at >= 0, qPrintable(log));
        QVERIFY2(log.mid(at + marker.size()).section(QLatin1Char('\n'), 0, 0).size() > 0, qPrintable(log));
        // The details follow on the next line.
        QVERIFY2(!log.mid(at).section(QLatin1Char('\n'), 1, 1).isEmpty(), qPrintable(log));
    }

    void copy_fails_after_n_bytes_data()
    {
        QTest::addColumn<qint64>("source_size");
        QTest::addColumn<qint64>("limit");
        // Small enough to stay in the file's buffer: the failure shows when
        // it is flushed.
        QTest::newRow("when flushed") << qint64(1000) << qint64(500);
        QTest::newRow("no room at all") << qint64(1000) << qint64(0);
        QTest::newRow("in the middle of a chunk") << qint64(3 << 20) << qint64(1536 << 10);
    }
    void copy_fails_after_n_bytes()
    {
        QFETCH(qint64, source_size);
        QFETCH(qint64, limit);
        QTemporaryDir work;
        const QString source = work.filePath(QStringLiteral("small.docx"));
        QVERIFY(write_random_file(source, source_size, 6));
        const QString target = work.filePath(QStringLiteral("copy.docx"));
        QString error;
        bool copied = true;
        {
            FileSizeLimit small_disk(static_cast<rlim_t>(limit));
            QVERIFY(small_disk.applied());
            copied = copy_document(source, target, &error);
        }
        QVERIFY(!copied);
        QVERIFY2(
            error.startsWith(QStringLiteral("无法写入 ") + QDir::toNativeSeparators(target) + QStringLiteral(": ")),
            qPrintable(error));
        QVERIFY2(error.size() > (QStringLiteral("无法写入 : ") + target).size(), qPrintable(error));
        QVERIFY(!QFileInfo::exists(target));
    }
#endif

    void copy_into_a_full_disk_is_described()
    {
        QTemporaryDir work;
        const QString source = work.filePath(QStringLiteral("small.docx"));
        // Small enough to stay in the file's buffer until it is flushed.
        QVERIFY(write_random_file(source, 1000, 6));
        const SmallDrive small(work.filePath(QStringLiteral("small")), QStringLiteral("size=64k"));
        if (!small.mounted())
            QSKIP("this machine does not let the test mount a small file system (needs root and mount rights)");
        // Fill it, so the copy's only bytes find no room.
        write_random_file(QDir(small.folder()).filePath(QStringLiteral("filler")), 1 << 20, 7);
        const QString target = QDir(small.folder()).filePath(QStringLiteral("copy.docx"));
        QString error;
        QVERIFY(!copy_document(source, target, &error));
        QVERIFY2(error.startsWith(QStringLiteral("无法写入 ")), qPrintable(error));
        QVERIFY(!QFileInfo::exists(target));
    }

    void target_folder_that_cannot_hold_a_file_data()
    {
        QTest::addColumn<QString>("relative_target");
        QTest::newRow("missing folder") << QStringLiteral("missing/package.qelto");
        QTest::newRow("folder is a file") << QStringLiteral("plain_file/package.qelto");
    }
    void target_folder_that_cannot_hold_a_file()
    {
        QFETCH(QString, relative_target);
        QTemporaryDir work;
        const QString staging = work.filePath(QStringLiteral("staging"));
        QDir().mkpath(staging);
        QVERIFY(write_random_file(QDir(staging).filePath(QStringLiteral("x.pdf")), 1000, 5));
        QVERIFY(write_text_file(work.filePath(QStringLiteral("plain_file")), "not a folder"));
        const QString save_path = work.filePath(relative_target);
        const Secret password = Secret::from_text(QStringLiteral("Abc123"));
        Failure failure;
        QVERIFY(!write_encrypted_archive(save_path, staging, password, {}, {}, &failure));
        QVERIFY(!QFileInfo::exists(save_path));
        log_archive_failure(true, failure);
        QVERIFY(read_log(log_path_).contains(QStringLiteral("[ERROR] AES 加密失败: ")));
    }

private:
    QTemporaryDir log_dir_;
    QString log_path_;
};

QTEST_GUILESS_MAIN(TestWriterFaults)
#include "test_writer_faults.moc"
