// Trying again while another program holds the file: until the operation is
// done, fails for another reason, or the retry time is spent.
#include "packaging/common/file_in_use.h"

#include <QtTest>

#include <chrono>

class TestFileInUse : public QObject {
    Q_OBJECT
private slots:
    void retries_data()
    {
        QTest::addColumn<int>("in_use_tries");
        QTest::addColumn<int>("then"); // the outcome after them
        QTest::addColumn<int>("expected_tries");
        QTest::addColumn<int>("expected");
        const int done = static_cast<int>(FileAttempt::done);
        const int failed = static_cast<int>(FileAttempt::failed);
        const int in_use = static_cast<int>(FileAttempt::in_use);
        QTest::newRow("done at once") << 0 << done << 1 << done;
        QTest::newRow("failed at once, never tried again") << 0 << failed << 1 << failed;
        QTest::newRow("let go after three tries") << 3 << done << 4 << done;
        QTest::newRow("failed otherwise after two") << 2 << failed << 3 << failed;
        QTest::newRow("held for good") << 1000 << done << -1 << in_use;
    }
    void retries()
    {
        QFETCH(int, in_use_tries);
        QFETCH(int, then);
        QFETCH(int, expected_tries);
        QFETCH(int, expected);
        int tries = 0;
        const auto started = std::chrono::steady_clock::now();
        const FileAttempt outcome = retry_while_in_use(
            [&] { return ++tries <= in_use_tries ? FileAttempt::in_use : static_cast<FileAttempt>(then); });
        QCOMPARE(static_cast<int>(outcome), expected);
        if (expected_tries >= 0) {
            QCOMPARE(tries, expected_tries);
        } else {
            // Gave up once the retry time was spent, not at the first refusal.
            QVERIFY(tries > 1);
            QVERIFY(std::chrono::steady_clock::now() - started >= IN_USE_RETRY_TIME);
        }
    }
};

QTEST_MAIN(TestFileInUse)
#include "test_file_in_use.moc"
