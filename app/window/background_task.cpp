#include "app/window/background_task.h"

#include "packaging/common/worker_threads.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <thread>

BackgroundTask::BackgroundTask(std::atomic<bool>& cancelled)
    : cancelled_(cancelled)
{
}

bool BackgroundTask::run(const std::function<bool()>& work)
{
    QObject relay;
    QEventLoop loop;
    relay_ = &relay;
    quitting_ = false;
    working_.store(true);
    bool result = false;

    // Below the UI thread's priority, so the window answers at once.
    std::thread worker = start_worker_thread([&] {
        bool ok = false;
        try {
            ok = work();
        } catch (...) {
            ok = false;
        }
        result = ok;
        working_.store(false);
        // Queued behind every call the work posted, so those run first.
        QMetaObject::invokeMethod(
            &relay, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });

    loop.exec();
    if (working_.load()) {
        // The loop ended before the work: the application is quitting. A
        // quitting application wants no more of the posted calls, but the
        // work may be waiting for an answer: this thread goes on answering
        // until the work has stopped.
        cancelled_.store(true);
        quitting_ = true;
        while (working_.load())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    worker.join();
    relay_ = nullptr;
    // Calls still queued for `relay` are dropped with it. Work that was
    // asked to stop says so in its own result.
    return result;
}

void BackgroundTask::post(std::function<void()> call)
{
    QMetaObject::invokeMethod(
        relay_,
        [this, call = std::move(call)] {
            if (!quitting_)
                call();
        },
        Qt::QueuedConnection);
}

void BackgroundTask::ask(const std::function<void()>& call)
{
    if (!relay_ || QThread::currentThread() == relay_->thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(relay_, call, Qt::BlockingQueuedConnection);
}
