#include "app/startup/termination_watch.h"

#include <QCoreApplication>

#ifdef _WIN32
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QMetaObject>

#include <windows.h>
#else
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

TerminationWatch* watch_of_process = nullptr;

} // namespace

#ifdef _WIN32

namespace {

QString console_event_name(DWORD type)
{
    switch (type) {
    case CTRL_C_EVENT: return QStringLiteral("Ctrl+C");
    case CTRL_BREAK_EVENT: return QStringLiteral("Ctrl+Break");
    case CTRL_CLOSE_EVENT: return QStringLiteral("控制台关闭");
    case CTRL_LOGOFF_EVENT: return QStringLiteral("注销");
    case CTRL_SHUTDOWN_EVENT: return QStringLiteral("关机");
    default: return {};
    }
}

// Called by the system on a thread of its own. For a close, a logoff or a
// shutdown the system ends the process as soon as this returns, so it
// returns only once the UI thread has stopped the run and removed its files.
BOOL WINAPI on_console_event(DWORD type)
{
    const QString cause = console_event_name(type);
    TerminationWatch* const watch = watch_of_process;
    if (cause.isEmpty() || !watch)
        return FALSE;
    HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!finished)
        return FALSE;
    QMetaObject::invokeMethod(
        watch,
        [watch, cause, finished] {
            watch->request(cause);
            watch->finish();
            SetEvent(finished);
        },
        Qt::QueuedConnection);
    WaitForSingleObject(finished, INFINITE);
    CloseHandle(finished);
    return TRUE;
}

// The session ends once WM_ENDSESSION has been answered: Windows ends the
// process then. WM_QUERYENDSESSION only asks whether it may; another program
// can still cancel the logoff, and the run goes on until it is sure.
class SessionEndFilter final : public QAbstractNativeEventFilter {
public:
    explicit SessionEndFilter(TerminationWatch& watch)
        : watch_(watch)
    {
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message != WM_ENDSESSION || !msg->wParam)
            return false;
        watch_.request((msg->lParam & ENDSESSION_LOGOFF) ? QStringLiteral("注销") : QStringLiteral("关机"));
        watch_.finish();
        // Qt's own handling follows: the application quits.
        return false;
    }

private:
    TerminationWatch& watch_;
};

} // namespace

struct TerminationWatch::Platform {
    explicit Platform(TerminationWatch& watch)
        : filter(watch)
    {
        QCoreApplication::instance()->installNativeEventFilter(&filter);
        SetConsoleCtrlHandler(on_console_event, TRUE);
    }
    ~Platform()
    {
        SetConsoleCtrlHandler(on_console_event, FALSE);
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(&filter);
    }

    SessionEndFilter filter;
};

#else

namespace {

constexpr int WATCHED_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// The write end of the pipe that carries a signal's number from its handler
// to the UI thread.
int signal_pipe_write = -1;

// Async-signal-safe: one write() of the signal's number, errno kept.
void on_signal(int signal_number)
{
    const int saved_errno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe_write, &byte, 1);
    errno = saved_errno;
}

// The name of one of WATCHED_SIGNALS.
QString signal_name(int signal_number)
{
    if (signal_number == SIGTERM)
        return QStringLiteral("SIGTERM");
    if (signal_number == SIGINT)
        return QStringLiteral("SIGINT");
    return QStringLiteral("SIGHUP");
}

} // namespace

struct TerminationWatch::Platform {
    explicit Platform(TerminationWatch& watch)
    {
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        signal_pipe_write = fds[1];
        notifier = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &watch, [this, &watch] {
            unsigned char byte = 0;
            while (::read(fds[0], &byte, 1) == 1)
                watch.request(signal_name(byte));
        });
        struct sigaction action { };
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < std::size(WATCHED_SIGNALS); ++i)
            ::sigaction(WATCHED_SIGNALS[i], &action, &previous[i]);
    }
    ~Platform()
    {
        if (fds[0] < 0)
            return;
        for (size_t i = 0; i < std::size(WATCHED_SIGNALS); ++i)
            ::sigaction(WATCHED_SIGNALS[i], &previous[i], nullptr);
        notifier.reset();
        signal_pipe_write = -1;
        ::close(fds[0]);
        ::close(fds[1]);
    }

    int fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction previous[std::size(WATCHED_SIGNALS)]{};
};

#endif

TerminationWatch::TerminationWatch(std::function<void(const QString&)> end, std::function<void()> finish)
    : end_(std::move(end))
    , finish_(std::move(finish))
{
    watch_of_process = this;
    platform_ = std::make_unique<Platform>(*this);
}

TerminationWatch::~TerminationWatch()
{
    platform_.reset();
    watch_of_process = nullptr;
}

void TerminationWatch::request(const QString& cause)
{
    if (requested_)
        return;
    requested_ = true;
    end_(cause);
}
