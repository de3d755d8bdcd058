// Blocking work on a worker thread while the UI thread goes on with its
// events: posted calls, questions the work asks the UI thread, and an
// application that quits while the work still asks.
#include "app/window/background_task.h"

#include <QCoreApplication>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

class TestBackgroundTask : public QObject {
    Q_OBJECT
private slots:
    void posted_calls_and_questions_run_on_the_ui_thread_in_order()
    {
        std::atomic<bool> cancelled{false};
        BackgroundTask task(cancelled);
        QThread* const ui_thread = QThread::currentThread();
        QStringList calls;
        QThread* worker_thread = nullptr;
        bool answered_on_ui_thread = false;
        const bool result = task.run([&] {
            worker_thread = QThread::currentThread();
            task.post([&] { calls << QStringLiteral("posted"); });
            task.ask([&] {
                answered_on_ui_thread = QThread::currentThread() == ui_thread;
                calls << QStringLiteral("asked");
            });
            return true;
        });
        QVERIFY(result);
        QVERIFY(worker_thread != ui_thread);
        QVERIFY(answered_on_ui_thread);
        QCOMPARE(calls, QStringList({QStringLiteral("posted"), QStringLiteral("asked")}));
        QVERIFY(!cancelled);
    }

    void a_question_on_the_ui_thread_is_answered_at_once()
    {
        std::atomic<bool> cancelled{false};
        BackgroundTask task(cancelled);
        bool answered = false;
        task.ask([&] { answered = true; });
        QVERIFY(answered);
    }

    // Last: the application stays quitting once told to. Its quit ends the
    // task's event loop while the work still runs; the work's question must
    // be answered all the same, or the task would wait for it forever.
    void a_quitting_application_still_answers_the_work()
    {
        std::atomic<bool> cancelled{false};
        BackgroundTask task(cancelled);
        bool answered = false;
        bool posted_after_quit_ran = false;
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        const bool result = task.run([&] {
            while (!cancelled)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            task.post([&] { posted_after_quit_ran = true; });
            task.ask([&] { answered = true; });
            return false;
        });
        QVERIFY(!result);
        QVERIFY(answered);
        QVERIFY(!posted_after_quit_ran); // a quitting application wants no more of them
    }
};

QTEST_GUILESS_MAIN(TestBackgroundTask)
#include "test_background_task.moc"
