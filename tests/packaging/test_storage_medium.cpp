// The writers on a medium that stores bad bytes (tests/medium_fs): a FUSE
// file system whose page cache keeps the good bytes the writer handed over
// while the folder behind it holds one byte flipped. A read-back served
// from the cache would pass; the writer must flush the package, have the
// read-back fetch it from the medium, and fail. It also sees the package's
// fsync reach the file system before the read-back, and a failing fsync end
// the run as a write failure.
#include "packaging/archive_writer.h"
#include "packaging/common/medium.h"
#include "support/core/document_fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#ifndef _WIN32
#include <sys/stat.h>
#endif

Q_DECLARE_METATYPE(ArchiveCodec)

namespace {

const QString PACKAGE_NAME = QStringLiteral("投标文件_20240102030405.qelto");
const QString DRAFT_PREFIX = QStringLiteral(".qelto-draft-");
const QString PASSWORD = QStringLiteral("Bid_2024!Pass");
// Inside the first entry's data: "bid.pdf" comes first in the package and
// its 300 KiB do not compress.
constexpr qint64 FLIP_AT = 150000;
constexpr qint64 FIRST_ENTRY_SIZE = 300 * 1024;

struct MountSettings {
    QString flip_prefix = PACKAGE_NAME; // a file written under the package's own name
    bool fail_fsync = false;
};

#ifndef _WIN32
dev_t device_of(const QString& path)
{
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_dev;
}
#endif

// One mount of the file system over a fresh folder, unmounted when it goes.
class BadMedium {
public:
    BadMedium() = default;
    BadMedium(const BadMedium&) = delete;
    BadMedium& operator=(const BadMedium&) = delete;
    ~BadMedium() { unmount(); }

    // Empty on success, else why the file system could not be mounted.
    QString mount(const MountSettings& settings)
    {
#ifdef _WIN32
        Q_UNUSED(settings);
        return QStringLiteral("no FUSE on Windows");
#else
        if (!root_.isValid())
            return QStringLiteral("no temporary folder");
        mount_point_ = root_.filePath(QStringLiteral("mnt"));
        backing_ = root_.filePath(QStringLiteral("backing"));
        log_path_ = root_.filePath(QStringLiteral("fsync.log"));
        staging_ = root_.filePath(QStringLiteral("qelto_staging"));
        if (!QDir().mkdir(mount_point_) || !QDir().mkdir(backing_) || !QDir().mkdir(staging_))
            return QStringLiteral("cannot make the folders in %1").arg(root_.path());
        QString options = QStringLiteral("backing=%1,flip_at=%2,fsync_log=%3,flip_prefix=%4")
                              .arg(backing_)
                              .arg(FLIP_AT)
                              .arg(log_path_, settings.flip_prefix);
        if (settings.fail_fsync)
            options += QStringLiteral(",fail_fsync");
        daemon_.setProcessChannelMode(QProcess::MergedChannels);
        daemon_.start(qEnvironmentVariable("QELTO_BAD_MEDIUM_FS"),
                      {mount_point_, QStringLiteral("-f"), QStringLiteral("-o"), options});
        if (!daemon_.waitForStarted(10000))
            return QStringLiteral("the file system did not start: %1").arg(daemon_.errorString());
        const dev_t outside = device_of(root_.path());
        QElapsedTimer waited;
        waited.start();
        while (device_of(mount_point_) == outside) {
            if (daemon_.state() == QProcess::NotRunning || waited.elapsed() > 10000) {
                daemon_.kill();
                daemon_.waitForFinished(5000);
                return QStringLiteral("the file system did not mount: %1")
                    .arg(QString::fromLocal8Bit(daemon_.readAll()).trimmed());
            }
            QTest::qWait(20);
        }
        mounted_ = true;
        if (!QDir().mkdir(out()))
            return QStringLiteral("cannot make a folder on the mount");
        return {};
#endif
    }

    bool unmount()
    {
        if (!mounted_)
            return true;
        mounted_ = false;
        const bool unmounted = QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), mount_point_})
                               == 0;
        if (!unmounted)
            QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-uz"), mount_point_});
        if (!daemon_.waitForFinished(10000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
        return unmounted;
    }

    // The folder on the mount the package goes to, and the same folder
    // in the backing folder, as the medium holds it.
    QString out() const
    {
        return QDir(mount_point_).filePath(QStringLiteral("out"));
    }
    QString backing_out() const
    {
        return QDir(backing_).filePath(QStringLiteral("out"));
    }
    QString save_path() const
    {
        return QDir(out()).filePath(PACKAGE_NAME);
    }
    const QString& mount_point() const
    {
        return mount_point_;
    }
    const QString& backing() const
    {
        return backing_;
    }
    const QString& staging() const
    {
        return staging_;
    }

    QStringList log() const
    {
        QFile file(log_path_);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir root_;
    QProcess daemon_;
    QString mount_point_;
    QString backing_;
    QString log_path_;
    QString staging_;
    bool mounted_ = false;
};

// Mounts or skips the test: the file system is not everywhere.
#define MOUNT_OR_SKIP(medium, settings)                                                                                \
    do {                                                                                                               \
        const QString why_not = (medium).mount(settings);                                                              \
        if (!why_not.isEmpty())                                                                                        \
            QSKIP(qPrintable(QStringLiteral("cannot mount the test file system: ") + why_not));                        \
    } while (false)

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void stage_documents(const QString& staging)
{
    QVERIFY(write_random_file(QDir(staging).filePath(QStringLiteral("bid.pdf")), FIRST_ENTRY_SIZE, 11));
    QVERIFY(write_random_file(QDir(staging).filePath(QStringLiteral("quote.docx")), 64 * 1024, 12));
    QVERIFY(write_random_file(QDir(staging).filePath(QStringLiteral("tech.docx")), 32 * 1024, 13));
}

bool write_package(const QString& save_path, const QString& staging, bool encrypted, const ArchiveOptions& options,
                   Failure& failure)
{
    if (!encrypted)
        return write_plain_archive(save_path, staging, {}, options, &failure);
    const Secret password = Secret::from_text(PASSWORD);
    return write_encrypted_archive(save_path, staging, password, {}, options, &failure);
}

int index_of(const QStringList& lines, const QString& line, int from = 0)
{
    return lines.indexOf(line, from);
}

} // namespace

class TestStorageMedium : public QObject {
    Q_OBJECT
    // Each writer once, and the empty package, which is written another way.
    static void add_writer_rows()
    {
        QTest::addColumn<ArchiveCodec>("codec");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("empty");
        QTest::newRow("libzip, plain") << ArchiveCodec::Libzip << false << false;
        QTest::newRow("libzip, encrypted") << ArchiveCodec::Libzip << true << false;
        QTest::newRow("parallel, plain") << ArchiveCodec::Parallel << false << false;
        QTest::newRow("parallel, encrypted") << ArchiveCodec::Parallel << true << false;
        QTest::newRow("empty package") << ArchiveCodec::Parallel << false << true;
    }

private slots:
    void initTestCase()
    {
#ifdef _WIN32
        QSKIP("the test file system is a FUSE one: Linux only");
#else
        if (qEnvironmentVariable("QELTO_BAD_MEDIUM_FS").isEmpty())
            QSKIP("the test file system was not built (libfuse 3 not found when configuring)");
        if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))
            QSKIP("no /dev/fuse on this machine");
        if (QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty())
            QSKIP("no fusermount3 (package fuse3)");
#endif
    }

    // The fixture itself: the cache serves the good bytes, the medium holds
    // the bad one.
    void a_plain_read_sees_the_cache_while_the_medium_holds_a_flipped_byte()
    {
        BadMedium medium;
        MOUNT_OR_SKIP(medium, MountSettings{});
        const QByteArray content = random_bytes(FIRST_ENTRY_SIZE, 21);
        QFile file(medium.save_path());
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        QCOMPARE(file.write(content), content.size());
        file.close();

        QCOMPARE(read_all(medium.save_path()), content);
        const QByteArray stored = read_all(QDir(medium.backing_out()).filePath(PACKAGE_NAME));
        QCOMPARE(stored.size(), content.size());
        QVERIFY(stored != content);
        QCOMPARE(stored.at(FLIP_AT), static_cast<char>(content.at(FLIP_AT) ^ 0xff));
        QByteArray repaired = stored;
        repaired[FLIP_AT] = content.at(FLIP_AT);
        QCOMPARE(repaired, content);
    }

    void committing_makes_the_next_read_come_from_the_medium()
    {
        BadMedium medium;
        MOUNT_OR_SKIP(medium, MountSettings{});
        const QByteArray content = random_bytes(FIRST_ENTRY_SIZE, 22);
        QVERIFY(write_text_file(medium.save_path(), content));
        QCOMPARE(read_all(medium.save_path()), content);

        QString reason;
        QVERIFY2(commit_to_medium(medium.save_path(), &reason), qPrintable(reason));
        const QByteArray read = read_all(medium.save_path());
        QCOMPARE(read.size(), content.size());
        QCOMPARE(read.at(FLIP_AT), static_cast<char>(content.at(FLIP_AT) ^ 0xff));
        const QStringList log = medium.log();
        const QString file = QStringLiteral("/out/") + PACKAGE_NAME;
        QVERIFY2(log.contains(QStringLiteral("fsync ") + file), qPrintable(log.join('\n')));
    }

    void committing_fails_when_the_medium_fails_the_flush()
    {
        BadMedium medium;
        MountSettings settings;
        settings.fail_fsync = true;
        MOUNT_OR_SKIP(medium, settings);
        QVERIFY(write_text_file(medium.save_path(), random_bytes(4096, 23)));
        QString reason;
        QVERIFY(!commit_to_medium(medium.save_path(), &reason));
        QVERIFY2(reason.contains(qt_error_string(EIO)), qPrintable(reason));
    }

    void writers_fail_on_a_medium_that_stores_bad_bytes_data()
    {
        QTest::addColumn<ArchiveCodec>("codec");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("bad_bytes");
        for (const bool bad_bytes : {true, false}) {
            const char* medium = bad_bytes ? "bad bytes" : "good bytes";
            QTest::addRow("libzip, plain, %s", medium) << ArchiveCodec::Libzip << false << bad_bytes;
            QTest::addRow("libzip, encrypted, %s", medium) << ArchiveCodec::Libzip << true << bad_bytes;
            QTest::addRow("parallel, plain, %s", medium) << ArchiveCodec::Parallel << false << bad_bytes;
            QTest::addRow("parallel, encrypted, %s", medium) << ArchiveCodec::Parallel << true << bad_bytes;
        }
    }
    void writers_fail_on_a_medium_that_stores_bad_bytes()
    {
        QFETCH(ArchiveCodec, codec);
        QFETCH(bool, encrypted);
        QFETCH(bool, bad_bytes);
        BadMedium medium;
        MountSettings settings;
        // The writer writes the package into its draft.
        settings.flip_prefix = bad_bytes ? DRAFT_PREFIX : QStringLiteral("no file has this name");
        MOUNT_OR_SKIP(medium, settings);
        stage_documents(medium.staging());
        ArchiveOptions options;
        options.codec = codec;
        Failure failure;
        const bool written = write_package(medium.save_path(), medium.staging(), encrypted, options, failure);
        if (!bad_bytes) {
            // The mount alone breaks nothing: the bad byte is what fails.
            QVERIFY2(written, qPrintable(failure.description + QLatin1Char('\n') + failure.details));
            QCOMPARE(entries(medium.out()), QStringList{PACKAGE_NAME});
            return;
        }
        QVERIFY2(!written, "the read-back passed on the cached bytes");
        QVERIFY2(failure.description.contains(QStringLiteral("bid.pdf")), qPrintable(failure.description));
        QVERIFY2(entries(medium.out()).isEmpty(), qPrintable(entries(medium.out()).join(',')));
        QVERIFY2(entries(medium.backing_out()).isEmpty(), qPrintable(entries(medium.backing_out()).join(',')));
    }

    void the_package_is_flushed_before_it_is_read_back_data()
    {
        add_writer_rows();
    }
    void the_package_is_flushed_before_it_is_read_back()
    {
        QFETCH(ArchiveCodec, codec);
        QFETCH(bool, encrypted);
        QFETCH(bool, empty);
        BadMedium medium;
        MountSettings settings;
        settings.flip_prefix = QStringLiteral("no file has this name");
        MOUNT_OR_SKIP(medium, settings);
        if (!empty)
            stage_documents(medium.staging());
        ArchiveOptions options;
        options.codec = codec;
        QStringList seen_before_read_back;
        bool hook_ran = false;
        options.after_close = [&](const QString&) {
            hook_ran = true;
            seen_before_read_back = medium.log();
        };
        Failure failure;
        QVERIFY2(write_package(medium.save_path(), medium.staging(), encrypted, options, failure),
                 qPrintable(failure.description));
        QVERIFY(hook_ran);

        // The draft was flushed before the read-back, and renamed onto the
        // target only after it; the folder's record of the name was flushed
        // last.
        const QStringList& before = seen_before_read_back;
        QVERIFY2(!before.filter(QRegularExpression(QStringLiteral("^fsync /out/\\.qelto-draft-"))).isEmpty(),
                 qPrintable(before.join('\n')));
        QVERIFY2(before.filter(QStringLiteral("rename ")).isEmpty(), qPrintable(before.join('\n')));
        const QStringList log = medium.log();
        const QString file = QStringLiteral("/out/") + PACKAGE_NAME;
        int renamed = -1;
        for (int i = 0; i < log.size(); ++i)
            if (log[i].startsWith(QStringLiteral("rename /out/.qelto-draft-"))
                && log[i].endsWith(QLatin1Char(' ') + file))
                renamed = i;
        QVERIFY2(renamed >= int(before.size()), qPrintable(log.join('\n')));
        QVERIFY2(index_of(log, QStringLiteral("fsyncdir /out"), renamed) > renamed, qPrintable(log.join('\n')));
        QCOMPARE(entries(medium.out()), QStringList{PACKAGE_NAME});
    }

    void a_failing_flush_is_a_write_failure_data()
    {
        add_writer_rows();
    }
    void a_failing_flush_is_a_write_failure()
    {
        QFETCH(ArchiveCodec, codec);
        QFETCH(bool, encrypted);
        QFETCH(bool, empty);
        BadMedium medium;
        MountSettings settings;
        settings.flip_prefix = QStringLiteral("no file has this name");
        settings.fail_fsync = true;
        MOUNT_OR_SKIP(medium, settings);
        if (!empty)
            stage_documents(medium.staging());
        ArchiveOptions options;
        options.codec = codec;
        bool read_back = false;
        options.after_close = [&](const QString&) { read_back = true; };
        Failure failure;
        QVERIFY(!write_package(medium.save_path(), medium.staging(), encrypted, options, failure));
        QVERIFY2(!read_back, "the package was read back after a failed flush");
        const QString expected = QStringLiteral("无法写入 %1: ").arg(QDir::toNativeSeparators(medium.save_path()));
        QVERIFY2(failure.description.startsWith(expected), qPrintable(failure.description));
        QVERIFY2(failure.description.contains(qt_error_string(EIO)), qPrintable(failure.description));
        QVERIFY2(!medium.log().filter(QRegularExpression(QStringLiteral("^fsync /out/\\.qelto-draft-"))).isEmpty(),
                 qPrintable(medium.log().join('\n')));
        QVERIFY2(entries(medium.out()).isEmpty(), qPrintable(entries(medium.out()).join(',')));
        QVERIFY2(entries(medium.backing_out()).isEmpty(), qPrintable(entries(medium.backing_out()).join(',')));
    }
};

QTEST_GUILESS_MAIN(TestStorageMedium)
#include "test_storage_medium.moc"
