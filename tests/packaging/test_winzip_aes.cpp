// WinZip AES-256 over OpenSSL: the key stream must not depend on how the
// data is cut into calls, and what it writes must be opened by three
// independent implementations (libzip's reader, 7z, bsdtar) with the right
// password only; a flipped byte must be caught by the authentication code.
// The reading side must give back what libzip's own encryption wrote,
// decrypting from any offset in pieces of any size.

#include "packaging/common/zip_path.h"
#include "packaging/read_back/winzip_aes_reading.h"
#include "packaging/writing/parallel_entry_source.h"
#include "packaging/writing/winzip_aes.h"
#include "support/core/document_fixtures.h"
#include "support/core/package_readers.h"
#include "support/core/platform_fixtures.h"
#include "support/core/text_fixtures.h"
#include "support/core/zip_readers.h"

#include <QtTest>

#include <zip.h>

namespace {

const QString PASSWORD = QStringLiteral("Tender#2025_pw");

struct PackageFile {
    QString name;
    QByteArray data;
};

QByteArray encrypt_in_pieces(const QByteArray& plain, const QList<int>& pieces, const WinzipAesEncryptor::Salt& salt,
                             WinzipAesEncryptor::Code* code)
{
    const QByteArray password = PASSWORD.toUtf8();
    WinzipAesEncryptor aes;
    QString error;
    if (!aes.start(reinterpret_cast<const unsigned char*>(password.constData()),
                   static_cast<std::size_t>(password.size()), salt, &error)) {
        qWarning() << error;
        return {};
    }
    QByteArray data = plain;
    qsizetype at = 0;
    for (int i = 0; at < data.size(); ++i) {
        const qsizetype n = std::min<qsizetype>(pieces[i % pieces.size()], data.size() - at);
        if (!aes.encrypt(reinterpret_cast<unsigned char*>(data.data()) + at, static_cast<std::size_t>(n), &error)) {
            qWarning() << error;
            return {};
        }
        at += n;
    }
    if (!aes.finish(*code, &error))
        qWarning() << error;
    return data;
}

// A package of `files` written through libzip with the parallel entry
// source, encrypted with `password`.
bool write_package(const QString& archive, const QList<PackageFile>& files, const QTemporaryDir& folder,
                   const QByteArray& password)
{
    // The sources borrow it until the archive is closed.
    const Secret secret = Secret::from_text(QString::fromUtf8(password));
    int code = 0;
    zip_t* za = zip_open(zip_path(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (za == nullptr)
        return false;
    for (const PackageFile& file : files) {
        const QString path = folder.filePath(QStringLiteral("in_") + file.name);
        zip_error_t error;
        zip_error_init(&error);
        QString description;
        zip_source_t* source = write_text_file(path, file.data)
                                   ? create_parallel_entry_source(path, &secret, 4, {}, &error, &description)
                                   : nullptr;
        zip_error_fini(&error);
        const zip_int64_t index = source ? zip_file_add(za, file.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8)
                                         : -1;
        if (index < 0 || zip_file_set_encryption(za, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, nullptr) != 0) {
            if (source && index < 0)
                zip_source_free(source);
            zip_discard(za);
            return false;
        }
    }
    if (zip_close(za) != 0) {
        qWarning() << zip_strerror(za);
        zip_discard(za);
        return false;
    }
    return true;
}

// The files of every size class that matters for the counter mode: none,
// less than a block, one block, a block and a byte, past the point where
// the counter's first byte wraps (256 blocks), and several Deflate chunks.
QList<PackageFile> sample_files()
{
    return {
        {QStringLiteral("a_empty.bin"), {}},
        {QStringLiteral("b_one.bin"), QByteArray("x")},
        {QStringLiteral("c_fifteen.bin"), random_bytes(15, 1)},
        {QStringLiteral("d_block.bin"), random_bytes(16, 2)},
        {QStringLiteral("e_block_plus_one.bin"), random_bytes(17, 3)},
        {QStringLiteral("f_counter_wrap.bin"), random_bytes(256 * 16 + 3, 4)},
        {QStringLiteral("g_chunks_random.bin"), random_bytes(2 * 1024 * 1024 + 5, 5)},
        {QStringLiteral("h_chunks_text.txt"), text_bytes(3 * 1024 * 1024 + 7, 6)},
        {QStringLiteral("标书_盖章版.pdf"), text_bytes(1000, 8)},
    };
}

} // namespace

class TestWinzipAes : public QObject {
    Q_OBJECT

private slots:
    void key_stream_ignores_call_sizes_data();
    void key_stream_ignores_call_sizes();
    void every_start_draws_a_new_salt();
    void readers_decrypt_byte_for_byte_data();
    void readers_decrypt_byte_for_byte();
    void wrong_password_fails_data();
    void wrong_password_fails();
    void flipped_byte_is_detected_data();
    void flipped_byte_is_detected();
    void reading_side_opens_libzip_s_encryption_data();
    void reading_side_opens_libzip_s_encryption();

private:
    QTemporaryDir folder_;
    QString package_;
    QList<PackageFile> files_;

    const QString& package();
};

// Written once, read by every reader test.
const QString& TestWinzipAes::package()
{
    if (package_.isEmpty()) {
        files_ = sample_files();
        const QString path = folder_.filePath(QStringLiteral("sample.qelto"));
        if (write_package(path, files_, folder_, PASSWORD.toUtf8()))
            package_ = path;
    }
    return package_;
}

void TestWinzipAes::key_stream_ignores_call_sizes_data()
{
    QTest::addColumn<QList<int>>("pieces");
    QTest::newRow("single bytes") << QList<int>{1};
    QTest::newRow("blocks") << QList<int>{16};
    QTest::newRow("around blocks") << QList<int>{15, 17, 1, 31, 33};
    QTest::newRow("around the key stream buffer") << QList<int>{16383, 1, 16385, 7};
    QTest::newRow("large") << QList<int>{100000};
}

void TestWinzipAes::key_stream_ignores_call_sizes()
{
    QFETCH(QList<int>, pieces);
    const QByteArray plain = text_bytes(70001, 12);
    WinzipAesEncryptor::Salt salt;
    for (std::size_t i = 0; i < salt.size(); ++i)
        salt[i] = static_cast<unsigned char>(i * 7 + 1);
    WinzipAesEncryptor::Code whole_code{};
    WinzipAesEncryptor::Code pieces_code{};
    const QByteArray whole = encrypt_in_pieces(plain, {static_cast<int>(plain.size())}, salt, &whole_code);
    const QByteArray cut = encrypt_in_pieces(plain, pieces, salt, &pieces_code);
    QCOMPARE(whole.size(), plain.size());
    QVERIFY(whole != plain);
    QVERIFY(cut == whole);
    QVERIFY(pieces_code == whole_code);
}

void TestWinzipAes::every_start_draws_a_new_salt()
{
    const QByteArray password = PASSWORD.toUtf8();
    const auto* bytes = reinterpret_cast<const unsigned char*>(password.constData());
    WinzipAesEncryptor first;
    WinzipAesEncryptor second;
    QString error;
    QVERIFY(first.start(bytes, static_cast<std::size_t>(password.size()), &error));
    QVERIFY(second.start(bytes, static_cast<std::size_t>(password.size()), &error));
    QVERIFY(first.header() != second.header());
}

void TestWinzipAes::readers_decrypt_byte_for_byte_data()
{
    QTest::addColumn<QString>("reader");
    QTest::newRow("libzip") << QStringLiteral("libzip");
    QTest::newRow("7z") << QStringLiteral("7z");
    QTest::newRow("bsdtar") << QStringLiteral("bsdtar");
}

void TestWinzipAes::readers_decrypt_byte_for_byte()
{
    QFETCH(QString, reader);
    SKIP_WITHOUT_PACKAGE_READER(reader);
    QVERIFY(!package().isEmpty());
    const ReaderResult result = read_with(reader, package(), PASSWORD);
    QVERIFY2(result.ok, qPrintable(result.output));
    QCOMPARE(result.entries.size(), files_.size());
    for (int i = 0; i < files_.size(); ++i) {
        QCOMPARE(result.entries[i].name, files_[i].name);
        QVERIFY2(result.entries[i].data == files_[i].data, qPrintable(files_[i].name));
    }
    // Every entry is WinZip AES-256 around Deflate.
    QString error;
    const std::optional<ZipHeaders> headers = read_zip_headers(package(), &error);
    QVERIFY2(headers, qPrintable(error));
    for (const ZipEntryHeaders& entry : headers->entries) {
        QVERIFY(entry.aes);
        QCOMPARE(entry.method, quint16(99));
        QCOMPARE(entry.aes->strength, quint8(3));
        QCOMPARE(entry.aes->actual_method, quint16(8));
        QVERIFY(entry.flags & 1);
    }
}

void TestWinzipAes::wrong_password_fails_data()
{
    readers_decrypt_byte_for_byte_data();
}

void TestWinzipAes::wrong_password_fails()
{
    QFETCH(QString, reader);
    SKIP_WITHOUT_PACKAGE_READER(reader);
    QVERIFY(!package().isEmpty());
    const ReaderResult result = read_with(reader, package(), QStringLiteral("Tender#2025_pX"));
    // A reader that never ran refuses nothing.
    QVERIFY2(result.started, qPrintable(result.output));
    QVERIFY(!result.ok);
    for (const ReadEntry& entry : result.entries) {
        const auto original = std::find_if(files_.begin(), files_.end(),
                                           [&entry](const PackageFile& file) { return file.name == entry.name; });
        QVERIFY2(original == files_.end() || original->data.isEmpty() || entry.data != original->data,
                 qPrintable(entry.name));
    }
}

void TestWinzipAes::flipped_byte_is_detected_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("nothing flipped") << QString();
    QTest::newRow("ciphertext") << QStringLiteral("ciphertext");
    QTest::newRow("authentication code") << QStringLiteral("code");
}

// One entry of text: a flip in the middle of the ciphertext, or in the
// stored authentication code, where only the code can reveal it.
void TestWinzipAes::flipped_byte_is_detected()
{
    QFETCH(QString, where);
    SKIP_WITHOUT_PACKAGE_READER(QStringLiteral("7z"));
    const QString path = folder_.filePath(QStringLiteral("flip_%1.qelto").arg(where));
    const PackageFile file{QStringLiteral("quote.docx"), text_bytes(300000, 21)};
    QVERIFY(write_package(path, {file}, folder_, PASSWORD.toUtf8()));
    QString error;
    const std::optional<ZipHeaders> headers = read_zip_headers(path, &error);
    QVERIFY2(headers, qPrintable(error));
    QCOMPARE(headers->entries.size(), 1);
    const ZipEntryHeaders& entry = headers->entries.first();
    QVERIFY(entry.compressed_size > WinzipAesEncryptor::OVERHEAD + 100);

    QByteArray bytes = read_all(path);
    if (!where.isEmpty()) {
        const qsizetype at = where == QLatin1String("code")
                                 ? static_cast<qsizetype>(entry.data_offset + entry.compressed_size - 1)
                                 : static_cast<qsizetype>(entry.data_offset + WinzipAesEncryptor::HEADER_SIZE
                                                          + (entry.compressed_size - WinzipAesEncryptor::OVERHEAD) / 2);
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        QVERIFY(write_text_file(path, bytes));
    }
    const ReaderResult run = test_with_7z(path, PASSWORD);
    QVERIFY(run.started);
    if (where.isEmpty()) {
        QVERIFY2(run.ok, qPrintable(run.output));
        QVERIFY(read_with_libzip(path, PASSWORD).ok);
        QVERIFY(read_with_bsdtar(path, PASSWORD).ok);
    } else {
        QVERIFY2(!run.ok, qPrintable(run.output));
        QVERIFY(!read_with_bsdtar(path, PASSWORD).ok);
        // libzip's reader stops at the end of the Deflate stream and never
        // looks at the stored code, so only a flip inside the data shows.
        if (where == QLatin1String("ciphertext"))
            QVERIFY(!read_with_libzip(path, PASSWORD).ok);
    }
}

void TestWinzipAes::reading_side_opens_libzip_s_encryption_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QList<int>>("pieces");
    QTest::newRow("from the start, whole") << qint64{0} << QList<int>{1 << 20};
    QTest::newRow("from the start, single bytes") << qint64{0} << QList<int>{1};
    QTest::newRow("inside the first block") << qint64{7} << QList<int>{15, 17, 1, 31};
    QTest::newRow("before the counter's first byte wraps") << qint64{255 * 16 + 9} << QList<int>{40, 4096};
    QTest::newRow("across the key stream buffer") << qint64{4095} << QList<int>{4096, 1, 4097, 8191};
    QTest::newRow("far in") << qint64{60001} << QList<int>{100000};
}

// An entry stored (no Deflate) and encrypted by libzip itself, its bytes
// taken from the file: the keys of its salt give its verifier, the key
// stream from `offset` its plain bytes, in place and into another buffer
// by turns, and the authentication code its last bytes.
void TestWinzipAes::reading_side_opens_libzip_s_encryption()
{
    QFETCH(qint64, offset);
    QFETCH(QList<int>, pieces);
    const QByteArray plain = random_bytes(70001, 31);
    const QString path = folder_.filePath(QStringLiteral("libzip_stored.zip"));
    int code = 0;
    zip_t* za = zip_open(zip_path(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    QVERIFY(za != nullptr);
    zip_source_t* source = zip_source_buffer(za, plain.constData(), static_cast<zip_uint64_t>(plain.size()), 0);
    const zip_int64_t index = source ? zip_file_add(za, "stored.bin", source, 0) : -1;
    if (source && index < 0)
        zip_source_free(source);
    const bool set = index >= 0 && zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) == 0
                     && zip_file_set_encryption(za, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256,
                                                PASSWORD.toUtf8().constData())
                            == 0;
    if (!set || zip_close(za) != 0) {
        zip_discard(za);
        QFAIL("libzip did not write the entry");
    }

    QString error;
    const std::optional<ZipHeaders> headers = read_zip_headers(path, &error);
    QVERIFY2(headers, qPrintable(error));
    QCOMPARE(headers->entries.size(), 1);
    const ZipEntryHeaders& entry = headers->entries.first();
    QCOMPARE(qint64{entry.compressed_size}, plain.size() + qint64{winzip_aes::OVERHEAD});
    const QByteArray data = read_all(path).mid(entry.data_offset, entry.compressed_size);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const QByteArray password = PASSWORD.toUtf8();
    winzip_aes::EntryKeys keys;
    QVERIFY2(winzip_aes::derive_keys(reinterpret_cast<const unsigned char*>(password.constData()),
                                     static_cast<std::size_t>(password.size()), bytes, keys, &error),
             qPrintable(error));
    QVERIFY(std::equal(keys.verifier.begin(), keys.verifier.end(), bytes + winzip_aes::SALT_SIZE));

    const QByteArray ciphertext = data.mid(winzip_aes::HEADER_SIZE, plain.size());
    winzip_aes::KeyStream key_stream;
    QVERIFY2(key_stream.start(keys, &error), qPrintable(error));
    QVERIFY2(key_stream.seek(static_cast<std::uint64_t>(offset), &error), qPrintable(error));
    QByteArray decrypted = ciphertext.mid(offset);
    QByteArray elsewhere(decrypted.size(), '\0');
    qsizetype at = 0;
    for (int i = 0; at < decrypted.size(); ++i) {
        const qsizetype n = std::min<qsizetype>(pieces[i % pieces.size()], decrypted.size() - at);
        auto* const piece = reinterpret_cast<unsigned char*>(decrypted.data()) + at;
        auto* const target = i % 2 ? reinterpret_cast<unsigned char*>(elsewhere.data()) + at : piece;
        QVERIFY2(key_stream.apply(piece, target, static_cast<std::size_t>(n), &error), qPrintable(error));
        if (target != piece)
            std::memcpy(piece, target, static_cast<std::size_t>(n));
        at += n;
    }
    QVERIFY(decrypted == plain.mid(offset));

    winzip_aes::Authenticator authenticator;
    winzip_aes::Code computed{};
    QVERIFY2(authenticator.start(keys, &error), qPrintable(error));
    QVERIFY2(authenticator.update(reinterpret_cast<const unsigned char*>(ciphertext.constData()),
                                  static_cast<std::size_t>(ciphertext.size()), &error),
             qPrintable(error));
    QVERIFY2(authenticator.finish(computed, &error), qPrintable(error));
    QVERIFY(std::equal(computed.begin(), computed.end(), bytes + data.size() - winzip_aes::CODE_SIZE));
}

QTEST_GUILESS_MAIN(TestWinzipAes)
#include "test_winzip_aes.moc"
