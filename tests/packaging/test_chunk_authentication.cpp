// The authentication code of an entry checked by chunks: chunks handed over
// in any order give the code of the ciphertext read straight through, a
// chunk handed over after the check was stopped is not fed, and a worker
// waiting for a buffer is let go once the check stops.
#include "packaging/read_back/chunk_authentication.h"
#include "support/core/document_fixtures.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const QByteArray PASSWORD("Tender#2025_pw");

// The keys of a fixed salt.
void derive(winzip_aes::EntryKeys& keys)
{
    unsigned char salt[winzip_aes::SALT_SIZE];
    for (std::size_t i = 0; i < sizeof salt; ++i)
        salt[i] = static_cast<unsigned char>(3 * i + 1);
    QString error;
    QVERIFY2(winzip_aes::derive_keys(reinterpret_cast<const unsigned char*>(PASSWORD.constData()),
                                     static_cast<std::size_t>(PASSWORD.size()), salt, keys, &error),
             qPrintable(error));
}

// The chunks of a ciphertext, of sizes that differ from chunk to chunk.
QList<QByteArray> chunks_of(int count)
{
    QList<QByteArray> chunks;
    for (int i = 0; i < count; ++i)
        chunks.append(random_bytes(1000 + 337 * i, static_cast<quint64>(i + 1)));
    return chunks;
}

// The code of the chunks fed one after the other to one chain.
winzip_aes::Code straight_code(const winzip_aes::EntryKeys& keys, const QList<QByteArray>& chunks)
{
    winzip_aes::Authenticator authenticator;
    QString error;
    winzip_aes::Code code{};
    bool ok = authenticator.start(keys, &error);
    for (const QByteArray& chunk : chunks)
        ok = ok
             && authenticator.update(reinterpret_cast<const unsigned char*>(chunk.constData()),
                                     static_cast<std::size_t>(chunk.size()), &error);
    ok = ok && authenticator.finish(code, &error);
    if (!ok)
        qWarning() << error;
    return code;
}

// Chunk `index` copied into a buffer taken from `authentication` and handed over.
bool hand_over(ChunkAuthentication& authentication, ChunkAuthentication::Buffer* buffer,
               const QList<QByteArray>& chunks, qsizetype index)
{
    const QByteArray& chunk = chunks[index];
    // More than the chunk, as the last chunk's buffer holds the code after it.
    buffer->assign(chunk.begin(), chunk.end());
    buffer->resize(buffer->size() + winzip_aes::CODE_SIZE, 0xee);
    QString error;
    const bool ok = authentication.hand_over(static_cast<std::size_t>(index), buffer,
                                             static_cast<std::size_t>(chunk.size()), &error);
    if (!ok)
        qWarning() << error;
    return ok;
}

} // namespace

class TestChunkAuthentication : public QObject {
    Q_OBJECT
private slots:
    // One thread hands the chunks over in the row's order, as many at a
    // time as there are buffers.
    void chunks_handed_over_out_of_order_data()
    {
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<int>("buffers");
        QTest::newRow("in order") << QList<int>{0, 1, 2, 3, 4} << 1;
        QTest::newRow("each pair swapped") << QList<int>{1, 0, 3, 2, 4} << 2;
        QTest::newRow("the first last") << QList<int>{1, 2, 3, 0, 4} << 4;
        QTest::newRow("backwards") << QList<int>{4, 3, 2, 1, 0} << 5;
    }
    void chunks_handed_over_out_of_order()
    {
        QFETCH(QList<int>, order);
        QFETCH(int, buffers);
        winzip_aes::EntryKeys keys;
        derive(keys);
        const QList<QByteArray> chunks = chunks_of(static_cast<int>(order.size()));
        std::atomic<bool> stop{false};
        ChunkAuthentication authentication(static_cast<std::size_t>(buffers), stop);
        QString error;
        QVERIFY2(authentication.start(keys, &error), qPrintable(error));
        // Buffers taken ahead, as workers take them before their chunks.
        std::vector<ChunkAuthentication::Buffer*> taken;
        for (int i = 0; i < buffers; ++i)
            taken.push_back(authentication.take());
        for (qsizetype at = 0; at < order.size(); ++at) {
            ChunkAuthentication::Buffer* const buffer = taken[static_cast<std::size_t>(at % buffers)];
            QVERIFY(buffer != nullptr);
            QVERIFY(hand_over(authentication, buffer, chunks, order[at]));
            // Every buffer handed over comes back once the chunks before it are fed.
            if ((at + 1) % buffers == 0 && at + 1 < order.size())
                for (int i = 0; i < buffers; ++i)
                    taken[static_cast<std::size_t>(i)] = authentication.take();
        }
        winzip_aes::Code code{};
        QVERIFY2(authentication.finish(code, &error), qPrintable(error));
        QVERIFY(code == straight_code(keys, chunks));
    }

    // Workers racing for buffers and chunk numbers, as the read-back runs
    // them: fewer buffers than chunks, the chain fed by whoever comes.
    void workers_racing_give_the_straight_code_data()
    {
        QTest::addColumn<int>("workers");
        QTest::addColumn<int>("spare");
        QTest::newRow("two workers, no spare buffer") << 2 << 0;
        QTest::newRow("four workers, two spare") << 4 << 2;
        QTest::newRow("eight workers, one spare") << 8 << 1;
    }
    void workers_racing_give_the_straight_code()
    {
        QFETCH(int, workers);
        QFETCH(int, spare);
        winzip_aes::EntryKeys keys;
        derive(keys);
        const QList<QByteArray> chunks = chunks_of(200);
        std::atomic<bool> stop{false};
        ChunkAuthentication authentication(static_cast<std::size_t>(workers + spare), stop);
        QString error;
        QVERIFY2(authentication.start(keys, &error), qPrintable(error));
        std::atomic<qsizetype> next{0};
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < workers; ++i)
            threads.emplace_back([&] {
                for (;;) {
                    ChunkAuthentication::Buffer* const buffer = authentication.take();
                    const qsizetype index = next++;
                    if (buffer == nullptr || index >= chunks.size()) {
                        if (buffer != nullptr)
                            authentication.give_back(buffer);
                        return;
                    }
                    if (!hand_over(authentication, buffer, chunks, index))
                        ++failed;
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        QCOMPARE(failed.load(), 0);
        winzip_aes::Code code{};
        QVERIFY2(authentication.finish(code, &error), qPrintable(error));
        QVERIFY(code == straight_code(keys, chunks));
    }

    // After the stop a chunk that was waiting for its turn is fed no more.
    void nothing_is_fed_after_the_stop()
    {
        winzip_aes::EntryKeys keys;
        derive(keys);
        const QList<QByteArray> chunks = chunks_of(3);
        std::atomic<bool> stop{false};
        ChunkAuthentication authentication(3, stop);
        QString error;
        QVERIFY2(authentication.start(keys, &error), qPrintable(error));
        ChunkAuthentication::Buffer* const first = authentication.take();
        ChunkAuthentication::Buffer* const second = authentication.take();
        ChunkAuthentication::Buffer* const third = authentication.take();
        QVERIFY(first && second && third);
        QVERIFY(hand_over(authentication, first, chunks, 0));
        QVERIFY(hand_over(authentication, third, chunks, 2));
        stop = true;
        QVERIFY(hand_over(authentication, second, chunks, 1));
        QCOMPARE(authentication.take(), nullptr);
        winzip_aes::Code code{};
        QVERIFY2(authentication.finish(code, &error), qPrintable(error));
        QVERIFY(code == straight_code(keys, chunks.mid(0, 1)));
    }

    // A worker waiting for a buffer, every buffer held by a chunk that
    // failed: the stop lets it go.
    void stop_lets_a_waiting_worker_go()
    {
        std::atomic<bool> stop{false};
        ChunkAuthentication authentication(1, stop);
        ChunkAuthentication::Buffer* const held = authentication.take();
        QVERIFY(held != nullptr);
        ChunkAuthentication::Buffer* got = held;
        std::thread waiting([&] { got = authentication.take(); });
        stop = true;
        authentication.wake();
        waiting.join();
        QCOMPARE(got, nullptr);
    }
};

QTEST_GUILESS_MAIN(TestChunkAuthentication)
#include "test_chunk_authentication.moc"
