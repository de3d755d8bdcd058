// No single changed byte anywhere in a finished package passes its
// read-back: a small package of three entries is written again and again,
// each time with one byte inverted (XOR 0x01, 0x80 and 0xff) just after the
// writer closed it, over every byte of the file, for both kinds and both
// codecs. Every flip must end in false, an ERROR line and nothing at the
// target.
//
// The one change no reader can see is in the unused bits after the last
// Deflate block of an entry that libzip deflated itself: the program never
// sees those bytes before they are on disk. Such a flip may pass only there,
// and only when the entry still inflates to its staged bytes.

#include "app/window/archive_log.h"
#include "packaging/archive_writer.h"
#include "support/core/archive_failure_prefix.h"
#include "support/core/document_fixtures.h"
#include "support/core/writer_folders.h"
#include "support/core/zip_readers.h"
#include "support/window/log_capture.h"

#include <QFile>
#include <QtTest>

#include <zlib.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

const QString PASSWORD = QStringLiteral("Bid_2024!Pass");
constexpr unsigned char FLIPS[] = {0x01, 0x80, 0xff};

bool write_all(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Raw Deflate data inflated; nothing when it is not a whole stream.
std::optional<QByteArray> inflate_raw(const QByteArray& data)
{
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK)
        return std::nullopt;
    QByteArray out;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    int code = Z_OK;
    while (code == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        code = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer.constData(), buffer.size() - stream.avail_out);
    }
    const bool whole = code == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return whole ? std::optional<QByteArray>(out) : std::nullopt;
}

} // namespace

class TestPackageByteSweep : public QObject {
    Q_OBJECT

private:
    LogCapture log_;
    WriterFolders folders_;

    QMap<QString, QByteArray> stage_three()
    {
        // Text, so that libzip's Deflate codes it in Huffman blocks; one
        // entry under 20 bytes, whose WinZip AES record carries no CRC.
        const QMap<QString, QByteArray> documents{
            {QStringLiteral("ABC投标文件_可编辑版.docx"),
             repeated_text(QStringLiteral("技术方案逐条响应招标要求。"), 160)},
            {QStringLiteral("ABC投标文件_盖章版.pdf"), QByteArray("%PDF-1.7 seal")},
            {QStringLiteral("投标报价一览表.docx"), QByteArray("quotation: 1,234,567.00 CNY; delivery 30 days")},
        };
        for (auto it = documents.cbegin(); it != documents.cend(); ++it)
            if (!write_text_file(folders_.staged(it.key()), it.value()))
                return {};
        return documents;
    }

    // What one share of the byte positions gave.
    struct Share {
        int tried = 0;
        int failed = 0;
        int unseen = 0;
        QStringList passed;   // flips that passed the read-back
        QStringList problems; // what kept a flip from being tried, or a package left behind
    };

    static bool write(const QString& save_path, const QString& staging, bool encrypted, const ArchiveOptions& options,
                      Failure* failure)
    {
        const Secret password = Secret::from_text(PASSWORD);
        return encrypted ? write_encrypted_archive(save_path, staging, password, {}, options, failure)
                         : write_plain_archive(save_path, staging, {}, options, failure);
    }

    // A flip that passed: allowed only in the last byte of an entry that
    // libzip deflated without encryption, when that entry still inflates to
    // its staged bytes.
    static bool unseen_by_any_reader(const QString& package_path, qsizetype position,
                                     const QMap<QString, QByteArray>& documents)
    {
        QString error;
        const std::optional<ZipHeaders> headers = read_zip_headers(package_path, &error);
        if (!headers)
            return false;
        const QByteArray package = read_all(package_path);
        for (const ZipEntryHeaders& entry : headers->entries) {
            if (position != static_cast<qsizetype>(entry.data_offset + entry.compressed_size) - 1)
                continue;
            const std::optional<QByteArray> inflated = inflate_raw(
                package.mid(entry.data_offset, entry.compressed_size));
            return inflated && *inflated == documents.value(QString::fromUtf8(entry.name));
        }
        return false;
    }

    // Every `step`th byte from `first` on, each flipped every way, written
    // to a package of the share's own.
    static Share sweep(const QString& save_path, const QString& staging, bool encrypted, ArchiveOptions options,
                       qsizetype size, qsizetype first, qsizetype step, const QMap<QString, QByteArray>& documents)
    {
        Share share;
        const bool exemption_possible = !encrypted && options.codec == ArchiveCodec::Libzip;
        for (qsizetype position = first; position < size; position += step) {
            for (const unsigned char flip : FLIPS) {
                const QString flipped = QStringLiteral("byte %1 ^ 0x%2").arg(position).arg(flip, 0, 16);
                QString damage_error;
                options.after_close = [&](const QString& path) {
                    QByteArray bytes = read_all(path);
                    if (bytes.size() != size) {
                        damage_error = QStringLiteral("package of %1 bytes, not %2").arg(bytes.size()).arg(size);
                        return;
                    }
                    bytes[position] = static_cast<char>(bytes[position] ^ flip);
                    if (!write_all(path, bytes))
                        damage_error = QStringLiteral("cannot write the flipped byte");
                };
                ++share.tried;
                Failure failure;
                const bool written = write(save_path, staging, encrypted, options, &failure);
                if (!damage_error.isEmpty())
                    share.problems << flipped + QStringLiteral(": ") + damage_error;
                if (!written) {
                    ++share.failed;
                    log_archive_failure(encrypted, failure);
                    if (QFileInfo::exists(save_path))
                        share.problems << flipped + QStringLiteral(" left the package");
                    continue;
                }
                if (exemption_possible && unseen_by_any_reader(save_path, position, documents))
                    ++share.unseen;
                else
                    share.passed << flipped;
                QFile::remove(save_path);
            }
        }
        return share;
    }

    // Each kind and codec is a test function of its own: a sweep takes
    // minutes under wine, and Qt Test bounds each function's time.
    void every_byte_flipped_fails(bool encrypted, ArchiveCodec codec)
    {
        QVERIFY(folders_.renew());
        const QMap<QString, QByteArray> documents = stage_three();
        QVERIFY(!documents.isEmpty());
        ArchiveOptions options;
        options.codec = codec;
        options.threads = 2;

        Failure failure;
        QVERIFY2(write(folders_.save_path(), folders_.staging(), encrypted, options, &failure),
                 qPrintable(failure.description));
        const qsizetype size = read_all(folders_.save_path()).size();
        QVERIFY(size > 0);
        QVERIFY(QFile::remove(folders_.save_path()));

        // The writer only reads the staging folder: shares of the positions
        // run at once, each writing a package of its own.
        log_.mark();
#ifdef _WIN32
        // Under wine the shares slow each other down (one thread swept all
        // four packages in 227 s there, four threads took over 300 s).
        const int shares = 1;
#else
        const int shares = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
#endif
        std::vector<Share> results(static_cast<std::size_t>(shares));
        std::vector<std::thread> threads;
        for (int i = 0; i < shares; ++i)
            threads.emplace_back([&, i] {
                results[static_cast<std::size_t>(i)] = sweep(folders_.work_path(QStringLiteral("flip%1.qelto").arg(i)),
                                                             folders_.staging(), encrypted, options, size, i, shares,
                                                             documents);
            });
        for (std::thread& thread : threads)
            thread.join();

        Share total;
        for (const Share& share : results) {
            total.tried += share.tried;
            total.failed += share.failed;
            total.unseen += share.unseen;
            total.passed += share.passed;
            total.problems += share.problems;
        }
        const QStringList errors = log_.lines().filter(QStringLiteral("[ERROR] "));
        qInfo("%d flips over %lld bytes: %d failed, %d in the unused bits after libzip's last Deflate block",
              total.tried, static_cast<long long>(size), total.failed, total.unseen);
        QVERIFY2(total.problems.isEmpty(), qPrintable(total.problems.join(", ")));
        QVERIFY2(total.passed.isEmpty(),
                 qPrintable(QStringLiteral("passed the read-back: ") + total.passed.join(", ")));
        QCOMPARE(total.tried, static_cast<int>(size) * static_cast<int>(std::size(FLIPS)));
        QCOMPARE(errors.size(), total.failed);
        QCOMPARE(errors.filter(archive_failure_prefix(encrypted)).size(), total.failed);
        QCOMPARE(total.failed + total.unseen, total.tried);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(log_.open(LogLevel::Info, &error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        log_.close();
    }

    void every_byte_flipped_fails_plain_libzip()
    {
        every_byte_flipped_fails(false, ArchiveCodec::Libzip);
    }
    void every_byte_flipped_fails_plain_parallel()
    {
        every_byte_flipped_fails(false, ArchiveCodec::Parallel);
    }
    void every_byte_flipped_fails_encrypted_libzip()
    {
        every_byte_flipped_fails(true, ArchiveCodec::Libzip);
    }
    void every_byte_flipped_fails_encrypted_parallel()
    {
        every_byte_flipped_fails(true, ArchiveCodec::Parallel);
    }
};

QTEST_GUILESS_MAIN(TestPackageByteSweep)
#include "test_package_byte_sweep.moc"
