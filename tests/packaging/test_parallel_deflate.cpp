// The parallel Deflate stream: every chunk boundary and thread count must
// give one standard raw Deflate stream that zlib inflates to the input,
// with the CRC-32 of the whole input.

#include "packaging/common/worker_threads.h"
#include "packaging/writing/parallel_deflate.h"
#include "support/core/document_fixtures.h"
#include "support/core/text_fixtures.h"

#include <QtTest>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr qsizetype CHUNK = static_cast<qsizetype>(ParallelDeflate::CHUNK_SIZE);

enum class Content {
    Zeros,
    Text,
    Random
};

QByteArray make_content(Content content, qsizetype size)
{
    switch (content) {
    case Content::Zeros: return QByteArray(size, '\0');
    case Content::Text: return text_bytes(size, 7);
    case Content::Random: return random_bytes(size, 11);
    }
    return {};
}

// Hands out `data` in pieces of at most `piece` bytes, as a file or a pipe
// may, so the stream has to fill each chunk from several reads.
ParallelDeflate::InputReader memory_reader(const QByteArray& data, qsizetype piece)
{
    auto offset = std::make_shared<qsizetype>(0);
    return [data, piece, offset](unsigned char* target, std::size_t size, QString*) -> std::int64_t {
        const qsizetype n = std::min({static_cast<qsizetype>(size), piece, data.size() - *offset});
        std::memcpy(target, data.constData() + *offset, static_cast<std::size_t>(n));
        *offset += n;
        return n;
    };
}

// Pulls the whole stream in pieces of `piece` bytes; fails the test on a
// read error.
QByteArray drain(ParallelDeflate& deflate, std::size_t piece)
{
    QByteArray out;
    std::vector<unsigned char> buffer(piece);
    for (;;) {
        const std::int64_t n = deflate.read(buffer.data(), buffer.size());
        if (n < 0) {
            qWarning() << "read failed:" << deflate.error();
            return {};
        }
        if (n == 0)
            return out;
        out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(n));
    }
}

// Inflates a raw Deflate stream; `complete` tells whether it ended with the
// final block exactly at its last byte.
QByteArray inflate_raw(const QByteArray& compressed, bool* complete)
{
    z_stream stream{};
    *complete = false;
    if (inflateInit2(&stream, -15) != Z_OK)
        return {};
    QByteArray out;
    std::vector<unsigned char> buffer(1 << 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    int code = Z_OK;
    while (code == Z_OK) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        code = inflate(&stream, Z_NO_FLUSH);
        out.append(reinterpret_cast<const char*>(buffer.data()),
                   static_cast<qsizetype>(buffer.size() - stream.avail_out));
        if (code == Z_BUF_ERROR && stream.avail_in == 0)
            break;
    }
    *complete = code == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return out;
}

std::uint32_t whole_crc(const QByteArray& data)
{
    return static_cast<std::uint32_t>(
        crc32_z(0L, reinterpret_cast<const Bytef*>(data.constData()), static_cast<z_size_t>(data.size())));
}

// One zlib stream over the whole input, level 6: the size the chunks are
// measured against.
qsizetype single_stream_size(const QByteArray& data)
{
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> out(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    const qsizetype size = static_cast<qsizetype>(stream.total_out);
    deflateEnd(&stream);
    return size;
}

} // namespace

class TestParallelDeflate : public QObject {
    Q_OBJECT

private slots:
    void round_trip_data();
    void round_trip();
    void output_does_not_depend_on_thread_count();
    void dictionary_carries_across_chunks();
    void transform_sees_the_stream_once_in_order_data();
    void transform_sees_the_stream_once_in_order();
    void transform_failure_is_reported();
    void read_error_is_reported();
    void cancel_stops_the_stream();
    void thread_count_zero_is_the_workers_default();
};

void TestParallelDeflate::round_trip_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<int>("content");
    QTest::addColumn<int>("threads");

    struct Case {
        const char* name;
        qsizetype size;
        Content content;
    };
    const Case cases[] = {
        {"empty", 0, Content::Text},
        {"one byte", 1, Content::Text},
        {"exactly one chunk", CHUNK, Content::Text},
        {"one chunk plus one byte", CHUNK + 1, Content::Text},
        {"one chunk less one byte", CHUNK - 1, Content::Random},
        {"exactly three chunks", 3 * CHUNK, Content::Random},
        {"several chunks, text", 5 * CHUNK + 12345, Content::Text},
        {"several chunks, incompressible", 4 * CHUNK + 777, Content::Random},
        {"several chunks, highly compressible", 6 * CHUNK + 3, Content::Zeros},
    };
    for (const int threads : {1, 3, 16}) {
        for (const Case& c : cases) {
            QTest::addRow("%s, %d thread(s)", c.name, threads) << c.size << static_cast<int>(c.content) << threads;
        }
    }
}

void TestParallelDeflate::round_trip()
{
    QFETCH(qsizetype, size);
    QFETCH(int, content);
    QFETCH(int, threads);
    const QByteArray input = make_content(static_cast<Content>(content), size);

    ParallelDeflate deflate(memory_reader(input, 300001), threads);
    QCOMPARE(deflate.thread_count(), threads);
    QVERIFY(!deflate.finished());
    const QByteArray compressed = drain(deflate, 8191);
    QVERIFY(deflate.finished());
    QVERIFY2(!compressed.isEmpty(), "a Deflate stream has at least its final block");

    bool complete = false;
    const QByteArray restored = inflate_raw(compressed, &complete);
    QVERIFY2(complete, "the stream ends with its final block at its last byte");
    QCOMPARE(restored.size(), input.size());
    QVERIFY(restored == input);
    QCOMPARE(deflate.crc32(), whole_crc(input));
    QCOMPARE(deflate.input_size(), static_cast<std::uint64_t>(input.size()));
    QCOMPARE(deflate.output_size(), static_cast<std::uint64_t>(compressed.size()));
    // The end stays the end.
    unsigned char byte = 0;
    QCOMPARE(deflate.read(&byte, 1), std::int64_t{0});
}

void TestParallelDeflate::output_does_not_depend_on_thread_count()
{
    const QByteArray input = text_bytes(3 * CHUNK + 5000, 3) + random_bytes(CHUNK, 4);
    ParallelDeflate one(memory_reader(input, CHUNK), 1);
    ParallelDeflate many(memory_reader(input, 4096), 8);
    const QByteArray from_one = drain(one, 65536);
    QVERIFY(!from_one.isEmpty());
    QVERIFY(from_one == drain(many, 100));
}

// The 16 KiB pattern repeats across every chunk boundary: only a chunk that
// starts with the previous 32 KiB as dictionary finds it there, so the
// chunked stream is then hardly larger than one zlib stream over the whole.
void TestParallelDeflate::dictionary_carries_across_chunks()
{
    const QByteArray pattern = random_bytes(16 * 1024, 5);
    QByteArray input;
    while (input.size() < 4 * CHUNK + 100)
        input += pattern;
    ParallelDeflate deflate(memory_reader(input, CHUNK), 4);
    const QByteArray compressed = drain(deflate, 65536);
    bool complete = false;
    QVERIFY(inflate_raw(compressed, &complete) == input);
    QVERIFY(complete);
    const qsizetype reference = single_stream_size(input);
    QVERIFY2(compressed.size() <= reference + 1024,
             qPrintable(QStringLiteral("%1 bytes against %2 in one stream").arg(compressed.size()).arg(reference)));
}

void TestParallelDeflate::transform_sees_the_stream_once_in_order_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<int>("threads");
    QTest::newRow("empty") << qsizetype{0} << 2;
    QTest::newRow("one chunk, one thread") << CHUNK << 1;
    QTest::newRow("several chunks, many threads") << 7 * CHUNK + 99 << 12;
}

// The transform gets every compressed byte exactly once, in stream order,
// and what it writes is what the caller reads.
void TestParallelDeflate::transform_sees_the_stream_once_in_order()
{
    QFETCH(qsizetype, size);
    QFETCH(int, threads);
    const QByteArray input = text_bytes(size / 2, 13) + random_bytes(size - size / 2, 14);
    ParallelDeflate plain(memory_reader(input, CHUNK), 1);
    const QByteArray reference = drain(plain, 65536);

    QByteArray seen;
    std::atomic<int> inside{0};
    bool overlapped = false;
    ParallelDeflate::Transform invert = [&](unsigned char* data, std::size_t n, QString*) {
        overlapped = overlapped || inside.fetch_add(1) != 0;
        seen.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(n));
        for (std::size_t i = 0; i < n; ++i)
            data[i] = static_cast<unsigned char>(~data[i]);
        inside.fetch_sub(1);
        return true;
    };
    ParallelDeflate transformed(memory_reader(input, CHUNK), threads, {}, invert);
    QByteArray out = drain(transformed, 5000);
    QVERIFY(transformed.finished());
    QVERIFY(!overlapped);
    QVERIFY(seen == reference);
    for (char& c : out)
        c = static_cast<char>(~c);
    QVERIFY(out == reference);
    QCOMPARE(transformed.crc32(), whole_crc(input));
}

void TestParallelDeflate::transform_failure_is_reported()
{
    const QByteArray input = random_bytes(5 * CHUNK, 15);
    int calls = 0;
    ParallelDeflate::Transform fail_third = [&calls](unsigned char*, std::size_t, QString* error) {
        if (++calls < 3)
            return true;
        *error = QStringLiteral("cipher broke");
        return false;
    };
    ParallelDeflate deflate(memory_reader(input, CHUNK), 3, {}, fail_third);
    std::vector<unsigned char> buffer(8192);
    std::int64_t n = 0;
    qsizetype delivered = 0;
    while ((n = deflate.read(buffer.data(), buffer.size())) > 0)
        delivered += n;
    QCOMPARE(n, std::int64_t{-1});
    QCOMPARE(deflate.error(), QStringLiteral("cipher broke"));
    QCOMPARE(calls, 3);
    // Only the two chunks transformed before the failure came out.
    QVERIFY(delivered > 0);
    QVERIFY(delivered < 3 * CHUNK);
}

void TestParallelDeflate::read_error_is_reported()
{
    const QByteArray input = random_bytes(3 * CHUNK, 9);
    auto offset = std::make_shared<qsizetype>(0);
    auto reader = [&input, offset](unsigned char* target, std::size_t size, QString* error) -> std::int64_t {
        if (*offset >= 2 * CHUNK) {
            *error = QStringLiteral("disk went away");
            return -1;
        }
        const qsizetype n = std::min<qsizetype>(static_cast<qsizetype>(size), input.size() - *offset);
        std::memcpy(target, input.constData() + *offset, static_cast<std::size_t>(n));
        *offset += n;
        return n;
    };
    ParallelDeflate deflate(reader, 2);
    std::vector<unsigned char> buffer(8192);
    std::int64_t n = 0;
    while ((n = deflate.read(buffer.data(), buffer.size())) > 0) { }
    QCOMPARE(n, std::int64_t{-1});
    QCOMPARE(deflate.error(), QStringLiteral("disk went away"));
    QVERIFY(!deflate.finished());
    QCOMPARE(deflate.read(buffer.data(), buffer.size()), std::int64_t{-1});
}

void TestParallelDeflate::cancel_stops_the_stream()
{
    const QByteArray input = text_bytes(8 * CHUNK, 2);
    bool cancelled = false;
    ParallelDeflate deflate(memory_reader(input, CHUNK), 2, [&cancelled] { return cancelled; });
    std::vector<unsigned char> buffer(8192);
    QVERIFY(deflate.read(buffer.data(), buffer.size()) > 0);
    cancelled = true;
    QCOMPARE(deflate.read(buffer.data(), buffer.size()), std::int64_t{-1});
    QCOMPARE(deflate.error(), QStringLiteral("cancelled"));
    QVERIFY(!deflate.finished());
}

// The pool's default is the workers' count for the cores this process may
// use (test_worker_threads holds that count to the cores).
void TestParallelDeflate::thread_count_zero_is_the_workers_default()
{
    const int cores = worker_thread_count(0);
    QCOMPARE(ParallelDeflate::resolve_thread_count(0), cores);
    QCOMPARE(ParallelDeflate::resolve_thread_count(5), 5);
    ParallelDeflate deflate(memory_reader(QByteArray("x"), 1), 0);
    QCOMPARE(deflate.thread_count(), cores);
}

QTEST_GUILESS_MAIN(TestParallelDeflate)
#include "test_parallel_deflate.moc"
