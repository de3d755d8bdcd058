// The password's one representation: its bytes, overwritten when released,
// and the in-place wipe of the text the password entries share.
#include "packaging/input/secret.h"

#include <QtTest>

#include <algorithm>
#include <type_traits>

static_assert(!std::is_copy_constructible_v<Secret> && !std::is_copy_assignable_v<Secret>,
              "a password is handed on, never copied");
static_assert(std::is_nothrow_move_constructible_v<Secret> && std::is_nothrow_move_assignable_v<Secret>);
static_assert(std::is_nothrow_destructible_v<Secret>);

class TestSecret : public QObject {
    Q_OBJECT
private slots:
    void holds_the_texts_utf8_bytes()
    {
        const QString text = QString::fromUtf8("Pa55word-示例");
        const Secret secret = Secret::from_text(text);
        QCOMPARE(secret.view(), text.toUtf8());
        QCOMPARE(secret.size(), text.toUtf8().size());
        QCOMPARE(secret.data()[secret.size()], '\0'); // for libzip's C interface
        QVERIFY(!secret.empty());
    }

    void clear_overwrites_the_bytes_in_place()
    {
        Secret secret = Secret::from_text(QStringLiteral("Pa55word-x"));
        const unsigned char* storage = secret.bytes();
        const qsizetype size = secret.size();
        secret.clear();
        QVERIFY(secret.empty());
        // Still the Secret's buffer, now zeros: it goes back to the heap only
        // with the Secret.
        QVERIFY(std::all_of(storage, storage + size, [](unsigned char c) { return c == 0; }));
        secret.clear(); // twice is fine
        QVERIFY(secret.empty());
    }

    void moving_hands_the_bytes_on()
    {
        Secret first = Secret::from_text(QStringLiteral("Pa55word"));
        const unsigned char* storage = first.bytes();
        Secret second = std::move(first);
        QVERIFY(first.empty());            // NOLINT(bugprone-use-after-move): the moved-from state is under test
        QCOMPARE(second.bytes(), storage); // the same buffer, not a copy
        QCOMPARE(second.view(), QByteArrayView("Pa55word"));

        Secret third = Secret::from_text(QStringLiteral("other"));
        third = std::move(second);
        QVERIFY(second.empty()); // NOLINT(bugprone-use-after-move)
        QCOMPARE(third.view(), QByteArrayView("Pa55word"));
    }

    void an_empty_text_gives_an_empty_secret()
    {
        Secret secret = Secret::from_text(QString());
        QVERIFY(secret.empty());
        secret.clear();
        QVERIFY(secret.empty());
    }

    void overwrite_shared_text_wipes_every_holder()
    {
        // The entry and its bound value share one buffer; wiping through one
        // holder must reach the other.
        QString entry_text = QString::fromUtf8("Pa55word");
        QString bound_value = entry_text;
        QCOMPARE(bound_value.constData(), entry_text.constData());
        static_assert(noexcept(overwrite_shared_text(bound_value)), "never throws");
        overwrite_shared_text(bound_value);
        QVERIFY(bound_value.isEmpty());
        QCOMPARE(entry_text, QString(8, QChar(0)));
    }

    void overwrite_shared_text_leaves_literals_alone()
    {
        QString literal = QStringLiteral("Pa55word"); // static data, possibly read-only
        const QString other = literal;
        overwrite_shared_text(literal);
        QVERIFY(literal.isEmpty());
        QCOMPARE(other, QStringLiteral("Pa55word"));

        QString null_text;
        overwrite_shared_text(null_text);
        QVERIFY(null_text.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSecret)
#include "test_secret.moc"
