// Copies of the program running side by side: each takes its own place, a
// place a copy left is taken again, and a later copy's window stands off
// the first one's.
#include "app/startup/running_copies.h"

#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>
#include <vector>

class TestRunningCopies : public QObject {
    Q_OBJECT
private slots:
    void places_data()
    {
        QTest::addColumn<int>("running");
        QTest::newRow("the only copy") << 0;
        QTest::newRow("beside one") << 1;
        QTest::newRow("beside three") << 3;
    }
    void places()
    {
        QFETCH(int, running);
        QTemporaryDir folder;
        std::vector<std::unique_ptr<RunningCopy>> others;
        for (int i = 0; i < running; ++i)
            others.push_back(std::make_unique<RunningCopy>(folder.path()));
        const RunningCopy copy(folder.path());
        QCOMPARE(copy.place(), running);

        QWidget window;
        window.setFixedSize(200, 100);
        window.move(100, 100);
        window.show();
        const QPoint placed = window.pos();
        copy.offset_window(window);
        QCOMPARE(window.pos(), placed + QPoint(running, running) * COPY_WINDOW_OFFSET);
    }

    void a_place_left_is_taken_again()
    {
        QTemporaryDir folder;
        auto first = std::make_unique<RunningCopy>(folder.path());
        const RunningCopy second(folder.path());
        QCOMPARE(second.place(), 1);
        first.reset();
        QCOMPARE(RunningCopy(folder.path()).place(), 0);
    }
};

QTEST_MAIN(TestRunningCopies)
#include "test_running_copies.moc"
