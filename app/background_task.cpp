#include "app/background_task.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>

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
    std::atomic<bool> done{false};
    bool result = false;

    std::thread worker([&] {
        bool ok = false;
        try {
            ok = work();
        } catch (...) {
            ok = false;
        }
        result = ok;
        done.store(true);
        // Queued behind every call the work posted, so those run first.
        QMetaObject::invokeMethod(&relay, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });

    loop.exec();
    if (!done.load()) {
        // The loop ended before the work: the application is quitting.
        cancelled_.store(true);
    }
    worker.join();
    relay_ = nullptr;
    // Calls still queued for `relay` are dropped with it once the work has
    // stopped; a quitting application does not want them. Work that was
    // asked to stop says so in its own result.
    return result;
}

void BackgroundTask::post(std::function<void()> call)
{
    QMetaObject::invokeMethod(relay_, std::move(call), Qt::QueuedConnection);
}
