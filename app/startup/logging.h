#pragma once

#include <QString>

#include <functional>

class QDateTime;

// The program's log: one process-wide destination (the daily log file),
// a threshold, and named loggers that hand their lines to it. Every line is
// "YYYY-MM-DD HH:MM:SS,mmm [LEVEL] message" in local time, written through at
// once so that nothing is lost when the process dies.

enum class LogLevel {
    Debug = 10,
    Info = 20,
    Warning = 30,
    Error = 40
};

QString log_level_name(LogLevel level);
QString format_log_line(const QDateTime& when, LogLevel level, const QString& message);

// Opens (creating, appending) the process-wide destination and sets the
// threshold. Returns false with a description when the file cannot be opened.
bool open_log_destination(const QString& file_path, LogLevel threshold, QString* error = nullptr);
void close_log_destination();

// Sees every line the loggers are given, DEBUG included, whatever the
// destination's threshold: the file keeps its INFO while a caller follows a
// run in full. One watcher at a time; an empty function removes it. Called
// under the log's lock, from whichever thread logs.
using LogWatcher = std::function<void(LogLevel level, const QString& message)>;
void watch_log(LogWatcher watcher);

class Logger {
public:
    explicit Logger(QString name);

    const QString& name() const { return name_; }

    void debug(const QString& message) const;
    void info(const QString& message) const;
    void warning(const QString& message) const;
    void error(const QString& message) const;
    // A failure with its details: the ERROR line, then the description on
    // the following lines.
    void exception(const QString& message, const QString& details) const;

    void log(LogLevel level, const QString& message) const;

private:
    QString name_;
};

// The program logger, registered as "qelto_encrypt".
const Logger& logger();
