// Writing under faults of the file system: a disk that fills up while the
// package or a staged copy is written, a target folder that cannot take a file.
#include "app/logging.h"
#include "support/document_fixtures.h"
#include "app/archive_log.h"
#include "packaging/archive_writer.h"
#include "packaging/staging.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A small tmpfs, mounted for one test where the machine lets us mount.
class SmallFilesystem {
public:
    explicit SmallFilesystem(const QString& mount_point, const QString& size)
        : mount_point_(mount_point)
    {
        QDir().mkpath(mount_point_);
        mounted_ = QProcess::execute(QStringLiteral("mount"),
                                     {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                      QStringLiteral("size=") + size, QStringLiteral("tmpfs"), mount_point_})
            == 0;
    }
    ~SmallFilesystem()
    {
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {mount_point_});
    }
    bool mounted() const { return mounted_; }

private:
    QString mount_point_;
    bool mounted_ = false;
};

QString read_log(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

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
        SmallFilesystem small(work.filePath(QStringLiteral("small")), QStringLiteral("2m"));
        if (!small.mounted())
            QSKIP("this machine does not let the test mount a small file system (needs root and mount rights)");
        const QString save_path = work.filePath(QStringLiteral("small/package.qelto"));

        bool ok = true;
        ArchiveFailure failure;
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
        const QStringList left = QDir(work.filePath(QStringLiteral("small")))
                                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(',')));
        const QString log = read_log(log_path_);
        const QString marker = encrypted ? QStringLiteral("[ERROR] AES 加密失败: ") : QStringLiteral("[ERROR] 明文打包失败: ");
        QVERIFY2(log.contains(marker), qPrintable(log));
        // The description follows on the next line.
        const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.size() >= 2, qPrintable(log));
    }

    void copy_into_a_full_disk_is_described()
    {
        QTemporaryDir work;
        const QString source = work.filePath(QStringLiteral("small.docx"));
        // Small enough to stay in the file's buffer until it is flushed.
        QVERIFY(write_random_file(source, 1000, 6));
        SmallFilesystem small(work.filePath(QStringLiteral("small")), QStringLiteral("64k"));
        if (!small.mounted())
            QSKIP("this machine does not let the test mount a small file system (needs root and mount rights)");
        // Fill it, so the copy's only bytes find no room.
        write_random_file(work.filePath(QStringLiteral("small/filler")), 1 << 20, 7);
        const QString target = work.filePath(QStringLiteral("small/copy.docx"));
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
        ArchiveFailure failure;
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
