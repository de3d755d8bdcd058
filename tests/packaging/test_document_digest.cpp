// The digest documents are known by: SHA-256 of each MiB in order, then
// SHA-256 of those digests and the length, whatever blocks the bytes come
// in, however they are put in and however many threads hash them, checked
// against Qt's own SHA-256.
#include "packaging/common/document_digest.h"
#include "support/core/document_fixtures.h"

#include <QCryptographicHash>
#include <QtTest>

#include <cstring>
#include <span>

namespace {

QByteArray reference_digest(const QByteArray& document)
{
    constexpr qsizetype PIECE = qsizetype{1} << 20;
    QByteArray summary;
    for (qsizetype at = 0; at < document.size(); at += PIECE)
        summary += QCryptographicHash::hash(document.mid(at, PIECE), QCryptographicHash::Sha256);
    const quint64 length = static_cast<quint64>(document.size());
    for (int i = 0; i < 8; ++i)
        summary += static_cast<char>((length >> (8 * i)) & 0xff);
    return QCryptographicHash::hash(summary, QCryptographicHash::Sha256);
}

} // namespace

class TestDocumentDigest : public QObject {
    Q_OBJECT

private slots:
    void digest_of_the_pieces_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<qsizetype>("block");
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("read_into_space"); // through space() and fill() instead of add()
        const qsizetype mib = qsizetype{1} << 20;
        for (const qsizetype size : {qsizetype{0}, qsizetype{1}, mib - 1, mib, mib + 1, 3 * mib + mib / 2})
            for (const qsizetype block : {qsizetype{4097}, qsizetype{1} << 22})
                for (const int threads : {1, 4})
                    for (const bool into_space : {false, true})
                        QTest::addRow("%lld bytes in blocks of %lld, %d threads, %s", static_cast<long long>(size),
                                      static_cast<long long>(block), threads, into_space ? "read into space" : "added")
                            << size << block << threads << into_space;
    }

    void digest_of_the_pieces()
    {
        QFETCH(qsizetype, size);
        QFETCH(qsizetype, block);
        QFETCH(int, threads);
        QFETCH(bool, read_into_space);
        const QByteArray document = random_bytes(size, 7);
        DocumentDigester digester(threads);
        for (qsizetype at = 0; at < document.size();) {
            // A reader takes at most a block, and into the space no more than it offers.
            QByteArray part = document.mid(at, block);
            if (read_into_space) {
                const std::span<unsigned char> space = digester.space();
                QVERIFY(!space.empty());
                part.truncate(static_cast<qsizetype>(space.size()));
                std::memcpy(space.data(), part.constData(), static_cast<std::size_t>(part.size()));
                digester.fill(static_cast<std::size_t>(part.size()));
            } else {
                QVERIFY(digester.add(reinterpret_cast<const unsigned char*>(part.constData()),
                                     static_cast<std::size_t>(part.size())));
            }
            at += part.size();
        }
        const std::optional<DocumentDigest> digest = digester.finish();
        QVERIFY2(digest, qPrintable(digester.error()));
        QCOMPARE(digest_hex(*digest), QString::fromLatin1(reference_digest(document).toHex()));
    }

    void one_changed_byte_changes_the_digest()
    {
        QByteArray document = random_bytes(2 * (qsizetype{1} << 20) + 5, 3);
        const auto digest_of = [](const QByteArray& bytes) {
            DocumentDigester digester(2);
            digester.add(reinterpret_cast<const unsigned char*>(bytes.constData()),
                         static_cast<std::size_t>(bytes.size()));
            return digester.finish();
        };
        const std::optional<DocumentDigest> before = digest_of(document);
        document[document.size() - 1] = static_cast<char>(document[document.size() - 1] ^ 1);
        const std::optional<DocumentDigest> after = digest_of(document);
        QVERIFY(before && after);
        QVERIFY(*before != *after);
    }
};

QTEST_GUILESS_MAIN(TestDocumentDigest)
#include "test_document_digest.moc"
