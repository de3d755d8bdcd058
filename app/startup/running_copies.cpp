#include "app/startup/running_copies.h"

#include <QDir>
#include <QWidget>

namespace {

// More copies than anyone runs; beyond it they share the last place.
constexpr int MAX_PLACES = 16;

} // namespace

RunningCopy::RunningCopy(const QString& lock_folder)
{
    for (int place = 0; place < MAX_PLACES; ++place) {
        auto lock = std::make_unique<QLockFile>(
            QDir(lock_folder).filePath(QStringLiteral("instance_%1.lock").arg(place)));
        // A lock left by a copy that died is taken over at once.
        if (lock->tryLock(0)) {
            lock_ = std::move(lock);
            place_ = place;
            return;
        }
        if (lock->error() != QLockFile::LockFailedError)
            return; // the folder cannot hold locks
    }
    place_ = MAX_PLACES - 1;
}

void RunningCopy::offset_window(QWidget& window) const
{
    if (place_ > 0)
        window.move(window.pos() + QPoint(place_ * COPY_WINDOW_OFFSET, place_ * COPY_WINDOW_OFFSET));
}
