#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The system's requests to end the program, brought to the UI thread: on
// POSIX SIGTERM (a logout, a shutdown, a kill), SIGINT (Ctrl+C) and SIGHUP
// (the terminal closed); on Windows the session's end (WM_ENDSESSION) and a
// console's Ctrl+C, Ctrl+Break, close, logoff or shutdown. One watch per
// process, for the program's whole life.
class TerminationWatch : public QObject {
public:
    // `end` is called on the UI thread, once, with the request's cause: it
    // ends what is running and closes the window. `finish` waits on the UI
    // thread until what was running has stopped and removed its files; it is
    // called where the system ends the process as soon as the request is
    // answered (Windows' session end, a console's close).
    TerminationWatch(std::function<void(const QString& cause)> end, std::function<void()> finish);
    ~TerminationWatch() override;

    // The request's way in, on the UI thread; later requests change nothing.
    void request(const QString& cause);
    void finish() const { finish_(); }

private:
    struct Platform;

    std::function<void(const QString&)> end_;
    std::function<void()> finish_;
    bool requested_ = false;
    std::unique_ptr<Platform> platform_;
};
