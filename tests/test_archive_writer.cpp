// The two archive writers, checked from the package's own headers and by
// three independent readers (7z, bsdtar and libzip's reader). Every test
// runs for each codec: libzip's own, and the parallel one on every core
// and on a single thread.

#include "app/startup/logging.h"
#include "app/window/archive_log.h"
#include "packaging/archive_writer.h"
#include "support/core/archive_failure_prefix.h"
#include "support/core/codec_rows.h"
#include "support/core/document_fixtures.h"
#include "support/core/package_readers.h"
#include "support/core/platform_fixtures.h"
#include "support/core/writer_folders.h"
#include "support/core/zip_readers.h"
#include "support/window/log_capture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtTest>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

const QString PASSWORD = QStringLiteral("Bid_2024!Pass");

QByteArray compressible_bytes(qsizetype size)
{
    return repeated_text(QStringLiteral("投标文件 第%1行 内容相同的段落。\n"), size);
}

void write_file(const QString& path, const QByteArray& content, const QDateTime& modified = {})
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(content), content.size());
    QVERIFY(file.flush()); // a later flush would move the time again
    if (modified.isValid())
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
}

QStringList entry_names(const ZipHeaders& headers)
{
    QStringList names;
    for (const ZipEntryHeaders& entry : headers.entries)
        names.append(QString::fromUtf8(entry.name));
    return names;
}

quint16 dos_date(int year, int month, int day)
{
    return static_cast<quint16>((year - 1980) << 9 | month << 5 | day);
}

quint16 dos_time(int hour, int minute, int second)
{
    return static_cast<quint16>(hour << 11 | minute << 5 | second / 2);
}

using Progress = QList<QPair<int, int>>;

} // namespace

class TestArchiveWriter : public QObject {
    Q_OBJECT

private:
    LogCapture log_;
    bool password_kept_ = true;
    WriterFolders folders_;

    // The log lines written since the test began.
    QStringList log_lines() const { return log_.lines(); }

    QStringList debug_lines() const { return log_lines().filter(QStringLiteral("[DEBUG]")); }

    static ArchiveOptions options() { return global_codec_options(); }

    // Runs the writer of the given kind and logs what it reports as the
    // window does. The encrypted one borrows a Secret of PASSWORD, which the
    // run then releases: `password_after` receives what is left of it.
    bool write(bool encrypted, const ArchiveCallbacks& callbacks = {}, QString* password_after = nullptr,
               const QString& target = {})
    {
        const QString path = target.isEmpty() ? folders_.save_path() : target;
        ArchiveCallbacks logged = callbacks;
        logged.entry_written = [&](const QString& entry_name, int written, int total) {
            log_entry_written(encrypted, entry_name);
            if (callbacks.entry_written)
                callbacks.entry_written(entry_name, written, total);
        };
        logged.package_verified = [&](int entries) {
            log_package_verified(entries);
            if (callbacks.package_verified)
                callbacks.package_verified(entries);
        };
        Failure failure;
        bool written = false;
        if (!encrypted) {
            written = write_plain_archive(path, folders_.staging(), logged, options(), &failure);
        } else {
            Secret password = Secret::from_text(PASSWORD);
            written = write_encrypted_archive(path, folders_.staging(), password, logged, options(), &failure);
            // The writer borrows the password and leaves it as it was.
            password_kept_ = password.view() == PASSWORD.toUtf8();
            password.clear();
            if (password_after)
                *password_after = QString::fromUtf8(password.view());
        }
        if (!written)
            log_archive_failure(encrypted, failure);
        return written;
    }

    // What every end of the encrypted writer leaves: no password in memory
    // once the run has released it, and none in the log.
    void verify_password_gone(bool encrypted, const QString& password_after)
    {
        if (encrypted) {
            QVERIFY2(password_kept_, "the writer changed the password it borrowed");
            QVERIFY2(password_after.isEmpty(), "the released password must be gone");
        }
        QVERIFY(!log_lines().join(QLatin1Char('\n')).contains(PASSWORD));
    }

    void stage_three(const QString& company)
    {
        write_file(folders_.staged(company + QStringLiteral("投标文件_盖章版.pdf")), random_bytes(200000, 1));
        write_file(folders_.staged(company + QStringLiteral("投标文件_可编辑版.docx")), random_bytes(200000, 2));
        write_file(folders_.staged(QStringLiteral("投标报价一览表.docx")), random_bytes(200000, 3));
    }

private slots:
    void initTestCase_data() { add_codec_rows(); }

    void initTestCase()
    {
        QString error;
        QVERIFY2(log_.open(LogLevel::Debug, &error), qPrintable(error));
    }

    void cleanupTestCase() { log_.close(); }

    void init()
    {
        QVERIFY(folders_.renew());
        log_.mark();
    }

    void entry_order_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QStringList>("staged_names");
        QTest::addColumn<QStringList>("expected_entries");

        const QStringList abc{QStringLiteral("投标报价一览表.docx"), QStringLiteral("ABC投标文件_盖章版.pdf"),
                              QStringLiteral("ABC投标文件_可编辑版.docx")};
        const QStringList abc_order{QStringLiteral("ABC投标文件_可编辑版.docx"),
                                    QStringLiteral("ABC投标文件_盖章版.pdf"), QStringLiteral("投标报价一览表.docx")};
        QTest::newRow("latin company, plain") << false << abc << abc_order;
        QTest::newRow("latin company, encrypted") << true << abc << abc_order;

        // 甲 (U+7532) lies above 投 (U+6295).
        QTest::newRow("company above 投")
            << true
            << QStringList{QStringLiteral("甲公司投标文件_盖章版.pdf"), QStringLiteral("甲公司投标文件_可编辑版.docx"),
                           QStringLiteral("投标报价一览表.docx")}
            << QStringList{QStringLiteral("投标报价一览表.docx"), QStringLiteral("甲公司投标文件_可编辑版.docx"),
                           QStringLiteral("甲公司投标文件_盖章版.pdf")};

        // In UTF-16 U+10400 is D801 DC00 and sorts before U+FF21.
        QTest::newRow("beyond the BMP after U+FF21")
            << false << QStringList{QStringLiteral("\U00010400.pdf"), QStringLiteral("\uFF21.pdf")}
            << QStringList{QStringLiteral("\uFF21.pdf"), QStringLiteral("\U00010400.pdf")};

        QTest::newRow("no case folding") << false
                                         << QStringList{QStringLiteral("a.pdf"), QStringLiteral("B.pdf"),
                                                        QStringLiteral("Z.pdf")}
                                         << QStringList{QStringLiteral("B.pdf"), QStringLiteral("Z.pdf"),
                                                        QStringLiteral("a.pdf")};

        // Sorted by the staged names, named by their cleaned form.
        QTest::newRow("names cleaned once more")
            << false << QStringList{QStringLiteral("b c.pdf"), QStringLiteral("_a.pdf")}
            << QStringList{QStringLiteral("a.pdf"), QStringLiteral("b_c.pdf")};
    }

    void entry_order()
    {
        QFETCH(bool, encrypted);
        QFETCH(QStringList, staged_names);
        QFETCH(QStringList, expected_entries);

        for (int i = 0; i < staged_names.size(); ++i)
            write_file(folders_.staged(staged_names[i]), random_bytes(1000, static_cast<quint32>(i)));
        QVERIFY(write(encrypted));

        QString error;
        const std::optional<ZipHeaders> headers = read_zip_headers(folders_.save_path(), &error);
        QVERIFY2(headers, qPrintable(error));
        QCOMPARE(entry_names(*headers), expected_entries);
        // The data lies in the same order as the directory lists it.
        for (qsizetype i = 0; i < headers->entries.size(); ++i) {
            QCOMPARE(headers->entries[i].local_name, headers->entries[i].name);
            if (i > 0)
                QVERIFY(headers->entries[i].local_offset > headers->entries[i - 1].local_offset);
        }
        // bsdtar lists the same order where a test program can start it.
        if (package_reader_missing(QStringLiteral("bsdtar")))
            return;
        const ReaderResult listing = list_with_bsdtar(folders_.save_path());
        QVERIFY2(listing.ok, qPrintable(listing.output));
        QCOMPARE(listing.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected_entries);
    }

    void header_fields_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }

    void header_fields()
    {
        QFETCH(bool, encrypted);
        stage_three(QStringLiteral("示例科技"));
        // Small and incompressible: libzip's default would store it.
        write_file(folders_.staged(QStringLiteral("小文件.docx")), random_bytes(16, 9));
        write_file(folders_.staged(QStringLiteral("空文件.docx")), {});
        write_file(folders_.staged(QStringLiteral("重复内容.docx")), compressible_bytes(100000));
        QVERIFY(write(encrypted));

        QString error;
        const std::optional<ZipHeaders> headers = read_zip_headers(folders_.save_path(), &error);
        QVERIFY2(headers, qPrintable(error));
        QCOMPARE(headers->entries.size(), 6);
        QCOMPARE(headers->archive_comment_length, quint16(0));
        for (const ZipEntryHeaders& entry : headers->entries) {
            const QByteArray name = entry.name;
            QVERIFY2(entry.flags & 0x0800, name.constData()); // UTF-8 names
            QCOMPARE(entry.local_flags, entry.flags);
            QCOMPARE(entry.local_method, entry.method);
            QCOMPARE(entry.comment_length, quint16(0));
            QCOMPARE(bool(entry.flags & 0x0001), encrypted);
            if (encrypted) {
                QCOMPARE(entry.method, quint16(99));
                QVERIFY2(entry.aes, name.constData());
                QCOMPARE(entry.aes->strength, quint8(3));
                QCOMPARE(entry.aes->actual_method, quint16(8));
                QVERIFY(entry.aes->vendor_version == 1 || entry.aes->vendor_version == 2);
            } else {
                QCOMPARE(entry.method, quint16(8));
                QVERIFY(!entry.aes);
            }
        }
        for (const ZipEntryHeaders& entry : headers->entries)
            if (entry.name == QStringLiteral("重复内容.docx").toUtf8())
                QVERIFY(entry.compressed_size < entry.uncompressed_size / 10);
    }

    void readers_round_trip_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QString>("reader");
        QTest::newRow("plain, 7z") << false << QStringLiteral("7z");
        QTest::newRow("plain, bsdtar") << false << QStringLiteral("bsdtar");
        QTest::newRow("encrypted, 7z") << true << QStringLiteral("7z");
        QTest::newRow("encrypted, bsdtar") << true << QStringLiteral("bsdtar");
    }

    void readers_round_trip()
    {
        QFETCH(bool, encrypted);
        QFETCH(QString, reader);
        SKIP_WITHOUT_PACKAGE_READER(reader);

        const QMap<QString, QByteArray> documents{
            {QStringLiteral("示例科技投标文件_盖章版.pdf"), random_bytes(300000, 11)},
            {QStringLiteral("示例科技投标文件_可编辑版.docx"), compressible_bytes(250000)},
            {QStringLiteral("投标报价一览表.docx"), random_bytes(37, 12)},
        };
        QMap<QString, QDateTime> times;
        int day = 1;
        for (auto it = documents.begin(); it != documents.end(); ++it, ++day) {
            times[it.key()] = QDateTime(QDate(2021, 3, day), QTime(5, 6, 7 + day));
            write_file(folders_.staged(it.key()), it.value(), times[it.key()]);
        }
        QVERIFY(write(encrypted));

        const QString extracted = folders_.work_path(QStringLiteral("extracted"));
        QVERIFY(QDir().mkdir(extracted));
        const QString password = encrypted ? PASSWORD : QString();
        const ReaderResult result = reader == QStringLiteral("7z")
                                        ? extract_with_7z(folders_.save_path(), extracted, password)
                                        : extract_with_bsdtar(folders_.save_path(), extracted, password);
        QVERIFY2(result.ok, qPrintable(result.output));

        QCOMPARE(files_under(extracted), QStringList(documents.keys()));
        for (auto it = documents.begin(); it != documents.end(); ++it) {
            const QString path = QDir(extracted).filePath(it.key());
            QVERIFY2(read_all(path) == it.value(), qPrintable(it.key()));
            const qint64 drift = QFileInfo(path).lastModified().secsTo(times[it.key()]);
            QVERIFY2(qAbs(drift) <= 2, qPrintable(QStringLiteral("%1: %2 s").arg(it.key(), QString::number(drift))));
        }
    }

    void libzip_reader_round_trip_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }

    // libzip's reader gives the entries in archive order with the times it
    // read from the headers.
    void libzip_reader_round_trip()
    {
        QFETCH(bool, encrypted);
        const QList<QPair<QString, QByteArray>> documents{
            {QStringLiteral("ABC投标文件_可编辑版.docx"), compressible_bytes(1500000)},
            {QStringLiteral("ABC投标文件_盖章版.pdf"), random_bytes(2500000, 21) + compressible_bytes(500000)},
            {QStringLiteral("投标报价一览表.docx"), QByteArray()},
        };
        const QDateTime modified(QDate(2022, 11, 30), QTime(17, 45, 12));
        for (const auto& [name, content] : documents)
            write_file(folders_.staged(name), content, modified);
        QVERIFY(write(encrypted));

        const ReaderResult result = read_with_libzip(folders_.save_path(), encrypted ? PASSWORD : QString());
        QVERIFY2(result.ok, qPrintable(result.output));
        QCOMPARE(result.entries.size(), documents.size());
        for (qsizetype i = 0; i < documents.size(); ++i) {
            QCOMPARE(result.entries[i].name, documents[i].first);
            QVERIFY2(result.entries[i].data == documents[i].second, qPrintable(documents[i].first));
            QCOMPARE(result.entries[i].modified, modified);
        }
    }

    void wrong_password_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::newRow("7z") << QStringLiteral("7z");
        QTest::newRow("bsdtar") << QStringLiteral("bsdtar");
        QTest::newRow("libzip") << QStringLiteral("libzip");
    }

    void wrong_password()
    {
        QFETCH(QString, reader);
        SKIP_WITHOUT_PACKAGE_READER(reader);
        stage_three(QStringLiteral("ABC"));
        QVERIFY(write(true));

        const QString extracted = folders_.work_path(QStringLiteral("extracted"));
        QVERIFY(QDir().mkdir(extracted));
        const QString wrong = QStringLiteral("Bid_2024!pass");
        if (reader == QStringLiteral("libzip")) {
            const ReaderResult read = read_with_libzip(folders_.save_path(), wrong);
            QVERIFY(!read.ok);
            for (const ReadEntry& entry : read.entries)
                QVERIFY2(entry.data.count('\0') == entry.data.size(), qPrintable(entry.name));
            return;
        }
        const ReaderResult result = reader == QStringLiteral("7z")
                                        ? extract_with_7z(folders_.save_path(), extracted, wrong)
                                        : extract_with_bsdtar(folders_.save_path(), extracted, wrong);
        QVERIFY(result.started);
        QVERIFY(!result.ok);
        // The readers may leave empty or zero-filled files behind; no byte
        // of a document may come out.
        for (const QString& file : files_under(extracted)) {
            const QByteArray content = read_all(QDir(extracted).filePath(file));
            QVERIFY2(content.count('\0') == content.size(), qPrintable(file));
        }
    }

    void flipped_byte_detected_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("nothing flipped") << QString();
        QTest::newRow("inside the encrypted data") << QStringLiteral("data");
        QTest::newRow("in the authentication code") << QStringLiteral("code");
    }

    // A flip in the last bytes of an entry changes only its authentication
    // code; "7z t" must catch it there as in the data.
    void flipped_byte_detected()
    {
        QFETCH(QString, where);
        SKIP_WITHOUT_PACKAGE_READER(QStringLiteral("7z"));
        stage_three(QStringLiteral("ABC"));
        QVERIFY(write(true));
        if (!where.isEmpty()) {
            QString error;
            const std::optional<ZipHeaders> headers = read_zip_headers(folders_.save_path(), &error);
            QVERIFY2(headers, qPrintable(error));
            const ZipEntryHeaders& entry = headers->entries[1];
            const qint64 at = where == QStringLiteral("code") ? entry.data_offset + entry.compressed_size - 1
                                                              : entry.data_offset + entry.compressed_size / 2;
            QByteArray bytes = read_all(folders_.save_path());
            bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
            write_file(folders_.save_path(), bytes);
        }
        const ReaderResult tested = test_with_7z(folders_.save_path(), PASSWORD);
        QVERIFY(tested.started);
        if (where.isEmpty())
            QVERIFY2(tested.ok, qPrintable(tested.output));
        else
            QVERIFY2(!tested.ok, qPrintable(tested.output));
    }

    void empty_staging_folder_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }

    void empty_staging_folder()
    {
        QFETCH(bool, encrypted);
        Progress progress;
        ArchiveCallbacks callbacks;
        callbacks.entry_written = [&progress](const QString&, int written, int total) {
            progress.append({written, total});
        };
        QString password_after = PASSWORD;
        QVERIFY(write(encrypted, callbacks, &password_after));

        QVERIFY(progress.isEmpty());
        QVERIFY(debug_lines().isEmpty());
        QString error;
        const std::optional<ZipHeaders> headers = read_zip_headers(folders_.save_path(), &error);
        QVERIFY2(headers, qPrintable(error));
        QCOMPARE(headers->entry_count, quint16(0));
        verify_password_gone(encrypted, password_after);
        // Both readers take the empty package where a test program can start them.
        if (package_reader_missing(QStringLiteral("7z")))
            return;
        const ReaderResult tested = test_with_7z(folders_.save_path());
        QVERIFY2(tested.ok, qPrintable(tested.output));
        const ReaderResult listed = list_with_bsdtar(folders_.save_path());
        QVERIFY2(listed.ok, qPrintable(listed.output));
        QVERIFY(listed.output.trimmed().isEmpty());
    }

    void only_regular_files_directly_inside()
    {
        write_file(folders_.staged(QStringLiteral("ABC投标文件_盖章版.pdf")), random_bytes(100, 1));
        write_file(folders_.staged(QStringLiteral("投标报价一览表.docx")), random_bytes(100, 2));
        QVERIFY(QDir(folders_.staging()).mkdir(QStringLiteral("子目录")));
        write_file(folders_.staged(QStringLiteral("子目录/ABC投标文件_可编辑版.docx")), random_bytes(100, 3));
#ifndef _WIN32
        QCOMPARE(::mkfifo(QFile::encodeName(folders_.staged(QStringLiteral("管道"))).constData(), 0600), 0);
#endif

        Progress progress;
        ArchiveCallbacks callbacks;
        callbacks.entry_written = [&progress](const QString&, int written, int total) {
            progress.append({written, total});
        };
        QVERIFY(write(false, callbacks));

        QString error;
        const std::optional<ZipHeaders> headers = read_zip_headers(folders_.save_path(), &error);
        QVERIFY2(headers, qPrintable(error));
        QCOMPARE(entry_names(*headers),
                 QStringList({QStringLiteral("ABC投标文件_盖章版.pdf"), QStringLiteral("投标报价一览表.docx")}));
        QCOMPARE(progress, Progress({{1, 2}, {2, 2}}));
    }

    void progress_per_entry_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QString>("debug_format");
        QTest::newRow("plain") << false << QStringLiteral("[DEBUG] 写入压缩包(明文): %1");
        QTest::newRow("encrypted") << true << QStringLiteral("[DEBUG] 写入压缩包: %1");
    }

    void progress_per_entry()
    {
        QFETCH(bool, encrypted);
        QFETCH(QString, debug_format);
        stage_three(QStringLiteral("ABC"));
        const QStringList order{QStringLiteral("ABC投标文件_可编辑版.docx"), QStringLiteral("ABC投标文件_盖章版.pdf"),
                                QStringLiteral("投标报价一览表.docx")};

        Progress progress;
        QList<qint64> bytes_written;
        QList<QStringList> debug_seen;
        ArchiveCallbacks callbacks;
        callbacks.entry_written = [&](const QString&, int written, int total) {
            progress.append({written, total});
            // libzip writes into a temporary file beside the target.
            qint64 size = 0;
            for (const QString& file : files_under(folders_.out()))
                size += QFileInfo(QDir(folders_.out()).filePath(file)).size();
            bytes_written.append(size);
            debug_seen.append(debug_lines());
        };
        QString password_after;
        QVERIFY(write(encrypted, callbacks, &password_after));

        QCOMPARE(progress, Progress({{1, 3}, {2, 3}, {3, 3}}));
        // Each update follows its entry's data, not its registration: every
        // entry holds 200000 incompressible bytes.
        for (int k = 0; k < 3; ++k) {
            QVERIFY2(bytes_written[k] >= (k + 1) * 200000 - 65536, qPrintable(QString::number(bytes_written[k])));
            QStringList expected;
            for (int i = 0; i <= k; ++i)
                expected.append(debug_format.arg(order[i]));
            QCOMPARE(debug_seen[k], expected);
        }
        verify_password_gone(encrypted, password_after);
    }

    void staged_file_removed_mid_run_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }

    void staged_file_removed_mid_run()
    {
        QFETCH(bool, encrypted);
        stage_three(QStringLiteral("ABC"));
        const QString second = folders_.staged(QStringLiteral("ABC投标文件_盖章版.pdf"));

        Progress progress;
        ArchiveCallbacks callbacks;
        callbacks.entry_written = [&](const QString&, int written, int total) {
            progress.append({written, total});
            if (written == 1)
                QFile::remove(second);
        };
        QString password_after;
        QVERIFY(!write(encrypted, callbacks, &password_after));

        QCOMPARE(progress, Progress({{1, 3}}));
        QCOMPARE(files_under(folders_.out()), QStringList());
        const QStringList errors = log_lines().filter(archive_failure_prefix(encrypted));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(QStringLiteral("ABC投标文件_盖章版.pdf")), qPrintable(errors.first()));
        verify_password_gone(encrypted, password_after);
    }

    void failing_progress_update_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<int>("failing_update");
        QTest::newRow("plain, first update") << false << 1;
        // libzip has finished reading by then: the written file must go.
        QTest::newRow("encrypted, last update") << true << 3;
    }

    void failing_progress_update()
    {
        QFETCH(bool, encrypted);
        QFETCH(int, failing_update);
        stage_three(QStringLiteral("ABC"));
        Progress progress;
        ArchiveCallbacks callbacks;
        callbacks.entry_written = [&](const QString&, int written, int total) {
            progress.append({written, total});
            if (written == failing_update)
                throw std::runtime_error("window gone");
        };
        QString password_after;
        QVERIFY(!write(encrypted, callbacks, &password_after));

        QCOMPARE(progress.size(), failing_update);
        QCOMPARE(files_under(folders_.out()), QStringList());
        const QStringList errors = log_lines().filter(archive_failure_prefix(encrypted));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(QStringLiteral("window gone")), qPrintable(errors.first()));
        verify_password_gone(encrypted, password_after);
    }

    void target_folder_missing_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }

    void target_folder_missing()
    {
        QFETCH(bool, encrypted);
        stage_three(QStringLiteral("ABC"));
        const QString missing_folder = QDir(folders_.out()).filePath(QStringLiteral("不存在"));
        QString password_after;
        QVERIFY(!write(encrypted, {}, &password_after, QDir(missing_folder).filePath(QStringLiteral("a.qelto"))));

        QVERIFY(!QFileInfo::exists(missing_folder));
        QCOMPARE(files_under(folders_.out()), QStringList());
        QCOMPARE(log_lines().filter(archive_failure_prefix(encrypted)).size(), 1);
        verify_password_gone(encrypted, password_after);
    }

    // The finished archive cannot take the target's name (a folder stands
    // there): its temporary file beside the target goes, the folder stays.
    void rename_refused_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }

    void rename_refused()
    {
        QFETCH(bool, encrypted);
        stage_three(QStringLiteral("ABC"));
        const QString target = folders_.save_path();
        const QString inside = QDir(target).filePath(QStringLiteral("内容.txt"));
        QVERIFY(QDir().mkpath(target));
        write_file(inside, "kept");
        QString password_after;
        QVERIFY(!write(encrypted, {}, &password_after));

        QCOMPARE(QDir(folders_.out()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(target).fileName()});
        QCOMPARE(read_all(inside), QByteArray("kept"));
        const QStringList errors = log_lines().filter(archive_failure_prefix(encrypted));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(QStringLiteral("无法将临时文件改名为目标文件")), qPrintable(errors.first()));
        verify_password_gone(encrypted, password_after);
    }

    void staging_folder_missing()
    {
        QVERIFY(QDir(folders_.staging()).removeRecursively());
        QString password_after;
        QVERIFY(!write(true, {}, &password_after));
        QCOMPARE(files_under(folders_.out()), QStringList());
        QCOMPARE(log_lines().filter(archive_failure_prefix(true)).size(), 1);
        verify_password_gone(true, password_after);
    }

    void cancellation_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<int>("cancel_after_entries"); // -1: after some reads of the first entry
        QTest::addColumn<int>("expected_progress");
        QTest::newRow("plain, before the first entry") << false << 0 << 0;
        QTest::newRow("encrypted, before the first entry") << true << 0 << 0;
        QTest::newRow("encrypted, after the first entry") << true << 1 << 1;
        QTest::newRow("plain, inside the first entry") << false << -1 << 0;
    }

    void cancellation()
    {
        QFETCH(bool, encrypted);
        QFETCH(int, cancel_after_entries);
        QFETCH(int, expected_progress);
        // The first entry is large enough to be read in many pieces.
        write_file(folders_.staged(QStringLiteral("A投标文件_可编辑版.docx")), random_bytes(4 << 20, 5));
        write_file(folders_.staged(QStringLiteral("A投标文件_盖章版.pdf")), random_bytes(1000, 6));
        write_file(folders_.staged(QStringLiteral("投标报价一览表.docx")), random_bytes(1000, 7));

        int entries_done = 0;
        int polls = 0;
        Progress progress;
        ArchiveCallbacks callbacks;
        callbacks.entry_written = [&](const QString&, int written, int total) {
            progress.append({written, total});
            entries_done = written;
        };
        callbacks.cancelled = [&] {
            ++polls;
            return cancel_after_entries < 0 ? polls > 20 : entries_done >= cancel_after_entries;
        };
        QString password_after;
        QVERIFY(!write(encrypted, callbacks, &password_after));

        QCOMPARE(progress.size(), expected_progress);
        // Neither the package nor libzip's temporary file beside it stays.
        QCOMPARE(files_under(folders_.out()), QStringList());
        QCOMPARE(log_lines().filter(archive_failure_prefix(encrypted)).size(), 1);
        verify_password_gone(encrypted, password_after);
    }

    void entry_time_data()
    {
        QTest::addColumn<QDateTime>("modified");
        QTest::addColumn<int>("expected_date");
        QTest::addColumn<int>("expected_time");
        QTest::newRow("ordinary") << QDateTime(QDate(2021, 3, 4), QTime(5, 6, 9)) << int(dos_date(2021, 3, 4))
                                  << int(dos_time(5, 6, 8));
        QTest::newRow("before 1980: the earliest time")
            << QDateTime(QDate(1975, 6, 15), QTime(12, 0)) << int(dos_date(1980, 1, 1)) << int(dos_time(0, 0, 0));
        QTest::newRow("after 2107: the latest time")
            << QDateTime(QDate(2150, 1, 1), QTime(0, 0)) << int(dos_date(2107, 12, 31)) << int(dos_time(23, 59, 58));
    }

    void entry_time()
    {
        QFETCH(QDateTime, modified);
        QFETCH(int, expected_date);
        QFETCH(int, expected_time);
        write_file(folders_.staged(QStringLiteral("投标报价一览表.docx")), random_bytes(10, 1), modified);
        QVERIFY(write(false));

        QString error;
        const std::optional<ZipHeaders> headers = read_zip_headers(folders_.save_path(), &error);
        QVERIFY2(headers, qPrintable(error));
        QCOMPARE(headers->entries.size(), 1);
        QCOMPARE(int(headers->entries[0].dos_date), expected_date);
        QCOMPARE(int(headers->entries[0].dos_time), expected_time);
    }
};

QTEST_GUILESS_MAIN(TestArchiveWriter)
#include "test_archive_writer.moc"
