// The parallel entry source inside libzip: libzip must copy the source's
// Deflate (and WinZip AES) data unchanged and take the CRC, size and time
// from its stat, so that the package opens in libzip's reader, 7z and
// bsdtar with names, order, times and bytes intact; the source's events
// must report each entry once and stop the close on cancel or failure.

#include "packaging/common/zip_path.h"
#include "packaging/writing/parallel_deflate.h"
#include "packaging/writing/parallel_entry_source.h"
#include "packaging/writing/winzip_aes.h"
#include "support/core/document_fixtures.h"
#include "support/core/package_readers.h"
#include "support/core/platform_fixtures.h"
#include "support/core/text_fixtures.h"
#include "support/core/zip_readers.h"

#include <QtTest>

#include <optional>

#include <zip.h>
#include <zlib.h>

#include <cstring>

namespace {

const QByteArray PASSWORD = "Seal-2025!bid";

struct Document {
    QString name;
    QByteArray data;
    QDateTime modified;
};

// The three documents of a run, in code-point order of their names, and
// an empty file.
QList<Document> documents()
{
    return {
        {QStringLiteral("ABC投标文件_可编辑版.docx"), text_bytes(1500000, 31),
         QDateTime(QDate(2024, 3, 9), QTime(14, 25, 36))},
        {QStringLiteral("ABC投标文件_盖章版.pdf"), random_bytes(2300000, 32) + text_bytes(700000, 33),
         QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58))},
        {QStringLiteral("empty.txt"), {}, QDateTime(QDate(2020, 1, 1), QTime(0, 0, 0))},
        {QStringLiteral("投标报价一览表.docx"), text_bytes(40000, 34), QDateTime(QDate(2025, 6, 1), QTime(8, 0, 2))},
    };
}

QString stage(const QTemporaryDir& folder, const Document& document)
{
    const QString path = folder.filePath(QStringLiteral("staged_") + document.name);
    QFile file(path);
    if (!write_text_file(path, document.data) || !file.open(QIODevice::ReadWrite)
        || !file.setFileTime(document.modified, QFileDevice::FileModificationTime))
        return {};
    return path;
}

struct WriteOutcome {
    bool ok = false;
    int zip_error = 0;
    QString libzip_message;
    QStringList failures; // descriptions from the sources
    QList<int> completed; // entry indexes in the order of their events
};

// Writes `docs` through libzip with one parallel source per document;
// `cancel_after` stops the run once that many entries are complete.
WriteOutcome write_package(const QString& archive, const QList<QString>& paths, const QList<Document>& docs,
                           const QByteArray* password, int threads, int cancel_after = -1)
{
    WriteOutcome outcome;
    // The sources borrow the password until the archive is closed.
    const std::optional<Secret> secret = password
                                             ? std::optional<Secret>(Secret::from_text(QString::fromUtf8(*password)))
                                             : std::nullopt;
    int code = 0;
    zip_t* za = zip_open(zip_path(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (za == nullptr)
        return outcome;
    for (int i = 0; i < docs.size(); ++i) {
        EntrySourceEvents events;
        events.completed = [&outcome, i](const DeflatedStream&) { outcome.completed.append(i); };
        events.cancelled = [&outcome, cancel_after] {
            return cancel_after >= 0 && outcome.completed.size() >= cancel_after;
        };
        events.failed = [&outcome](const QString& description) { outcome.failures.append(description); };
        zip_error_t error;
        zip_error_init(&error);
        QString description;
        zip_source_t* source = create_parallel_entry_source(paths[i], secret ? &*secret : nullptr, threads, events,
                                                            &error, &description);
        zip_error_fini(&error);
        if (source == nullptr) {
            outcome.failures.append(description);
            zip_discard(za);
            return outcome;
        }
        const zip_int64_t index = zip_file_add(za, docs[i].name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            zip_discard(za);
            return outcome;
        }
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
        if (password)
            zip_file_set_encryption(za, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, nullptr);
    }
    outcome.ok = zip_close(za) == 0;
    if (!outcome.ok) {
        outcome.zip_error = zip_error_code_zip(zip_get_error(za));
        outcome.libzip_message = QString::fromUtf8(zip_strerror(za));
        zip_discard(za);
    }
    return outcome;
}

std::uint32_t crc_of(const QByteArray& data)
{
    return static_cast<std::uint32_t>(
        crc32_z(0L, reinterpret_cast<const Bytef*>(data.constData()), static_cast<z_size_t>(data.size())));
}

// The stream the source hands over for `data`, made here without libzip.
QByteArray deflated(const QByteArray& data)
{
    qsizetype offset = 0;
    ParallelDeflate deflate(
        [&](unsigned char* target, std::size_t size, QString*) -> std::int64_t {
            const qsizetype n = std::min<qsizetype>(static_cast<qsizetype>(size), data.size() - offset);
            std::memcpy(target, data.constData() + offset, static_cast<std::size_t>(n));
            offset += n;
            return n;
        },
        2);
    QByteArray out;
    unsigned char buffer[65536];
    std::int64_t n = 0;
    while ((n = deflate.read(buffer, sizeof buffer)) > 0)
        out.append(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(n));
    return out;
}

// The entry's stored bytes as they lie in the file.
QByteArray stored_bytes(const QString& archive, int index)
{
    QString error;
    const std::optional<ZipHeaders> headers = read_zip_headers(archive, &error);
    if (!headers || index >= headers->entries.size())
        return {};
    const ZipEntryHeaders& entry = headers->entries[index];
    return read_all(archive).mid(entry.data_offset, entry.compressed_size);
}

} // namespace

class TestParallelEntrySource : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void package_opens_byte_for_byte_data();
    void package_opens_byte_for_byte();
    void headers_carry_what_the_stat_reported_data();
    void headers_carry_what_the_stat_reported();
    void libzip_copies_the_data_unchanged();
    void cancel_stops_the_close();
    void file_gone_before_close_fails_it();
    void missing_file_gives_no_source();

private:
    QTemporaryDir folder_;
    QList<Document> docs_;
    QList<QString> paths_;
};

void TestParallelEntrySource::initTestCase()
{
    QVERIFY(folder_.isValid());
    docs_ = documents();
    for (const Document& document : docs_) {
        paths_.append(stage(folder_, document));
        QVERIFY(!paths_.last().isEmpty());
    }
}

void TestParallelEntrySource::package_opens_byte_for_byte_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<int>("threads");
    QTest::addColumn<QString>("reader");
    for (const bool encrypted : {false, true}) {
        for (const int threads : {1, 0}) {
            for (const char* reader : {"libzip", "7z", "bsdtar"}) {
                QTest::addRow("%s, %s, %s", encrypted ? "encrypted" : "plain",
                              threads == 1 ? "one thread" : "every core", reader)
                    << encrypted << threads << QString::fromLatin1(reader);
            }
        }
    }
}

void TestParallelEntrySource::package_opens_byte_for_byte()
{
    QFETCH(bool, encrypted);
    QFETCH(int, threads);
    QFETCH(QString, reader);
    SKIP_WITHOUT_PACKAGE_READER(reader);
    const QString archive = folder_.filePath(QStringLiteral("package.qelto"));
    const WriteOutcome outcome = write_package(archive, paths_, docs_, encrypted ? &PASSWORD : nullptr, threads);
    QVERIFY2(outcome.ok, qPrintable(outcome.libzip_message + outcome.failures.join(QLatin1Char('\n'))));
    QCOMPARE(outcome.completed, (QList<int>{0, 1, 2, 3}));
    QVERIFY(outcome.failures.isEmpty());

    const ReaderResult result = read_with(reader, archive, encrypted ? QString::fromUtf8(PASSWORD) : QString());
    QVERIFY2(result.ok, qPrintable(result.output));
    QCOMPARE(result.entries.size(), docs_.size());
    for (int i = 0; i < docs_.size(); ++i) {
        const ReadEntry& entry = result.entries[i];
        QCOMPARE(entry.name, docs_[i].name);
        QVERIFY2(entry.data == docs_[i].data, qPrintable(entry.name));
        // ZIP times have a resolution of two seconds.
        QVERIFY2(qAbs(entry.modified.secsTo(docs_[i].modified)) <= 1, qPrintable(entry.modified.toString(Qt::ISODate)));
    }
}

void TestParallelEntrySource::headers_carry_what_the_stat_reported_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("plain") << false;
    QTest::newRow("encrypted") << true;
}

void TestParallelEntrySource::headers_carry_what_the_stat_reported()
{
    QFETCH(bool, encrypted);
    const QString archive = folder_.filePath(QStringLiteral("headers.qelto"));
    QVERIFY(write_package(archive, paths_, docs_, encrypted ? &PASSWORD : nullptr, 3).ok);
    QString error;
    const std::optional<ZipHeaders> headers = read_zip_headers(archive, &error);
    QVERIFY2(headers, qPrintable(error));
    QCOMPARE(headers->entries.size(), docs_.size());
    for (int i = 0; i < docs_.size(); ++i) {
        const ZipEntryHeaders& entry = headers->entries[i];
        QCOMPARE(QString::fromUtf8(entry.name), docs_[i].name);
        // libzip flags a name as UTF-8 when it is not plain ASCII.
        const bool ascii = std::all_of(entry.name.begin(), entry.name.end(), [](char c) { return c >= 0; });
        QCOMPARE(bool(entry.flags & 0x0800), !ascii);
        QCOMPARE(bool(entry.flags & 0x0001), encrypted);
        // The CRC of the plain data, also for AE-2: libzip's reader checks it.
        QCOMPARE(entry.crc, crc_of(docs_[i].data));
        QCOMPARE(entry.local_crc, entry.crc);
        QCOMPARE(entry.uncompressed_size, quint32(docs_[i].data.size()));
        QCOMPARE(bool(entry.aes), encrypted);
        QCOMPARE(bool(entry.local_aes), encrypted);
        if (encrypted) {
            QCOMPARE(entry.method, quint16(99));
            QCOMPARE(entry.local_method, quint16(99));
            QCOMPARE(entry.aes->vendor_version, quint16(2));
            QCOMPARE(entry.aes->strength, quint8(3));
            QCOMPARE(entry.aes->actual_method, quint16(8));
        } else {
            QCOMPARE(entry.method, quint16(8));
            QCOMPARE(entry.local_method, quint16(8));
        }
        // The staged file's permissions, as libzip's file source stores them.
        const QFileDevice::Permissions permissions = QFileInfo(paths_[i]).permissions();
        QCOMPARE(bool(entry.external_attributes >> 16 & 0400), permissions.testFlag(QFileDevice::ReadOwner));
        QCOMPARE(entry.external_attributes >> 16 & 0170000, 0100000u);
    }
    QCOMPARE(headers->archive_comment_length, quint16(0));
}

// What libzip stored is the source's own stream: the same Deflate bytes
// for the plain kind, and for the encrypted kind that stream's length plus
// the salt, verifier and code.
void TestParallelEntrySource::libzip_copies_the_data_unchanged()
{
    const QString plain = folder_.filePath(QStringLiteral("plain.qelto"));
    const QString encrypted = folder_.filePath(QStringLiteral("encrypted.qelto"));
    QVERIFY(write_package(plain, paths_, docs_, nullptr, 5).ok);
    QVERIFY(write_package(encrypted, paths_, docs_, &PASSWORD, 5).ok);
    for (int i = 0; i < docs_.size(); ++i) {
        const QByteArray expected = deflated(docs_[i].data);
        QVERIFY(stored_bytes(plain, i) == expected);
        const QByteArray sealed = stored_bytes(encrypted, i);
        QCOMPARE(sealed.size(), expected.size() + static_cast<qsizetype>(WinzipAesEncryptor::OVERHEAD));
        QVERIFY(sealed.mid(WinzipAesEncryptor::HEADER_SIZE, expected.size()) != expected);
    }
}

void TestParallelEntrySource::cancel_stops_the_close()
{
    const QString archive = folder_.filePath(QStringLiteral("cancelled.qelto"));
    QFile::remove(archive);
    const WriteOutcome outcome = write_package(archive, paths_, docs_, &PASSWORD, 2, 1);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.zip_error, ZIP_ER_CANCELLED);
    QCOMPARE(outcome.completed, QList<int>{0});
    QCOMPARE(outcome.failures, QStringList{QStringLiteral("cancelled")});
    QVERIFY(!QFileInfo::exists(archive));
    QCOMPARE(QDir(folder_.path()).entryList({QStringLiteral("cancelled.qelto*")}, QDir::Files), QStringList());
}

void TestParallelEntrySource::file_gone_before_close_fails_it()
{
    const QString archive = folder_.filePath(QStringLiteral("gone.qelto"));
    const QString path = folder_.filePath(QStringLiteral("goes_away.pdf"));
    QVERIFY(write_text_file(path, text_bytes(5000, 40)));

    int code = 0;
    zip_t* za = zip_open(zip_path(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    QVERIFY(za != nullptr);
    QStringList failures;
    EntrySourceEvents events;
    events.failed = [&failures](const QString& description) { failures.append(description); };
    zip_error_t error;
    zip_error_init(&error);
    QString description;
    zip_source_t* source = create_parallel_entry_source(path, nullptr, 2, events, &error, &description);
    zip_error_fini(&error);
    QVERIFY(source != nullptr);
    QVERIFY(zip_file_add(za, "goes_away.pdf", source, ZIP_FL_ENC_UTF_8) == 0);
    QVERIFY(QFile::remove(path));
    QVERIFY(zip_close(za) != 0);
    QCOMPARE(zip_error_code_zip(zip_get_error(za)), ZIP_ER_OPEN);
    zip_discard(za);
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().contains(QDir::toNativeSeparators(path)), qPrintable(failures.first()));
    QVERIFY(!QFileInfo::exists(archive));
}

void TestParallelEntrySource::missing_file_gives_no_source()
{
    const QString path = folder_.filePath(QStringLiteral("never_there.docx"));
    zip_error_t error;
    zip_error_init(&error);
    QString description;
    const Secret secret = Secret::from_text(QString::fromUtf8(PASSWORD));
    QVERIFY(create_parallel_entry_source(path, &secret, 1, {}, &error, &description) == nullptr);
    QCOMPARE(zip_error_code_zip(&error), ZIP_ER_OPEN);
    zip_error_fini(&error);
    QVERIFY2(description.contains(QDir::toNativeSeparators(path)), qPrintable(description));
}

QTEST_GUILESS_MAIN(TestParallelEntrySource)
#include "test_parallel_entry_source.moc"
