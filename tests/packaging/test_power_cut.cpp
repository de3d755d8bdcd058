// A power cut at any moment of a run, on a drive that keeps only what was
// flushed to it. The run writes through the tests' FUSE file system, which
// journals every change; the journal is then cut after each of its records
// and the drive rebuilt as the cut would leave it, twice: with the names
// whose folder was flushed since (what the drive must keep), and with every
// name change reaching the drive but no data that was not flushed (a drive
// that writes its folders early). Either way the target names nothing, the
// old package, or the new package whole; and the old package is whole
// somewhere on the drive.
#include "packaging/input/rules.h"
#include "packaging/packaging_job.h"
#include "support/core/document_fixtures.h"
#include "support/core/platform_fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <optional>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// One change the drive was asked for, as journalled.
struct Record {
    QString kind;
    QString path;
    QString to; // rename, link
    qint64 offset = 0;
    qint64 size = 0; // write: the bytes' length; truncate: the new size
    QByteArray data;
};

QList<Record> read_journal(const QString& path)
{
    QFile file(path);
    QList<Record> records;
    if (!file.open(QIODevice::ReadOnly))
        return records;
    const QByteArray all = file.readAll();
    qsizetype at = 0;
    while (at < all.size()) {
        const qsizetype end = all.indexOf('\n', at);
        const QStringList fields = QString::fromUtf8(all.mid(at, end - at)).split(QLatin1Char('\t'));
        at = end + 1;
        Record record;
        record.kind = fields.value(0);
        record.path = fields.value(1);
        if (record.kind == QLatin1String("rename") || record.kind == QLatin1String("link"))
            record.to = fields.value(2);
        if (record.kind == QLatin1String("truncate"))
            record.size = fields.value(2).toLongLong();
        if (record.kind == QLatin1String("write")) {
            record.offset = fields.value(2).toLongLong();
            record.size = fields.value(3).toLongLong();
            record.data = all.mid(at, record.size);
            at += record.size + 1;
        }
        records.append(record);
    }
    return records;
}

QString folder_of(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The journal replayed: which file each record touched, and each file's
// bytes as of every flush.
class Replay {
public:
    explicit Replay(const QList<Record>& records)
        : records_(records)
    {
        QHash<QString, int> live; // path → file
        QList<QByteArray> content;
        for (int i = 0; i < records.size(); ++i) {
            const Record& record = records[i];
            int file = -1;
            if (record.kind == QLatin1String("create")) {
                file = static_cast<int>(content.size());
                content.append(QByteArray());
                synced_.append(QList<std::pair<int, QByteArray>>());
                live.insert(record.path, file);
            } else if (record.kind == QLatin1String("rename") || record.kind == QLatin1String("link")) {
                file = live.value(record.path, -1);
                if (file >= 0) {
                    live.insert(record.to, file);
                    if (record.kind == QLatin1String("rename"))
                        live.remove(record.path);
                }
            } else if (record.kind == QLatin1String("unlink")) {
                file = live.value(record.path, -1);
                live.remove(record.path);
            } else if (record.kind == QLatin1String("fsyncdir")) {
                folder_flushes_[record.path].append(i);
            } else {
                file = live.value(record.path, -1);
                if (file >= 0 && record.kind == QLatin1String("write")) {
                    QByteArray& bytes = content[file];
                    if (bytes.size() < record.offset + record.size)
                        bytes.resize(record.offset + record.size, '\0');
                    bytes.replace(record.offset, record.size, record.data);
                } else if (file >= 0 && record.kind == QLatin1String("truncate")) {
                    content[file].resize(record.size, '\0');
                } else if (file >= 0 && record.kind == QLatin1String("fsync")) {
                    synced_[file].append({i, content[file]});
                }
            }
            file_of_.append(file);
        }
    }

    qsizetype size() const { return records_.size(); }

    // What the drive holds after a cut before record `cut`: each name and
    // the flushed bytes of its file. `early_names`: every name change made
    // so far reached the drive; otherwise only those whose folders were
    // flushed after them.
    QHash<QString, QByteArray> drive_at(int cut, bool early_names) const
    {
        QHash<QString, int> names;
        for (int i = 0; i < cut; ++i) {
            const Record& record = records_[i];
            const bool changes_names = record.kind == QLatin1String("create") || record.kind == QLatin1String("rename")
                                       || record.kind == QLatin1String("link")
                                       || record.kind == QLatin1String("unlink");
            if (!changes_names || file_of_[i] < 0)
                continue;
            if (!early_names
                && !(flushed_between(folder_of(record.path), i, cut)
                     && (record.to.isEmpty() || flushed_between(folder_of(record.to), i, cut))))
                continue;
            if (record.kind == QLatin1String("create"))
                names.insert(record.path, file_of_[i]);
            else if (record.kind == QLatin1String("unlink"))
                names.remove(record.path);
            else if (names.value(record.path, -1) == file_of_[i]) {
                names.insert(record.to, file_of_[i]);
                if (record.kind == QLatin1String("rename"))
                    names.remove(record.path);
            }
        }
        QHash<QString, QByteArray> drive;
        for (auto name = names.cbegin(); name != names.cend(); ++name)
            drive.insert(name.key(), flushed_bytes(name.value(), cut));
        return drive;
    }

private:
    bool flushed_between(const QString& folder, int after, int before) const
    {
        for (const int flush : folder_flushes_.value(folder))
            if (flush > after && flush < before)
                return true;
        return false;
    }

    QByteArray flushed_bytes(int file, int cut) const
    {
        QByteArray bytes;
        for (const auto& [at, content] : synced_[file])
            if (at < cut)
                bytes = content;
        return bytes;
    }

    const QList<Record>& records_;
    QList<int> file_of_;                              // by record: the file it touched, or -1
    QList<QList<std::pair<int, QByteArray>>> synced_; // by file: (record, bytes) at each flush
    QHash<QString, QList<int>> folder_flushes_;       // by folder: the records that flushed it
};

// The tests' file system over a fresh folder, journalling, single-threaded
// so that the journal has the calls' order.
class JournalledDrive {
public:
    ~JournalledDrive()
    {
        if (!mounted_)
            return;
        if (QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), mount_point()}) != 0)
            QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-uz"), mount_point()});
        if (!daemon_.waitForFinished(10000))
            daemon_.kill();
    }

    QString mount()
    {
#ifdef _WIN32
        return QStringLiteral("no FUSE on Windows");
#else
        if (qEnvironmentVariableIsEmpty("QELTO_BAD_MEDIUM_FS"))
            return QStringLiteral("the file system was not built");
        if (!QDir().mkpath(mount_point()) || !QDir().mkpath(root_.filePath(QStringLiteral("backing"))))
            return QStringLiteral("cannot make the folders");
        daemon_.setProcessChannelMode(QProcess::MergedChannels);
        daemon_.start(
            qEnvironmentVariable("QELTO_BAD_MEDIUM_FS"),
            {mount_point(), QStringLiteral("-f"), QStringLiteral("-s"), QStringLiteral("-o"),
             QStringLiteral("backing=%1,journal=%2").arg(root_.filePath(QStringLiteral("backing")), journal())});
        if (!daemon_.waitForStarted(10000))
            return daemon_.errorString();
        struct stat outside { };
        struct stat inside { };
        ::stat(QFile::encodeName(root_.path()).constData(), &outside);
        QElapsedTimer waited;
        waited.start();
        do {
            if (daemon_.state() == QProcess::NotRunning || waited.elapsed() > 10000)
                return QStringLiteral("the file system did not mount: %1")
                    .arg(QString::fromLocal8Bit(daemon_.readAll()).trimmed());
            QTest::qWait(20);
            ::stat(QFile::encodeName(mount_point()).constData(), &inside);
        } while (inside.st_dev == outside.st_dev);
        mounted_ = true;
        return {};
#endif
    }

    QString mount_point() const
    {
        return root_.filePath(QStringLiteral("mnt"));
    }
    QString journal() const
    {
        return root_.filePath(QStringLiteral("journal"));
    }
    // A path of the drive as the journal names it.
    QString inside(const QString& path) const
    {
        return path.mid(mount_point().size());
    }

private:
    QTemporaryDir root_;
    QProcess daemon_;
    bool mounted_ = false;
};

class Form : public PackagingForm {
public:
    QString pdf, word;
    bool bid_auction_mode() override { return true; }
    QString document_path(const DocumentSlot& slot) override
    {
        return QString::fromLatin1(slot.key) == QLatin1String("stamped_pdf") ? pdf : word;
    }
};

class NoListener : public PackagingListener {
public:
    void leftover_draft_found(const QString&, const QString&) override { }
    void old_target_moved(const QString&, const OldPackagePlace&) override { }
    void staging_created(const QString&) override { }
    void copying_started(int) override { }
    void document_copied(const QString&, const QString&, int, int) override { }
    void writing_started(bool) override { }
    void entry_written(const QString&, int, int) override { }
    void entry_progress(int, int, qint64, qint64) override { }
    void checking_progress(qint64, qint64) override { }
    void package_verified(int) override { }
    void writing_ended(const Failure*) override { }
};

#ifndef _WIN32
// Writes a file through the drive and flushes it and its folder: a package
// written long before, safe on the drive.
bool write_flushed(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()
        || ::fsync(file.handle()) != 0)
        return false;
    file.close();
    QFile folder(QFileInfo(path).absolutePath());
    const int fd = ::open(QFile::encodeName(folder.fileName()).constData(), O_RDONLY | O_DIRECTORY);
    const bool flushed = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return flushed;
}
#endif

} // namespace

class TestPowerCut : public QObject {
    Q_OBJECT
private slots:
    void a_cut_at_any_moment_loses_nothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("trash");
        for (const bool trash : {true, false})
            for (const char* kind : {"success", "read-back failure", "too large"})
                QTest::addRow("%s, %s", kind, trash ? "drive with a trash" : "drive without a trash")
                    << QString::fromLatin1(kind) << trash;
    }
    void a_cut_at_any_moment_loses_nothing()
    {
#ifdef _WIN32
        QSKIP("the tests' FUSE file system is Linux's");
#else
        QFETCH(QString, kind);
        QFETCH(bool, trash);
        JournalledDrive drive;
        if (const QString why_not = drive.mount(); !why_not.isEmpty())
            QSKIP(qPrintable(QStringLiteral("cannot mount the test file system: ") + why_not));
        QTemporaryDir work;
        set_temp_folder(work.filePath(QStringLiteral("tmp")));
        QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("tmp"))));
        // The user's trash lies on another drive: the drive's own is the one
        // at its top, unless a file stands where it would be.
        qputenv("XDG_DATA_HOME", QFile::encodeName(work.filePath(QStringLiteral("data"))));
        QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("data"))));
        const QString out = QDir(drive.mount_point()).filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkdir(out));
        if (!trash)
            QVERIFY(write_flushed(QDir(drive.mount_point()).filePath(QStringLiteral(".Trash-%1").arg(::getuid())),
                                  "no trash here"));
        const QString target = QDir(out).filePath(QStringLiteral("投标文件.qelto"));
        const QByteArray old_package = "PK old package " + QByteArray(5000, 'o');
        QVERIFY(write_flushed(target, old_package));

        Form form;
        form.pdf = work.filePath(QStringLiteral("seal.pdf"));
        form.word = work.filePath(QStringLiteral("edit.docx"));
        QVERIFY(write_random_file(form.pdf, 300000, 7));
        QVERIFY(write_random_file(form.word, 120000, 8));
        std::unique_ptr<TargetLock> lock;
        QString reason;
        QCOMPARE(TargetLock::take(work.filePath(QStringLiteral("locks")), TargetLock::key_of(target), &lock, &reason),
                 TargetLock::Attempt::taken);
        PackagingOrder order;
        order.form = &form;
        order.supplier_name = QStringLiteral("ABC");
        order.target = target;
        order.replace_existing = true;
        order.lock = lock.get();
        const ArchiveWriter writer = [&](const PackageDraft& draft, const QString& temp_dir,
                                         const SourceDigests& sources, const Secret* password,
                                         const ArchiveCallbacks& callbacks, Failure* failure) {
            if (kind == QLatin1String("too large"))
                return write_sparse_file(draft.path(), MAX_TOTAL_FILE_SIZE + 1);
            ArchiveOptions options;
            options.source_digests = sources;
            if (kind == QLatin1String("read-back failure"))
                options.after_close = [](const QString& path) {
                    QFile file(path);
                    if (file.open(QIODevice::ReadWrite) && file.seek(1000))
                        file.putChar('!');
                };
            return write_into_draft(draft, temp_dir, password, callbacks, options, failure);
        };
        // The drive before the run: the cuts fall within the run.
        const int before_run = static_cast<int>(read_journal(drive.journal()).size());
        NoListener listener;
        const std::atomic<bool> cancelled{false};
        const PackagingResult result = run_packaging_job(order, listener, cancelled, writer);
        const bool success = kind == QLatin1String("success");
        QCOMPARE(result.end, success                              ? PackagingEnd::written
                             : kind == QLatin1String("too large") ? PackagingEnd::too_large
                                                                  : PackagingEnd::write_failed);
        QVERIFY(result.old_package);
        QCOMPARE(result.old_package->in_trash, trash);
        const QByteArray new_package = success ? read_all(target) : QByteArray();
        QVERIFY(!success || new_package.startsWith("PK\3\4"));

        const QList<Record> records = read_journal(drive.journal());
        const Replay replay(records);
        const QString at_target = drive.inside(target);
        int cuts = 0;
        for (int cut = before_run; cut <= replay.size(); ++cut) {
            for (const bool early_names : {false, true}) {
                const QHash<QString, QByteArray> left = replay.drive_at(cut, early_names);
                const QString when = QStringLiteral("cut before record %1 of %2 (%3), %4")
                                         .arg(cut)
                                         .arg(replay.size())
                                         .arg(cut < replay.size()
                                                  ? records[cut].kind + QLatin1Char(' ') + records[cut].path
                                                  : QStringLiteral("the end"))
                                         .arg(early_names ? QStringLiteral("names early")
                                                          : QStringLiteral("flushed only"));
                if (left.contains(at_target)) {
                    const QByteArray& bytes = left[at_target];
                    QVERIFY2(
                        bytes == old_package || (success && bytes == new_package),
                        qPrintable(QStringLiteral("%1: the target holds %2 other bytes").arg(when).arg(bytes.size())));
                }
                bool old_kept = false;
                for (const QByteArray& bytes : left)
                    old_kept = old_kept || bytes == old_package;
                QVERIFY2(old_kept, qPrintable(when + QStringLiteral(": the old package is whole nowhere")));
            }
            ++cuts;
        }
        // The end as flushed: the new package at the target, or nothing.
        const QHash<QString, QByteArray> end = replay.drive_at(int(replay.size()), false);
        QCOMPARE(end.value(at_target), success ? new_package : QByteArray());
        QCOMPARE(end.contains(at_target), success);
        qInfo("%d cut points, %d records", cuts, int(replay.size()));
#endif
    }
};

QTEST_GUILESS_MAIN(TestPowerCut)
#include "test_power_cut.moc"
