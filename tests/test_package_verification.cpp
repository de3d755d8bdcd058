// The read-back of every finished package: a package damaged after the
// writer closed it ends in false, an ERROR line naming the entry and nothing
// at the target path; the writers' normal packages pass without a false
// alarm; a cancel while the package is read back stops the check. Every
// test runs for each codec, and on one thread, where the check runs its
// stages one after the other.

#include "app/window/archive_log.h"
#include "packaging/archive_writer.h"
#include "support/core/archive_failure_prefix.h"
#include "support/core/codec_rows.h"
#include "support/core/document_fixtures.h"
#include "support/core/writer_folders.h"
#include "support/core/zip_readers.h"
#include "support/window/log_capture.h"

#include <QFile>
#include <QtTest>

#include <atomic>

namespace {

const QString PASSWORD = QStringLiteral("Bid_2024!Pass");
// The entry the damage goes into: the second of three.
const QString DAMAGED_ENTRY = QStringLiteral("ABC投标文件_盖章版.pdf");

// Letters at random: literal after literal, the slowest data to inflate.
QByteArray random_letters(qint64 size, quint64 seed)
{
    QByteArray letters = random_bytes(size, seed);
    for (char& c : letters)
        c = static_cast<char>('a' + (c & 15));
    return letters;
}

QByteArray text_bytes(qsizetype size)
{
    return repeated_text(QStringLiteral("投标文件 报价与技术方案，逐条响应招标要求。\n"), size);
}

enum class Damage {
    DataByteFlipped,     // one byte in the middle of the entry's stored data
    FileTruncated,       // the file cut off in the middle of the entry's data
    NameChanged,         // the entry's name in the central directory
    Utf8FlagCleared,     // bit 11 of the entry's flags in the central directory
    CodeByteFlipped,     // the last byte of the authentication code; the data intact
    VerifierByteFlipped, // the password verifier after the salt
    CrcChanged,          // the CRC-32 in both headers; the data intact
    StagedByteChanged,   // the staged file after it was packed: a sound package of other bytes
};

// Damages the finished package in place (or the staged file it must
// match); returns what went wrong, if anything.
QString damage_package(const QString& path, const QString& staged_path, Damage damage)
{
    if (damage == Damage::StagedByteChanged) {
        QFile staged(staged_path);
        if (!staged.open(QIODevice::ReadWrite) || !staged.seek(staged.size() / 3) || staged.write("#", 1) != 1)
            return staged.errorString();
        return {};
    }
    QString error;
    const std::optional<ZipHeaders> headers = read_zip_headers(path, &error);
    if (!headers)
        return error;
    const ZipEntryHeaders* entry = nullptr;
    for (const ZipEntryHeaders& candidate : headers->entries)
        if (candidate.name == DAMAGED_ENTRY.toUtf8())
            entry = &candidate;
    if (!entry)
        return QStringLiteral("no entry %1").arg(DAMAGED_ENTRY);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    QByteArray bytes = file.readAll();
    file.close();
    // The central directory follows all data: its copy of the name is the last.
    const qsizetype directory_name = bytes.lastIndexOf(entry->name);
    switch (damage) {
    case Damage::DataByteFlipped: bytes[entry->data_offset + entry->compressed_size / 2] ^= 0x20; break;
    case Damage::FileTruncated: bytes.truncate(entry->data_offset + entry->compressed_size / 2); break;
    case Damage::NameChanged: bytes[directory_name] = 'X'; break;
    case Damage::Utf8FlagCleared:
        // The name stands 46 bytes after the start of its directory record,
        // the flags 8 bytes after it.
        bytes[directory_name - 46 + 9] &= ~0x08;
        break;
    case Damage::CodeByteFlipped: bytes[entry->data_offset + entry->compressed_size - 1] ^= 0x01; break;
    case Damage::VerifierByteFlipped: bytes[entry->data_offset + 16] ^= 0x01; break;
    case Damage::CrcChanged:
        // The local header holds it 14 bytes in, the directory record 16.
        bytes[entry->local_offset + 14] ^= 0x01;
        bytes[directory_name - 46 + 16] ^= 0x01;
        break;
    case Damage::StagedByteChanged: break;
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return file.errorString();
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Damage)

class TestPackageVerification : public QObject {
    Q_OBJECT

private:
    LogCapture log_;
    WriterFolders folders_;

    QStringList log_lines() const { return log_.lines(); }
    QStringList error_lines() const { return log_lines().filter(QStringLiteral("[ERROR]")); }
    QStringList verified_lines() const { return log_lines().filter(QStringLiteral("[INFO] 投标文件校验通过：")); }

    // The codec of the current global row, with the test's hook after closing.
    static ArchiveOptions options(std::function<void(const QString&)> after_close = {})
    {
        ArchiveOptions options = global_codec_options();
        options.after_close = std::move(after_close);
        return options;
    }

    // Runs the writer and logs what it reports as the window does.
    bool write(bool encrypted, const ArchiveOptions& options, const ArchiveCallbacks& callbacks = {})
    {
        ArchiveCallbacks logged = callbacks;
        logged.package_verified = [&](int entries) {
            log_package_verified(entries);
            if (callbacks.package_verified)
                callbacks.package_verified(entries);
        };
        Failure failure;
        const Secret password = Secret::from_text(PASSWORD);
        const bool written = encrypted ? write_encrypted_archive(folders_.save_path(), folders_.staging(), password,
                                                                 logged, options, &failure)
                                       : write_plain_archive(folders_.save_path(), folders_.staging(), logged, options,
                                                             &failure);
        if (!written)
            log_archive_failure(encrypted, failure);
        return written;
    }

    void stage_three()
    {
        QVERIFY(write_random_file(folders_.staged(QStringLiteral("ABC投标文件_可编辑版.docx")), 150000, 1));
        // Text, so that the damage falls into Huffman-coded data; two and a
        // half MiB, so that the program's Deflate cuts it into three chunks
        // and a flip in the middle lands in the second.
        QVERIFY(write_text_file(folders_.staged(DAMAGED_ENTRY), text_bytes(5 << 19)));
        QVERIFY(write_random_file(folders_.staged(QStringLiteral("投标报价一览表.docx")), 150000, 3));
    }

private slots:
    void initTestCase_data() { add_codec_rows(); }

    void initTestCase()
    {
        QString error;
        QVERIFY2(log_.open(LogLevel::Info, &error), qPrintable(error));
    }

    void cleanupTestCase() { log_.close(); }

    void init()
    {
        QVERIFY(folders_.renew());
        log_.mark();
    }

    void damaged_package_fails_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<QString>("also_named"); // what the ERROR line must say beside the entry's name

        for (const bool encrypted : {false, true}) {
            const char* kind = encrypted ? "encrypted" : "plain";
            QTest::addRow("%s, a data byte flipped", kind) << encrypted << Damage::DataByteFlipped << QString();
            QTest::addRow("%s, the file truncated", kind) << encrypted << Damage::FileTruncated << QString();
            QTest::addRow("%s, the name changed in the directory", kind)
                << encrypted << Damage::NameChanged << QStringLiteral("XBC投标文件_盖章版.pdf");
            QTest::addRow("%s, the UTF-8 flag cleared in the directory", kind)
                << encrypted << Damage::Utf8FlagCleared << QStringLiteral("UTF-8");
            QTest::addRow("%s, the CRC-32 changed in both headers", kind)
                << encrypted << Damage::CrcChanged << QStringLiteral("CRC-32");
            QTest::addRow("%s, the staged file changed after packing", kind)
                << encrypted << Damage::StagedByteChanged << QStringLiteral("内容与暂存文件不同");
        }
        QTest::newRow("encrypted, the authentication code wrong, the data intact")
            << true << Damage::CodeByteFlipped << QStringLiteral("认证码");
        QTest::newRow("encrypted, the password verifier wrong")
            << true << Damage::VerifierByteFlipped << QStringLiteral("密码校验值");
    }

    void damaged_package_fails()
    {
        QFETCH(bool, encrypted);
        QFETCH(Damage, damage);
        QFETCH(QString, also_named);
        stage_three();
        QString damage_error = QStringLiteral("not called");
        const bool written = write(encrypted, options([&](const QString& path) {
                                       damage_error = damage_package(path, folders_.staged(DAMAGED_ENTRY), damage);
                                   }));
        QVERIFY2(damage_error.isEmpty(), qPrintable(damage_error));

        QVERIFY(!written);
        QCOMPARE(files_under(folders_.out()), QStringList());
        const QStringList errors = error_lines();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(archive_failure_prefix(encrypted)), qPrintable(errors.first()));
        QVERIFY2(errors.first().contains(DAMAGED_ENTRY), qPrintable(errors.first()));
        QVERIFY2(errors.first().contains(also_named), qPrintable(errors.first()));
        QVERIFY(verified_lines().isEmpty());
        // The details follow the ERROR line.
        const QStringList lines = log_lines();
        QVERIFY(lines.indexOf(errors.first()) + 1 < lines.size());
    }

    void normal_packages_pass_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QList<qint64>>("sizes");
        // Around 20 bytes libzip switches between storing the CRC of an
        // encrypted entry and leaving it out.
        const QList<qint64> small{0, 1, 19, 20};
        const QList<qint64> large{3 << 20, 700000, 1};
        QTest::newRow("plain, 0, 1, 19 and 20 bytes") << false << small;
        QTest::newRow("encrypted, 0, 1, 19 and 20 bytes") << true << small;
        QTest::newRow("plain, megabytes") << false << large;
        QTest::newRow("encrypted, megabytes") << true << large;
        QTest::newRow("plain, no entry") << false << QList<qint64>();
        QTest::newRow("encrypted, no entry") << true << QList<qint64>();
    }

    void normal_packages_pass()
    {
        QFETCH(bool, encrypted);
        QFETCH(QList<qint64>, sizes);
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            const QString name = QStringLiteral("文件%1.docx").arg(i);
            // Alternately text and random bytes: Huffman-coded and stored blocks.
            QVERIFY(i % 2 ? write_random_file(folders_.staged(name), sizes[i], static_cast<quint64>(i))
                          : write_text_file(folders_.staged(name), text_bytes(sizes[i])));
        }
        QVERIFY(write(encrypted, options()));

        QVERIFY2(error_lines().isEmpty(), qPrintable(error_lines().join(QLatin1Char('\n'))));
        QCOMPARE(verified_lines(), QStringList{QStringLiteral("[INFO] 投标文件校验通过：%1 个文件").arg(sizes.size())});
        if (sizes.isEmpty())
            QCOMPARE(QFileInfo(folders_.save_path()).size(), 22); // the end record alone
    }

    void cancelled_while_reading_back_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }

    // Cancelled while the package is read back: the check stops in the
    // middle of an entry, and the package goes. A 32 MiB entry of random
    // letters takes far longer to check than the two polls before the cancel.
    void cancelled_while_reading_back()
    {
        QFETCH(bool, encrypted);
        QVERIFY(
            write_text_file(folders_.staged(QStringLiteral("ABC投标文件_盖章版.pdf")), random_letters(32 << 20, 5)));
        QVERIFY(write_random_file(folders_.staged(QStringLiteral("投标报价一览表.docx")), 100000, 4));
        std::atomic<bool> closed{false};
        std::atomic<int> polls_after_close{0};
        ArchiveCallbacks callbacks;
        callbacks.cancelled = [&] { return closed && ++polls_after_close > 2; };
        QVERIFY(!write(encrypted, options([&closed](const QString&) { closed = true; }), callbacks));

        QVERIFY(polls_after_close > 2);
        QCOMPARE(files_under(folders_.out()), QStringList());
        QCOMPARE(error_lines().size(), 1);
        QVERIFY2(error_lines().first().startsWith(archive_failure_prefix(encrypted)),
                 qPrintable(error_lines().first()));
        QVERIFY(verified_lines().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPackageVerification)
#include "test_package_verification.moc"
