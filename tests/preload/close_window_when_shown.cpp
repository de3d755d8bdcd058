// Preloaded into the real program: once its window is on screen, closes it
// the way the window system does when the user clicks the close button, and
// says so on standard error.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

void close_when_shown()
{
    // Posted: it runs once the program's event loop turns.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            auto* poll = new QTimer(QCoreApplication::instance());
            QObject::connect(poll, &QTimer::timeout, [poll] {
                for (QWidget* window : QApplication::topLevelWidgets()) {
                    if (!window->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed())
                        continue;
                    poll->stop();
                    std::fputs("closing the window\n", stderr);
                    std::fflush(stderr);
                    window->windowHandle()->close();
                    return;
                }
            });
            poll->start(100);
        },
        Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(close_when_shown)
